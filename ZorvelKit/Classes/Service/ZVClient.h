// The one client of the time-logging service: sign-in state, bearer-signed
// GET/POST/PUT wrappers, token grants with silent recovery, and the endpoints.
// Every handler is called exactly once, on the GUI thread.
#pragma once

#include "Platform/Error.h"
#include "Platform/HTTP/HTTPJSONResponseSerializer.h"
#include "Service/ActivityType.h"
#include "ZorvelKit_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class HTTPSessionManager;
class HTTPTask;

// Key of an error's information dictionary holding the decoded JSON body of a
// failed answer (a QJsonValue).
inline const QString JSONResponseSerializerWithDataKey = QStringLiteral("JSONResponseSerializerWithDataKey");
inline const QString kNetworkManagerRefreshTokenExpiredNotification
    = QStringLiteral("refreshTokenExpirationNotification");
// Posted when a Logout could not remove the token from the keyring (the person
// dismissed its prompt): the program is signed out, the keyring still holds it.
inline const QString kTokenNotRemovedNotification = QStringLiteral("TokenNotRemovedNotification");
inline const QString kClientId = QStringLiteral("androidClient");
inline const QString kClientSecret = QStringLiteral("wombat");

// The decoder of every answer the client reads. On a failed answer it keeps
// the decoded JSON body in the error under JSONResponseSerializerWithDataKey,
// so that the recovery decision can read the OAuth error code.
class ZORVELKIT_EXPORT MSJSONResponseSerializerWithData final : public HTTPJSONResponseSerializer
{
public:
    std::optional<QJsonValue> responseObjectForResponse(const HTTPURLResponse &response, const QByteArray &data,
                                                        std::optional<Error> *error) const override;

    // The decoded JSON body a failure holds; std::nullopt when it holds none.
    static std::optional<QJsonValue> responseBodyOfError(const Error &error);
};

class ZORVELKIT_EXPORT ZVClient
{
public:
    // The decoded body; std::nullopt when the body was empty.
    using SuccessHandler = std::function<void(const std::optional<QJsonValue> &responseObject)>;
    using FailureHandler = std::function<void(const Error &error)>;
    using TokenHandler
        = std::function<void(const std::optional<QJsonObject> &response, const std::optional<Error> &error)>;
    using TypesHandler
        = std::function<void(const std::optional<QList<ActivityTypePtr>> &types, const std::optional<Error> &error)>;
    using ActivitiesHandler
        = std::function<void(const std::optional<QList<ActivityPtr>> &activities, const std::optional<Error> &error)>;
    using ErrorHandler = std::function<void(const std::optional<Error> &error)>;

    // removed: false when the keyring refused to delete the token (see
    // kTokenNotRemovedNotification).
    using LogoutHandler = std::function<void(bool removed)>;

    static ZVClient &sharedInstance();

    // Answers at once, without waiting for the keyring (ZVCredentialStorage::hasToken).
    bool isLoggedIn() const;
    // Ends the sign-in at once: every request, refresh and replay of it still
    // on its way is dropped when it answers and its caller gets a plain
    // failure (SignedOut); nothing of it is stored or sent afterwards. The
    // token's removal runs on the keyring's thread; the handler hears how it went.
    void logout(LogoutHandler handler = {});
    // Reads the keyring at once on the calling thread (for tests and tools).
    std::optional<QString> accessToken() const;
    std::unique_ptr<HTTPSessionManager> authenticatedManager() const;
    // A manager that signs with this token (none: no Authorization header).
    std::unique_ptr<HTTPSessionManager> authenticatedManager(const std::optional<QString> &accessToken) const;

    void GET(const QString &path, const std::optional<QVariantMap> &parameters, SuccessHandler success,
             FailureHandler failure);
    void POST(const QString &path, const std::optional<QVariantMap> &parameters, SuccessHandler success,
              FailureHandler failure);
    void PUT(const QString &path, const std::optional<QVariantMap> &parameters, SuccessHandler success,
             FailureHandler failure);

    // Token grants and recovery.
    void getTokenForUsername(const QString &username, const QString &password, TokenHandler handler);
    void refreshToken(const std::optional<QString> &refreshToken, SuccessHandler success, FailureHandler failure);
    void errorProcessing(const Error &error, const std::shared_ptr<HTTPTask> &resumableTask, SuccessHandler success,
                         FailureHandler failure);
    void restoreTask(const std::shared_ptr<HTTPTask> &task, SuccessHandler success, FailureHandler failure);

    // What becomes of a failed request.
    enum class Recovery {
        Report, // the caller gets the error
        RefreshAndReplay, // refresh the token, then send the request again
        ReportExpiredRefreshToken, // announce that the sign-in has run out, then the caller gets the error
    };
    // The recovery decision. status: of the answer, std::nullopt when none came;
    // oauthError and description: the texts of the body's "error" and
    // "error_description". mayRefresh is false once the request has had its
    // one refresh, which bounds the recovery to a single round.
    static Recovery recoveryFor(std::optional<int> status, const std::optional<QString> &oauthError,
                                const std::optional<QString> &description, bool mayRefresh);

    // Endpoints.
    void getTypesWithHandler(TypesHandler handler);
    void getActivitiesWithHandler(ActivitiesHandler handler);
    void postActivity(const ActivityPtr &activity, ErrorHandler handler);
    void putActivity(const ActivityPtr &activity, ErrorHandler handler);

    // The service's root URL text, ending in a slash (the build's ZORVEL_BASE_URL).
    QString baseURLString() const;

    // The one seam for tests: another root URL and request time-out. An empty
    // URL or a time-out of 0 restores the built-in value (60 s). A URL that is
    // neither https nor http on this computer is refused (a log line says so)
    // and every request then fails without being sent.
    static void setBaseURLForTesting(const QString &baseURL, int timeoutMs = 0);
    // Why a base URL may not be used, or nothing when it may: it must be https,
    // or http to a loopback host (localhost, 127.0.0.0/8, ::1).
    static std::optional<QString> baseURLRefusal(const QString &baseURL);

    // Domain of the client's own failures (an answer of the wrong shape).
    static inline const QString ErrorDomain = QStringLiteral("ZVClientErrorDomain");
    enum ErrorCode : qint64 {
        UnexpectedAnswer = 1, // a 2xx answer of the wrong shape
        MalformedToken = 2, // a token answer whose tokens are no bearer tokens
        InsecureBaseURL = 3, // nothing is sent to a refused base URL
        NoRefreshToken = 4, // nothing to refresh with
        SignedOut = 5, // the request's sign-in ended (Logout, another sign-in) before it was answered
    };

private:
    ZVClient() = default;
    // A request that waits for the refresh in flight, to be replayed with its result.
    struct PendingReplay
    {
        std::shared_ptr<HTTPTask> task;
        SuccessHandler success;
        FailureHandler failure;
    };
    // A refresh in flight, from the read of the stored token to the store of the new one.
    struct Refresh
    {
        quint64 signIn = 0;
        QList<PendingReplay> waiting;
    };
    static Error signedOut();
    void endSignIn();
    void send(const QString &method, const QString &path, const std::optional<QVariantMap> &parameters,
              SuccessHandler success, FailureHandler failure);
    // Carries out recoveryFor's decision on a failure.
    void decide(const Error &error, const std::shared_ptr<HTTPTask> &task, SuccessHandler success,
                FailureHandler failure, bool mayRefresh);
    // One refresh at a time: a request refused while one is in flight waits
    // for it; one that carried an older token than the stored one is replayed
    // at once.
    void refreshAndRestore(const std::shared_ptr<HTTPTask> &task, SuccessHandler success, FailureHandler failure);
    void finishRefresh(const std::shared_ptr<Refresh> &refresh, const std::optional<Error> &error,
                       const std::optional<QString> &accessToken = std::nullopt);
    // Sends the task's request again with this token, unless its sign-in has ended.
    void replay(const std::shared_ptr<HTTPTask> &task, const std::optional<QString> &accessToken, quint64 signIn,
                SuccessHandler success, FailureHandler failure);
    std::unique_ptr<HTTPSessionManager> tokenManager() const;

    // Counts sign-ins: a new one begins at every Logout and every password grant.
    quint64 m_signIn = 0;
    std::shared_ptr<Refresh> m_refresh;
};
