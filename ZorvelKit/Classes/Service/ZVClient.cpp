/*
 * Sends the client's requests to the service and recovers when the service rejects an access
 * token. Each GET, POST or PUT goes through send, which checks the base URL, reads the stored
 * token asynchronously, signs a freshly built session manager and hands failures to decide. decide
 * asks recoveryFor what to do and either reports the failure or joins the request to
 * refreshAndRestore. The single m_refresh record collects every request refused while one refresh
 * is under way, and finishRefresh then replays them all with the new token or fails them all. The
 * sign-in counter m_signIn is bumped by endSignIn and captured by every pending step, so an answer
 * that arrives after its sign-in ended becomes a signedOut error and is never delivered or stored.
 */
#include "Service/ZVClient.h"

#include "Extensions/QJsonObject+Extension.h"

#include "Extensions/QUrl+Extension.h"
#include "Platform/HTTP/HTTPJSONRequestSerializer.h"
#include "Platform/HTTP/HTTPSessionManager.h"
#include "Platform/HTTP/HTTPTask.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Service/ZVCredentialStorage.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

#ifndef ZORVEL_BASE_URL
#error "ZORVEL_BASE_URL must name the service's root URL"
#endif

namespace {

// Fixed at build time from ZORVEL_BASE_URL; setBaseURLForTesting falls back to it when given an
// empty string.
const QString kBuiltInBaseURL = QStringLiteral(ZORVEL_BASE_URL);

// Joined directly to "oauth/api" by authenticatedManager, which is why the test seam appends a
// trailing slash to any URL it is given.
QString g_baseURL = kBuiltInBaseURL;
// Applied to both the API manager and the token manager; the seam restores the default when given
// zero or a negative value.
int g_timeoutInterval = HTTPRequest::DefaultTimeoutInterval;
// Why the current base URL is refused; checked on first use and by the seam.
std::optional<std::optional<QString>> g_baseURLRefusal;

// The service client's own leveled log (info and error levels).
void logInfo(const QString &text)
{
    qCInfo(lcNetwork).noquote() << text;
}

void logError(const QString &text)
{
    qCCritical(lcNetwork).noquote() << text;
}

// Renders any JSON value compactly for the log. QJsonDocument only holds objects and arrays, so a
// scalar is wrapped in a one-element array and the brackets are cut off: the string x becomes
// ["x"] and then "x", and 42 becomes [42] and then 42.
QString describe(const std::optional<QJsonValue> &value)
{
    // An absent value, as opposed to a JSON null, is logged as (null).
    if (!value)
        return u"(null)"_s;
    if (value->isObject())
        return QString::fromUtf8(QJsonDocument(value->toObject()).toJson(QJsonDocument::Compact));
    if (value->isArray())
        return QString::fromUtf8(QJsonDocument(value->toArray()).toJson(QJsonDocument::Compact));
    const QByteArray wrapped = QJsonDocument(QJsonArray {*value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// A token answer as it may be logged: every token value masked.
QString describeTokenAnswer(const std::optional<QJsonValue> &value)
{
    // Answers that are not objects carry no named tokens and are logged unchanged.
    if (!value || !value->isObject())
        return describe(value);
    QJsonObject object = value->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Masks every key ending in "_token", such as access_token and refresh_token, while fields
        // like token_type or expires_in stay readable; only the local copy is changed.
        if (it.key().endsWith("_token"_L1))
            it.value() = u"<masked>"_s;
    }
    return describe(QJsonValue(object));
}

Error unexpectedAnswer(const QString &description)
{
    return Error(ZVClient::ErrorDomain, ZVClient::UnexpectedAnswer, description);
}

// Whether a token answer's entry is absent (std::nullopt), a usable token, or
// something no token may be (an error).
std::optional<Error> checkTokenEntry(const QJsonObject &answer, const QString &key, bool required)
{
    // Examples: a missing refresh_token with required false is accepted; a missing access_token
    // gives MalformedToken with the "holds no" text; a JSON null, a number or a string that
    // isWellFormedTokenValue rejects gives the "malformed" text.
    const QJsonValue value = answer.value(key);
    if (value.isUndefined() && !required)
        return std::nullopt;
    if (value.isString() && ZVToken::isWellFormedTokenValue(value.toString()))
        return std::nullopt;
    return Error(
        ZVClient::ErrorDomain, ZVClient::MalformedToken,
        value.isUndefined()
            ? QCoreApplication::translate("ZVClient", "The service's token answer holds no %1.").arg(key)
            : QCoreApplication::translate("ZVClient", "The service's token answer holds a malformed %1.").arg(key));
}

// access_token must be present and well formed, and it is checked first so its error wins;
// refresh_token may be left out but, if present, must be well formed.
std::optional<Error> checkTokenAnswer(const QJsonObject &answer)
{
    if (std::optional<Error> error = checkTokenEntry(answer, u"access_token"_s, true))
        return error;
    return checkTokenEntry(answer, u"refresh_token"_s, false);
}

// The handler runs later, never inside the caller's own call.
void failLater(std::function<void(const Error &)> failure, const Error &error)
{
    // Posted as a queued call on the application object, so the handler runs from the event loop
    // after the caller has returned; this gives early refusals the same timing as real network
    // failures.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [failure = std::move(failure), error] {
            if (failure)
                failure(error);
        },
        Qt::QueuedConnection);
}

// Checked lazily and cached; the outer optional is empty until the first check, and an inner
// nullopt means the URL was accepted. A refusal is logged once each time it is computed, not on
// every request.
const std::optional<QString> &currentBaseURLRefusal()
{
    if (!g_baseURLRefusal) {
        g_baseURLRefusal = ZVClient::baseURLRefusal(g_baseURL);
        if (*g_baseURLRefusal)
            qCCritical(lcClient).noquote() << **g_baseURLRefusal << u"No request is sent."_s;
    }
    return *g_baseURLRefusal;
}

std::optional<Error> insecureBaseURL()
{
    const std::optional<QString> &refusal = currentBaseURLRefusal();
    if (!refusal)
        return std::nullopt;
    return Error(ZVClient::ErrorDomain, ZVClient::InsecureBaseURL, *refusal);
}

// The token a request was signed with, if any.
std::optional<QString> bearerTokenOf(const HTTPRequest &request)
{
    // "Bearer " is seven characters, so mid(7) is the token itself; a missing header or another
    // scheme such as Basic gives nullopt.
    const std::optional<QString> authorization = request.valueForHTTPHeaderField(u"Authorization"_s);
    if (!authorization || !authorization->startsWith("Bearer "_L1))
        return std::nullopt;
    return authorization->mid(7);
}

} // namespace

// MSJSONResponseSerializerWithData

std::optional<QJsonValue> MSJSONResponseSerializerWithData::responseObjectForResponse(const HTTPURLResponse &response,
                                                                                      const QByteArray &data,
                                                                                      std::optional<Error> *error) const
{
    // When validation passes the body is simply decoded as JSON, and any decoding error goes to
    // the caller.
    std::optional<Error> validationError;
    if (validateResponse(response, data, &validationError))
        return decodeJSON(data, error);

    // Reached only when validateResponse returned false, and the dereference relies on it filling
    // validationError in that case.
    QVariantMap userInfo = validationError->userInfo();
    std::optional<Error> decodingError;
    // The body of a failed response is still decoded and attached to the error, so that decide can
    // later read its "error" and "error_description" through responseBodyOfError.
    const std::optional<QJsonValue> body = decodeJSON(data, &decodingError);
    if (decodingError)
        logError(u"Error serializing response to JSON"_s);
    else if (body)
        userInfo.insert(JSONResponseSerializerWithDataKey, QVariant::fromValue(*body));
    // The error carries the original validation failure plus the body; the returned value is
    // always empty on this path.
    if (error)
        *error = validationError->withUserInfo(userInfo);
    return std::nullopt;
}

std::optional<QJsonValue> MSJSONResponseSerializerWithData::responseBodyOfError(const Error &error)
{
    // Returns nullopt when no body was attached, for instance when the failed response was not
    // valid JSON.
    const QVariant body = error.userInfo().value(JSONResponseSerializerWithDataKey);
    if (!body.canConvert<QJsonValue>())
        return std::nullopt;
    return body.value<QJsonValue>();
}

// ZVClient: sign-in state and the wrappers

ZVClient &ZVClient::sharedInstance()
{
    // The first call also checks the base URL, so a refused URL is logged before any request can
    // be made.
    static ZVClient client;
    // Said once at start-up, before anything could be sent.
    [[maybe_unused]] static const bool checked = (currentBaseURLRefusal(), true);
    return client;
}

bool ZVClient::isLoggedIn() const
{
    // A synchronous check of the credential storage; it does not tell whether the token is still
    // accepted by the service.
    return ZVCredentialStorage::sharedCredentialStorage().hasToken();
}

void ZVClient::logout(LogoutHandler handler)
{
    // The sign-in ends before the token is removed, so requests still in flight are dropped even
    // if the removal is slow or fails.
    endSignIn();
    ZVCredentialStorage::sharedCredentialStorage().removeToken([handler = std::move(handler)](bool removed) {
        // A failed removal is announced through kTokenNotRemovedNotification, and the handler
        // still receives false.
        if (!removed)
            NotificationCenter::defaultCenter().postNotification(kTokenNotRemovedNotification);
        if (handler)
            handler(removed);
    });
}

void ZVClient::endSignIn()
{
    // Whatever is still on its way for the ended sign-in finds a newer one
    // when it answers, and is dropped; the refresh in flight too.
    ++m_signIn;
    // Waiting requests are not lost: the dropped refresh's own callbacks see the changed counter
    // and fail each of them through finishRefresh with signedOut.
    m_refresh.reset();
}

Error ZVClient::signedOut()
{
    return Error(ErrorDomain, SignedOut, QCoreApplication::translate("ZVClient", "Signed out."));
}

std::optional<QString> ZVClient::accessToken() const
{
    // A synchronous read, unlike the asynchronous read in send; absent when no token is stored.
    const ZVTokenPtr token = ZVCredentialStorage::sharedCredentialStorage().token();
    return token ? token->accessToken() : std::nullopt;
}

QString ZVClient::baseURLString() const
{
    return g_baseURL;
}

void ZVClient::setBaseURLForTesting(const QString &baseURL, int timeoutMs)
{
    g_baseURL = baseURL.isEmpty() ? kBuiltInBaseURL : baseURL;
    if (!g_baseURL.endsWith(u'/'))
        g_baseURL += u'/';
    g_timeoutInterval = timeoutMs > 0 ? timeoutMs : HTTPRequest::DefaultTimeoutInterval;
    // Clearing the cache forces an immediate check, so a refused test URL is logged at once
    // instead of on the first request.
    g_baseURLRefusal.reset();
    currentBaseURLRefusal();
}

std::optional<QString> ZVClient::baseURLRefusal(const QString &baseURL)
{
    const QUrl url(baseURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    // A URL without a host, such as "https:" alone, is refused even though its scheme is https.
    if (url.isValid() && !host.isEmpty()) {
        if (scheme == "https"_L1)
            return std::nullopt;
        // The password and the tokens travel in clear over http: only where
        // they never leave this computer.
        if (scheme == "http"_L1 && (host == "localhost"_L1 || QHostAddress(host).isLoopback()))
            return std::nullopt;
    }
    // Every refusal carries the offending URL, so the log and the InsecureBaseURL error show
    // exactly what was configured.
    return QCoreApplication::translate("ZVClient",
                                       "The service's base URL \"%1\" is refused: it must begin with https:// "
                                       "(http:// only for this computer: localhost, 127.0.0.0/8 or ::1).")
        .arg(baseURL);
}

std::unique_ptr<HTTPSessionManager> ZVClient::authenticatedManager() const
{
    // Signs with the token stored at this moment, read synchronously.
    return authenticatedManager(accessToken());
}

std::unique_ptr<HTTPSessionManager> ZVClient::authenticatedManager(const std::optional<QString> &accessToken) const
{
    // A new manager with its own serializer for each request, so a token set here never leaks into
    // a later request signed with a different token.
    auto manager = std::make_unique<HTTPSessionManager>(QUrl(baseURLString() + u"oauth/api"_s));
    auto requestSerializer = std::make_shared<HTTPJSONRequestSerializer>();
    requestSerializer->setTimeoutInterval(g_timeoutInterval);
    // Without a token no header goes out, and the service's "unauthorized" says why.
    if (accessToken)
        requestSerializer->setAuthorizationHeaderFieldWithBearerToken(*accessToken);
    // MSJSONResponseSerializerWithData keeps error bodies, which decide needs to choose a
    // recovery.
    manager->setRequestSerializer(std::move(requestSerializer));
    manager->setResponseSerializer(std::make_shared<MSJSONResponseSerializerWithData>());
    return manager;
}

std::unique_ptr<HTTPSessionManager> ZVClient::tokenManager() const
{
    // No base URL is set: the token calls pass full URLs. Requests are signed with the client
    // credentials as HTTP basic authentication instead of a bearer token.
    auto manager = std::make_unique<HTTPSessionManager>();
    manager->requestSerializer()->setTimeoutInterval(g_timeoutInterval);
    manager->requestSerializer()->setAuthorizationHeaderFieldWithUsername(kClientId, kClientSecret);
    manager->setResponseSerializer(std::make_shared<MSJSONResponseSerializerWithData>());
    return manager;
}

void ZVClient::GET(const QString &path, const std::optional<QVariantMap> &parameters, SuccessHandler success,
                   FailureHandler failure)
{
    send(u"GET"_s, path, parameters, std::move(success), std::move(failure));
}

void ZVClient::POST(const QString &path, const std::optional<QVariantMap> &parameters, SuccessHandler success,
                    FailureHandler failure)
{
    send(u"POST"_s, path, parameters, std::move(success), std::move(failure));
}

void ZVClient::PUT(const QString &path, const std::optional<QVariantMap> &parameters, SuccessHandler success,
                   FailureHandler failure)
{
    send(u"PUT"_s, path, parameters, std::move(success), std::move(failure));
}

void ZVClient::send(const QString &method, const QString &path, const std::optional<QVariantMap> &parameters,
                    SuccessHandler success, FailureHandler failure)
{
    // Logged before the base URL check, so even refused requests leave a start line in the log.
    logInfo(u"NetworkManager: Start %1: %2"_s.arg(method, path));
    // A refused URL fails the request asynchronously through failLater and nothing is sent.
    if (const std::optional<Error> refused = insecureBaseURL()) {
        logError(u"NetworkManager: Error while doing %1 on '%2'. Error details: %3"_s.arg(method, path,
                                                                                          refused->fullDescription()));
        return failLater(std::move(failure), *refused);
    }
    // Read afresh for every request, on the keyring's thread; the request
    // belongs to the sign-in of this moment.
    const quint64 signIn = m_signIn;
    ZVCredentialStorage::sharedCredentialStorage().token([=, this](const ZVTokenPtr &token) {
        // An answer from the keyring after the sign-in ended fails with signedOut, so a request
        // made before logout never goes out with a token read afterwards.
        if (signIn != m_signIn)
            return failure ? failure(signedOut()) : void();
        // When no token is stored the request is still sent, without an Authorization header.
        authenticatedManager(token ? token->accessToken() : std::nullopt)
            ->dataTaskWithHTTPMethod(
                method, path, parameters,
                [=, this](const std::shared_ptr<HTTPTask> &, const std::optional<QJsonValue> &responseObject) {
                    // Checked again when the answer arrives: a logout or a new sign-in while the
                    // request was in flight turns success into signedOut.
                    if (signIn != m_signIn)
                        return failure ? failure(signedOut()) : void();
                    logInfo(u"NetworkManager: Did %1 well: %2"_s.arg(method, path));
                    if (success)
                        success(responseObject);
                },
                [=, this](const std::shared_ptr<HTTPTask> &task, const Error &error) {
                    if (signIn != m_signIn)
                        return failure ? failure(signedOut()) : void();
                    logError(u"NetworkManager: Error while doing %1 on '%2'. Error details: %3"_s.arg(
                        method, path, error.fullDescription()));
                    // The failed task is passed on so that recovery can rebuild and resend the
                    // same request after a refresh.
                    errorProcessing(error, task, success, failure);
                });
    });
}

// Token grants

void ZVClient::getTokenForUsername(const QString &username, const QString &password, TokenHandler handler)
{
    // Escaped as query values so that "&", "#", "+", "%" and the like stay
    // part of the value; an ordinary e-mail address goes out as typed.
    const QString url = u"%1/oauth/token?grant_type=password&username=%2&password=%3"_s.arg(
        baseURLString(), HTTPRequestSerializer::percentEscapedQueryValue(username),
        HTTPRequestSerializer::percentEscapedQueryValue(password));
    // Shared by the refused-URL path and both answer paths, so every failure is logged and reaches
    // the handler with no object.
    const auto fail = [handler](const Error &error) {
        logError(u"Error get token: %1"_s.arg(error.fullDescription()));
        if (handler)
            handler(std::nullopt, error);
    };
    if (const std::optional<Error> refused = insecureBaseURL())
        return failLater(fail, *refused);
    tokenManager()->GET(
        url, std::nullopt,
        [handler, fail](const std::shared_ptr<HTTPTask> &, const std::optional<QJsonValue> &responseObject) {
            // An absent answer or one that is not an object is an UnexpectedAnswer; the token
            // checks below then only ever see objects.
            if (!responseObject || !responseObject->isObject()) {
                fail(unexpectedAnswer(
                    QCoreApplication::translate("ZVClient", "The service's token answer is not a JSON object.")));
                return;
            }
            // Nobody may build, store or send a token from a value that could
            // break a header or fill the keyring.
            if (const std::optional<Error> malformed = checkTokenAnswer(responseObject->toObject()))
                return fail(*malformed);
            // Tokens are masked before logging; other fields of the answer are logged as received.
            logInfo(u"Get token successfully: %1"_s.arg(describeTokenAnswer(responseObject)));
            // A new sign-in: nothing of an earlier one may be stored over it or replayed with its token.
            sharedInstance().endSignIn();
            if (handler)
                handler(responseObject->toObject(), std::nullopt);
        },
        [fail](const std::shared_ptr<HTTPTask> &, const Error &error) { fail(error); });
}

void ZVClient::refreshToken(const std::optional<QString> &refreshToken, SuccessHandler success, FailureHandler failure)
{
    const auto fail = [failure](const Error &error) {
        logError(u"Error refresh token: %1"_s.arg(error.fullDescription()));
        if (failure)
            failure(error);
    };
    if (const std::optional<Error> refused = insecureBaseURL())
        return failLater(fail, *refused);
    // Nothing stands in for a missing refresh token: a made-up value would
    // only go to the service as if it were a credential.
    if (!refreshToken || !ZVToken::isWellFormedTokenValue(*refreshToken))
        return failLater(
            fail,
            Error(ErrorDomain, NoRefreshToken,
                  QCoreApplication::translate("ZVClient", "No usable refresh token is stored; please sign in again.")));
    // The refresh token is escaped as a query value, like the username and password above.
    const QString url = u"%1/oauth/token?grant_type=refresh_token&refresh_token=%2"_s.arg(
        baseURLString(), HTTPRequestSerializer::percentEscapedQueryValue(*refreshToken));
    // The answer is passed on without checking its shape; refreshAndRestore validates it before
    // anything is stored.
    tokenManager()->POST(
        url, std::nullopt,
        [success](const std::shared_ptr<HTTPTask> &, const std::optional<QJsonValue> &responseObject) {
            logInfo(u"Refresh token successfully: %1"_s.arg(describeTokenAnswer(responseObject)));
            if (success)
                success(responseObject);
        },
        [fail](const std::shared_ptr<HTTPTask> &, const Error &error) { fail(error); });
}

// Recovery

void ZVClient::errorProcessing(const Error &error, const std::shared_ptr<HTTPTask> &resumableTask,
                               SuccessHandler success, FailureHandler failure)
{
    // A request's first failure may still trigger one refresh; the refresh's own failure goes
    // through decide with mayRefresh false.
    decide(error, resumableTask, std::move(success), std::move(failure), true);
}

// Maps a failed response to a recovery. Examples: 401 invalid_token "Access token expired" with
// mayRefresh gives RefreshAndReplay, and the same without mayRefresh gives Report; 401
// invalid_token "Invalid refresh token" gives ReportExpiredRefreshToken; 400 invalid_grant
// mentioning "refresh token" also gives it; anything else, including a missing status, gives
// Report.
ZVClient::Recovery ZVClient::recoveryFor(std::optional<int> status, const std::optional<QString> &oauthError,
                                         const std::optional<QString> &description, bool mayRefresh)
{
    // Without a description every phrase test passes.
    const auto mentions = [&description](QLatin1StringView phrase) {
        return !description || description->contains(phrase, Qt::CaseSensitive);
    };
    // A missing status or error code never equals these values, so network failures without a
    // response always fall through to Report.
    if (status == 401 && oauthError == "invalid_token"_L1) {
        if (mentions("Access token expired"_L1) || mentions("Invalid access token"_L1)) {
            // A request gets one refresh; should the refresh itself be
            // refused this way, trying again would only loop.
            return mayRefresh ? Recovery::RefreshAndReplay : Recovery::Report;
        }
        // The phrase match is case-sensitive: "Refresh token" with a capital R is not recognised
        // and gives Report.
        return mentions("refresh token"_L1) ? Recovery::ReportExpiredRefreshToken : Recovery::Report;
    }
    if (status == 400 && oauthError == "invalid_grant"_L1 && mentions("refresh token"_L1))
        return Recovery::ReportExpiredRefreshToken;
    return Recovery::Report;
}

void ZVClient::decide(const Error &error, const std::shared_ptr<HTTPTask> &task, SuccessHandler success,
                      FailureHandler failure, bool mayRefresh)
{
    // The response is only present when the failure came from an HTTP answer; a transport error
    // gives no status.
    const std::optional<HTTPURLResponse> response = HTTPJSONResponseSerializer::responseOfError(error);
    const std::optional<int> status = response ? std::optional<int>(response->statusCode()) : std::nullopt;
    // A body that is not an object reads as an empty object, so code and description both come out
    // absent.
    const QJsonObject body
        = MSJSONResponseSerializerWithData::responseBodyOfError(error).value_or(QJsonValue()).toObject();
    const std::optional<QString> code = Extension::stringValue(body, "error"_L1);

    // These log lines are informative only; the choice of recovery is made by recoveryFor below.
    if (status == 401 && code == "invalid_token"_L1)
        logInfo(u"NetworkManager: got invalid_token. Try to refresh..."_s);
    else if (status == 401 && code == "unauthorized"_L1)
        logError(u"NetworkManager: Server returned unauthorized json error. Seems no access_token passed"_s);
    else if (status == 400 && code == "invalid_grant"_L1)
        logInfo(u"NetworkManager: got invalid_grant"_s);

    switch (recoveryFor(status, code, Extension::stringValue(body, "error_description"_L1), mayRefresh)) {
    case Recovery::RefreshAndReplay:
        // The handlers go to the refresh; they are called later by finishRefresh, not here.
        return refreshAndRestore(task, std::move(success), std::move(failure));
    case Recovery::ReportExpiredRefreshToken:
        // The expired refresh token is announced first, and then the request still fails with its
        // original error.
        NotificationCenter::defaultCenter().postNotification(kNetworkManagerRefreshTokenExpiredNotification);
        break;
    case Recovery::Report:
        break;
    }
    if (failure)
        failure(error);
}

// Must run on the thread that owns m_refresh and m_signIn; every callback below checks the sign-in
// it was created in before acting.
void ZVClient::refreshAndRestore(const std::shared_ptr<HTTPTask> &task, SuccessHandler success, FailureHandler failure)
{
    // One refresh at a time, also while the stored token is still being read:
    // a request refused meanwhile waits for the same refresh.
    if (m_refresh) {
        m_refresh->waiting.append({task, std::move(success), std::move(failure)});
        return;
    }
    // A new refresh is bound to the current sign-in, and its first waiting request is the one that
    // triggered it.
    const auto refresh = std::make_shared<Refresh>();
    refresh->signIn = m_signIn;
    refresh->waiting.append({task, std::move(success), std::move(failure)});
    m_refresh = refresh;

    ZVCredentialStorage::sharedCredentialStorage().token([this, refresh](const ZVTokenPtr &stored) {
        if (refresh->signIn != m_signIn)
            return finishRefresh(refresh, signedOut());
        // Requests signed with an older token than the stored one: a refresh
        // since they went out stored a newer token already.
        if (stored && stored->accessToken()) {
            // Walked backwards so that removeAt never shifts an entry not yet visited. Example: a
            // request A signed with an old token and B signed with the stored one; A is replayed
            // at once with the stored token, while B stays and triggers the refresh.
            for (qsizetype i = refresh->waiting.size() - 1; i >= 0; --i) {
                const PendingReplay pending = refresh->waiting.at(i);
                const std::optional<QString> sent = bearerTokenOf(pending.task->currentRequest());
                // A request sent without a bearer header has no older token to compare, so it
                // stays and waits for the refresh.
                if (sent && *sent != *stored->accessToken()) {
                    refresh->waiting.removeAt(i);
                    replay(pending.task, stored->accessToken(), refresh->signIn, pending.success, pending.failure);
                }
            }
            // When every waiting request was signed with an older token, no refresh is needed;
            // m_refresh is cleared only if it still is this refresh.
            if (refresh->waiting.isEmpty()) {
                if (m_refresh == refresh)
                    m_refresh.reset();
                return;
            }
        }
        // With no stored token the refresh token is absent, and refreshToken fails asynchronously
        // with NoRefreshToken.
        const std::optional<QString> oldRefreshToken = stored ? stored->refreshToken() : std::nullopt;
        refreshToken(
            oldRefreshToken,
            [this, refresh, oldRefreshToken](const std::optional<QJsonValue> &answer) {
                // The sign-in it belonged to has ended: nothing of it is stored.
                if (refresh->signIn != m_signIn)
                    return finishRefresh(refresh, signedOut());
                // Computed before the shape check and read only after it passes; for a non-object
                // answer it is an empty object.
                const QJsonObject object = answer ? answer->toObject() : QJsonObject();
                // Storing a bad answer would throw away a refresh token that may still work.
                if (!answer || !answer->isObject())
                    return finishRefresh(refresh,
                                         unexpectedAnswer(QCoreApplication::translate(
                                             "ZVClient", "The service's token answer is not a JSON object.")));
                // A malformed answer ends the refresh before storage, so the stored refresh token
                // survives for a later try.
                if (const std::optional<Error> malformed = checkTokenAnswer(object))
                    return finishRefresh(refresh, *malformed);
                // A service may keep the refresh token it issued and leave it out.
                const ZVTokenPtr token = ZVToken::fromTokenAnswer(object, oldRefreshToken);
                // A Logout made while this store waits is queued behind it, and removes it.
                ZVCredentialStorage::sharedCredentialStorage().storeToken(token, [this, refresh, token](bool stored) {
                    // The storage callback checks the sign-in once more, because a logout may have
                    // happened while the write was queued.
                    if (refresh->signIn != m_signIn)
                        return finishRefresh(refresh, signedOut());
                    // The old token went with the failed store: a replay would go out without one.
                    if (!stored)
                        return finishRefresh(
                            refresh,
                            unexpectedAnswer(QCoreApplication::translate(
                                "ZVClient", "The refreshed token could not be saved in the keyring.")));
                    // Waiting requests are replayed with the token just stored, not with one read
                    // back from the keyring.
                    finishRefresh(refresh, std::nullopt, token->accessToken());
                });
            },
            [this, refresh](const Error &refreshError) {
                // When the sign-in ended meanwhile, the waiting requests see signedOut instead of
                // the refresh's own error.
                finishRefresh(refresh, refresh->signIn != m_signIn ? signedOut() : refreshError);
            });
    });
}

// Ends a refresh exactly once per record: the waiting list is emptied as it is taken, so a second
// call has nothing to replay or fail.
void ZVClient::finishRefresh(const std::shared_ptr<Refresh> &refresh, const std::optional<Error> &error,
                             const std::optional<QString> &accessToken)
{
    // Taken first: a handler may well send a request that fails again.
    if (m_refresh == refresh)
        m_refresh.reset();
    const QList<PendingReplay> waiting = std::exchange(refresh->waiting, {});
    // On success every waiting request is replayed under the refresh's own sign-in, which replay
    // checks again.
    if (!error) {
        for (const PendingReplay &pending : waiting)
            replay(pending.task, accessToken, refresh->signIn, pending.success, pending.failure);
        return;
    }
    // An ended sign-in is expected after logout and is neither logged as an error nor examined by
    // decide.
    const bool ended = error->domain() == ErrorDomain && error->code() == SignedOut;
    if (!ended)
        logError(u"NetworkManager: Error while doing token refresh: %1"_s.arg(error->fullDescription()));
    // Only the first waiting request goes through decide, with mayRefresh false, so for example a
    // 400 invalid_grant refresh failure posts one refresh-token-expired notification and never
    // starts a new refresh; the rest just receive the error.
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const PendingReplay &pending = waiting.at(i);
        // The decision runs once for the refresh's error; the others share its outcome.
        if (i == 0 && !ended)
            decide(*error, pending.task, pending.success, pending.failure, false);
        else if (pending.failure)
            pending.failure(*error);
    }
}

// Reads the stored token asynchronously and replays the task under the sign-in current at the time
// of the call.
void ZVClient::restoreTask(const std::shared_ptr<HTTPTask> &task, SuccessHandler success, FailureHandler failure)
{
    const quint64 signIn = m_signIn;
    ZVCredentialStorage::sharedCredentialStorage().token([=, this](const ZVTokenPtr &token) {
        replay(task, token ? token->accessToken() : std::nullopt, signIn, success, failure);
    });
}

void ZVClient::replay(const std::shared_ptr<HTTPTask> &task, const std::optional<QString> &accessToken, quint64 signIn,
                      SuccessHandler success, FailureHandler failure)
{
    // A replay belonging to an ended sign-in is never rebuilt or sent.
    if (signIn != m_signIn) {
        if (failure)
            failure(signedOut());
        return;
    }
    // The request is rebuilt from the task's current request, so the new signature replaces the
    // old one instead of being added to it.
    const HTTPRequest &original = task->currentRequest();
    const QString method = original.HTTPMethod();

    std::optional<QVariantMap> parameters;
    std::optional<QByteArray> rawBody;
    // A JSON object body becomes parameters for the new serializer to encode again; any other
    // body, such as an array, is copied byte for byte.
    if (!original.HTTPBody().isEmpty()) {
        const std::optional<QJsonValue> body = HTTPJSONResponseSerializer::decodeJSON(original.HTTPBody(), nullptr);
        if (body && body->isObject())
            parameters = body->toObject().toVariantMap();
        else
            rawBody = original.HTTPBody(); // not ours to reshape: send it as it was
    }
    // Example: a GET to "types?q=a%26b" gives parameter q with value "a&b", which the serializer
    // encodes back to "a%26b". A query key also present in the body overwrites the body's value.
    if (method == u"GET"_s) {
        const QMap<QString, QString> query = Extension::parseQuery(original.url());
        // When the query is empty and there is no body, parameters stay absent and the loop below
        // never runs, so it never writes through an empty optional.
        if (!query.isEmpty() && !parameters)
            parameters = QVariantMap();
        // parseQuery keeps the escapes; undo them so that encoding again
        // yields the query that went out the first time.
        for (auto it = query.cbegin(); it != query.cend(); ++it)
            parameters->insert(QUrl::fromPercentEncoding(it.key().toUtf8()),
                               QUrl::fromPercentEncoding(it.value().toUtf8()));
    }

    // Exactly where the first sending went, whatever path the base URL has;
    // the query of a GET is built again from the parameters.
    const QUrl url = original.url().adjusted(QUrl::RemoveQuery);
    // Signed with the token of this sign-in that the caller read or just stored.
    const auto manager = authenticatedManager(accessToken);
    // Built by the new manager's serializer, which carries the Authorization header for this
    // token, or none if it is absent.
    HTTPRequest request = manager->requestSerializer()->requestWithMethod(method, url, parameters);
    // A raw body replaces whatever the serializer wrote, so a non-object body goes out exactly as
    // it was first sent.
    if (rawBody)
        request.setHTTPBody(*rawBody);

    // Sent as a plain task, not through a wrapper: its failure is final.
    manager
        ->dataTaskWithRequest(request,
                              [this, signIn, success, failure](const std::shared_ptr<HTTPTask> &,
                                                               const std::optional<QJsonValue> &responseObject,
                                                               const std::optional<Error> &error) {
                                  // The checks run in order: an ended sign-in first, then the
                                  // error, then success. Errors are not sent through decide, so a
                                  // replay can never start another refresh.
                                  if (signIn != m_signIn) {
                                      if (failure)
                                          failure(signedOut());
                                  } else if (error) {
                                      if (failure)
                                          failure(*error);
                                  } else if (success) {
                                      success(responseObject);
                                  }
                              })
        ->resume();
}

// Endpoints

void ZVClient::getTypesWithHandler(TypesHandler handler)
{
    // Failures are logged as warnings and reach the handler with no list.
    const auto fail = [handler](const Error &error) {
        qCWarning(lcClient).noquote() << u"Error: %1"_s.arg(error.fullDescription());
        if (handler)
            handler(std::nullopt, error);
    };
    GET(
        u"types"_s, std::nullopt,
        [handler, fail](const std::optional<QJsonValue> &responseObject) {
            // An absent answer gives an empty list; an answer that is present but not an array is
            // an UnexpectedAnswer and is not decoded.
            if (responseObject && !responseObject->isArray())
                return fail(unexpectedAnswer(
                    QCoreApplication::translate("ZVClient", "The service's types answer is not a JSON array.")));
            if (handler)
                handler(responseObject ? ActivityType::typesFromJSON(*responseObject) : QList<ActivityTypePtr>(),
                        std::nullopt);
        },
        fail);
}

void ZVClient::getActivitiesWithHandler(ActivitiesHandler handler)
{
    // Unlike the types call, failures here reach the handler without a warning in the client log.
    GET(
        u"activities"_s, std::nullopt,
        [handler](const std::optional<QJsonValue> &responseObject) {
            if (!handler)
                return;
            // A non-array answer is rejected here, before activitiesFromJSON would read it as an
            // empty list.
            if (responseObject && !responseObject->isArray())
                return handler(std::nullopt,
                               unexpectedAnswer(QCoreApplication::translate(
                                   "ZVClient", "The service's activities answer is not a JSON array.")));
            handler(responseObject ? Activity::activitiesFromJSON(*responseObject) : QList<ActivityPtr>(),
                    std::nullopt);
        },
        [handler](const Error &error) {
            if (handler)
                handler(std::nullopt, error);
        });
}

namespace {

// Success discards the answer body and reports only that no error occurred.
ZVClient::SuccessHandler succeedWith(const ZVClient::ErrorHandler &handler)
{
    return [handler](const std::optional<QJsonValue> &) {
        if (handler)
            handler(std::nullopt);
    };
}

// Every failure is logged as a warning before the handler gets it.
ZVClient::FailureHandler failWith(const ZVClient::ErrorHandler &handler)
{
    return [handler](const Error &error) {
        qCWarning(lcClient).noquote() << u"Error: %1"_s.arg(error.fullDescription());
        if (handler)
            handler(error);
    };
}

} // namespace

void ZVClient::postActivity(const ActivityPtr &activity, ErrorHandler handler)
{
    // A snapshot: later changes to the record reach neither this request nor its replay.
    const QVariantMap body = activity->dict().toVariantMap();
    // The body is built once here; a replay after a refresh re-encodes this same body from the
    // sent request.
    POST(u"activities"_s, body, succeedWith(handler), failWith(handler));
}

void ZVClient::putActivity(const ActivityPtr &activity, ErrorHandler handler)
{
    // Encoded at call time, like the POST body, so later edits to the activity do not change this
    // request.
    const QVariantMap body = activity->dict().toVariantMap();
    // Escaped as one path segment: an identifier holding "/", "?" or "#" must
    // not address another resource.
    const QString path = u"activities/"_s + QString::fromLatin1(QUrl::toPercentEncoding(activity->guid()));
    // QUrl::toPercentEncoding escapes every character that is not unreserved; for example a guid
    // "a/b" gives "activities/a%2Fb", and an absent guid gives just "activities/".
    PUT(path, body, succeedWith(handler), failWith(handler));
}
