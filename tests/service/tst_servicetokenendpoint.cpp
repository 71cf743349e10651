// Tests of the reference service's token endpoint: password and refresh grants,
// client authentication, error bodies, token lifetime, and what its log line leaves out.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
using Header = QPair<QByteArray, QByteArray>;

// Builds the relative token path of a password grant with both credentials in the query.
// QString::arg inserts the values as given, without percent-encoding, so callers pass plain
// addresses and passwords.
QString passwordQuery(const QString &user, const QString &password)
{
    return u"oauth/token?grant_type=password&username=%1&password=%2"_s.arg(user, password);
}

// The Basic header with the service's own client id and secret, sent by every grant here that is
// meant to pass client authentication.
Header clientAuth()
{
    return TestHttp::basic(TimeLoggingService::clientId, TimeLoggingService::clientSecret);
}

// Lines seen by captureMessage. It is a global because a Qt message handler is a plain function
// with nowhere to keep state, so a test clears it before installing the handler.
QStringList capturedLines;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedLines.append(message);
}
} // namespace

class tst_ServiceTokenEndpoint : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void refreshKeepsRefreshTokenAndIssuesWorkingAccessToken();
    void rotatedRefreshTokenReusedRevokesTheSessions();
    void servedBelowAPathPrefix();
    void accessTokenExpiresAfterItsLifetime();
    void tokensAreRandom128BitHex();
    void logLineHasNoSecrets();
    void unknownAndWrongPasswordCostTheSame();
    void failedGrantsBackOff();
    void hashingLeavesOtherRequestsAlone();
    void pipelinedAnswersKeepTheirOrder();
    void refreshTokenExpires();
    void revoke_data();
    void revoke();
};

void tst_ServiceTokenEndpoint::answers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // "%R" stands for a valid refresh token of the demo account
    QTest::addColumn<QList<Header>>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: a token answer is expected
    QTest::addColumn<QString>("description"); // exact, with "%R" replaced

    // Shared by many rows: the right client header, the demo account's password grant, and the
    // fixed description given for every failed client authentication.
    const QList<Header> client {clientAuth()};
    const QString demo = passwordQuery(TimeLoggingService::demoEmail, TimeLoggingService::demoPassword);
    const QString unauthorized = u"Full authentication is required to access this resource"_s;

    QTest::newRow("password grant, GET") << QByteArray("GET") << demo << client << 200 << QString() << QString();
    QTest::newRow("password grant, POST") << QByteArray("POST") << demo << client << 200 << QString() << QString();
    // answers() prefixes one more slash, so this row goes out as "//oauth/token" and the last
    // check of answers() expects the recorded path to keep both slashes.
    QTest::newRow("two leading slashes") << QByteArray("GET") << u"/"_s + demo << client << 200 << QString()
                                         << QString();
    QTest::newRow("three leading slashes")
        << QByteArray("GET") << u"//"_s + demo << client << 200 << QString() << QString();
    // Only the letter case of the address differs from the demo account's, so a 200 here means
    // addresses are matched without regard to case.
    QTest::newRow("e-mail in other case") << QByteArray("GET") << passwordQuery(u"DEMO@zorvel.test"_s, u"demo"_s)
                                          << client << 200 << QString() << QString();
    // answers() fills in %R with a refresh token issued directly for the demo account before the
    // request. This path already starts with a slash, so it is sent with two.
    QTest::newRow("refresh grant") << QByteArray("POST") << u"/oauth/token?grant_type=refresh_token&refresh_token=%R"_s
                                   << client << 200 << QString() << QString();

    QTest::newRow("no client auth") << QByteArray("GET") << demo << QList<Header>() << 401 << u"unauthorized"_s
                                    << unauthorized;
    QTest::newRow("wrong client secret") << QByteArray("GET") << demo
                                         << QList<Header> {TestHttp::basic(u"androidClient"_s, u"wombat2"_s)} << 401
                                         << u"unauthorized"_s << unauthorized;
    QTest::newRow("wrong client id") << QByteArray("GET") << demo
                                     << QList<Header> {TestHttp::basic(u"iosClient"_s, u"wombat"_s)} << 401
                                     << u"unauthorized"_s << unauthorized;
    // A header that cannot be decoded is refused like a missing one, with the same status and
    // description.
    QTest::newRow("malformed basic") << QByteArray("GET") << demo
                                     << QList<Header> {{"Authorization", "Basic %%%not-base64"}} << 401
                                     << u"unauthorized"_s << unauthorized;
    QTest::newRow("bearer instead of basic") << QByteArray("GET") << demo << QList<Header> {TestHttp::bearer(u"abc"_s)}
                                             << 401 << u"unauthorized"_s << unauthorized;
    // The client authentication is checked first: a bad grant behind it says nothing.
    QTest::newRow("no client auth, bad password") << QByteArray("GET") << passwordQuery(u"demo@zorvel.test"_s, u"x"_s)
                                                  << QList<Header>() << 401 << u"unauthorized"_s << unauthorized;

    // Wrong password, unknown user and missing password all get one identical answer, so the body
    // does not tell which accounts exist.
    QTest::newRow("wrong password") << QByteArray("GET") << passwordQuery(u"demo@zorvel.test"_s, u"demo2"_s) << client
                                    << 400 << u"invalid_grant"_s << u"Bad credentials"_s;
    QTest::newRow("unknown user") << QByteArray("GET") << passwordQuery(u"nobody@zorvel.test"_s, u"demo"_s) << client
                                  << 400 << u"invalid_grant"_s << u"Bad credentials"_s;
    QTest::newRow("password missing") << QByteArray("GET")
                                      << u"oauth/token?grant_type=password&username=demo@zorvel.test"_s << client << 400
                                      << u"invalid_grant"_s << u"Bad credentials"_s;
    QTest::newRow("unknown refresh token")
        << QByteArray("POST") << u"oauth/token?grant_type=refresh_token&refresh_token=0123abcd"_s << client << 400
        << u"invalid_grant"_s << u"Invalid refresh token"_s;
    QTest::newRow("empty refresh token") << QByteArray("POST")
                                         << u"oauth/token?grant_type=refresh_token&refresh_token="_s << client << 400
                                         << u"invalid_grant"_s << u"Invalid refresh token"_s;
    // An access token is not a refresh token, even though both are hex strings.
    QTest::newRow("access token as refresh token")
        << QByteArray("POST") << u"oauth/token?grant_type=refresh_token&refresh_token=%A"_s << client << 400
        << u"invalid_grant"_s << u"Invalid refresh token"_s;
    // Other grant types are named in the description, while a missing grant type has a text of its
    // own.
    QTest::newRow("other grant type") << QByteArray("GET") << u"oauth/token?grant_type=client_credentials"_s << client
                                      << 400 << u"unsupported_grant_type"_s
                                      << u"Unsupported grant type: client_credentials"_s;
    QTest::newRow("no grant type") << QByteArray("GET") << u"oauth/token"_s << client << 400
                                   << u"unsupported_grant_type"_s << u"Missing grant type"_s;
    // DELETE on the token path gets 405, with both the method and the path in the description.
    QTest::newRow("DELETE") << QByteArray("DELETE") << demo << client << 405 << u"method_not_allowed"_s
                            << u"DELETE is not allowed on /oauth/token"_s;
}

void tst_ServiceTokenEndpoint::answers()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QList<Header>, headers);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, description);

    // Each row gets a fresh service, so the tokens and recorded requests of one row never reach
    // the next.
    TestService server;
    const TimeLoggingService::TokenPair tokens = server.demoTokens();
    // Both placeholders are replaced in path and description. %A is not named in the column
    // comment, but the access-token-as-refresh-token row uses it.
    path.replace(u"%R"_s, tokens.refreshToken).replace(u"%A"_s, tokens.accessToken);
    description.replace(u"%R"_s, tokens.refreshToken).replace(u"%A"_s, tokens.accessToken);

    // Over a bare socket, so that extra leading slashes reach the service as written.
    TestHttp http(server.baseUrl());
    // The leading slash is added here. Rows written as "oauth/token" therefore go out as
    // "/oauth/token", and the extra-slash rows go out as "//" or "///".
    const TestHttpReply reply = http.sendRaw(method, u"/"_s.append(path).toLatin1(), {}, headers);
    QCOMPARE(reply.status, status);
    // Error bodies and token bodies alike must come back as JSON.
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = reply.object();
    if (error.isEmpty()) {
        QCOMPARE(body.value("token_type"_L1).toString(), u"bearer"_s);
        // 3600 follows from the default options; accessTokenExpiresAfterItsLifetime shows this
        // field tracking tokenLifetimeSeconds.
        QCOMPARE(body.value("expires_in"_L1).toInt(), 3600);
        QVERIFY(body.value("scope"_L1).isString());
        QVERIFY(!body.value("access_token"_L1).toString().isEmpty());
        QVERIFY(!body.value("refresh_token"_L1).toString().isEmpty());
        // A token answer must not be kept by any cache between client and service.
        QCOMPARE(reply.header("cache-control"), QByteArray("no-store"));
        // Whatever grant produced it, the access token opens the API.
        const TestHttpReply types
            = http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(body.value("access_token"_L1).toString())});
        QCOMPARE(types.status, 200);
    } else {
        QCOMPARE(body.value("error"_L1).toString(), error);
        QCOMPARE(body.value("error_description"_L1).toString(), description);
    }
    // demoTokens() issues tokens without HTTP, so the first recorded request is the one sent
    // above. Its path is compared up to the query; for the two-slash row it must read
    // "//oauth/token".
    QCOMPARE(server->requests().first().path, u"/"_s + path.section(u'?', 0, 0));
}

void tst_ServiceTokenEndpoint::refreshKeepsRefreshTokenAndIssuesWorkingAccessToken()
{
    TestService server;
    TestHttp http(server.baseUrl());
    const QJsonObject first
        = http.send("GET", passwordQuery(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).object();
    const QString refresh = first.value("refresh_token"_L1).toString();
    QVERIFY(!refresh.isEmpty());

    const QString refreshPath = u"oauth/token?grant_type=refresh_token&refresh_token="_s + refresh;
    const TestHttpReply second = http.send("POST", refreshPath, {}, {clientAuth()});
    QCOMPARE(second.status, 200);
    // Without rotation, the refresh grant hands back the very token it was given.
    QCOMPARE(second.object().value("refresh_token"_L1).toString(), refresh);
    const QString access = second.object().value("access_token"_L1).toString();
    // Each refresh issues a new access token rather than repeating the previous one.
    QVERIFY(access != first.value("access_token"_L1).toString());

    // The same refresh token works again, and both access tokens stay usable until they expire.
    const TestHttpReply third = http.send("POST", refreshPath, {}, {clientAuth()});
    QCOMPARE(third.status, 200);
    QCOMPARE(third.object().value("refresh_token"_L1).toString(), refresh);
    for (const QString &token : {first.value("access_token"_L1).toString(), access})
        QCOMPARE(http.send("GET", u"oauth/api/activities"_s, {}, {TestHttp::bearer(token)}).status, 200);
}

void tst_ServiceTokenEndpoint::rotatedRefreshTokenReusedRevokesTheSessions()
{
    ServiceOptions options = TestService::defaultOptions();
    // With rotation on, each refresh token is good for one use only.
    options.rotateRefreshTokens = true;
    TestService server(options);
    TestHttp http(server.baseUrl());
    const QJsonObject first
        = http.send("GET", passwordQuery(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).object();
    const QString refresh = first.value("refresh_token"_L1).toString();
    const auto refreshWith = [&](const QString &token) {
        return http.send("POST", u"oauth/token?grant_type=refresh_token&refresh_token="_s + token, {}, {clientAuth()});
    };

    // Each refresh hands out the next refresh token and retires the one used.
    const TestHttpReply second = refreshWith(refresh);
    QCOMPARE(second.status, 200);
    const QString next = second.object().value("refresh_token"_L1).toString();
    QVERIFY(!next.isEmpty() && next != refresh);
    const QString access = second.object().value("access_token"_L1).toString();
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 200);

    // The retired one used again: someone holds a copy, so every session of the account ends.
    const TestHttpReply reused = refreshWith(refresh);
    QCOMPARE(reused.status, 400);
    QCOMPARE(reused.object().value("error"_L1).toString(), u"invalid_grant"_s);
    // Only part of the description is checked, so its exact wording may vary.
    QVERIFY(reused.object().value("error_description"_L1).toString().contains("refresh token"_L1));
    // The next token in the chain and the access token issued with it are refused too. The whole
    // account's sessions end, not just the reused token.
    QCOMPARE(refreshWith(next).status, 400);
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 401);
}

void tst_ServiceTokenEndpoint::servedBelowAPathPrefix()
{
    ServiceOptions options = TestService::defaultOptions();
    // A prefix with slashes on both ends. The base URL must end with it, so the relative paths
    // below resolve under it.
    options.pathPrefix = u"/timelog/"_s;
    TestService server(options);
    QVERIFY(server.baseUrl().endsWith(u"/timelog/"_s));
    TestHttp http(server.baseUrl());
    const TestHttpReply granted = http.send("GET", passwordQuery(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()});
    QCOMPARE(granted.status, 200);
    const QString access = granted.object().value("access_token"_L1).toString();
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 200);
    // Outside the prefix there is nothing.
    QCOMPARE(http.sendRaw("GET", "/oauth/api/types", {}, {TestHttp::bearer(access)}).status, 404);
}

void tst_ServiceTokenEndpoint::accessTokenExpiresAfterItsLifetime()
{
    ServiceOptions options = TestService::defaultOptions();
    // A one-second lifetime keeps the wait short, and expires_in must then read 1.
    options.tokenLifetimeSeconds = 1;
    TestService server(options);
    TestHttp http(server.baseUrl());

    const QJsonObject grant
        = http.send("GET", passwordQuery(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).object();
    QCOMPARE(grant.value("expires_in"_L1).toInt(), 1);
    const QString access = grant.value("access_token"_L1).toString();
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 200);

    // Polls until the token is refused, giving the one-second lifetime up to five seconds to pass
    // on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 401, 5000);
    // A separate request is sent to read the body, because the polled replies are discarded.
    const TestHttpReply expired = http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)});
    QCOMPARE(expired.object().value("error"_L1).toString(), u"invalid_token"_s);
    QCOMPARE(expired.object().value("error_description"_L1).toString(), u"Access token expired"_s);

    // The refresh token outlives the access token and yields a fresh one.
    const TestHttpReply refreshed = http.send(
        "POST", u"oauth/token?grant_type=refresh_token&refresh_token="_s + grant.value("refresh_token"_L1).toString(),
        {}, {clientAuth()});
    QCOMPARE(refreshed.status, 200);
    const QString fresh = refreshed.object().value("access_token"_L1).toString();
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(fresh)}).status, 200);
}

void tst_ServiceTokenEndpoint::tokensAreRandom128BitHex()
{
    TestService server;
    // 32 lowercase hex digits carry 32 × 4 = 128 bits.
    const QRegularExpression hex128(u"^[0-9a-f]{32}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const TimeLoggingService::TokenPair pair = server.demoTokens();
        QVERIFY2(hex128.match(pair.accessToken).hasMatch(), qPrintable(pair.accessToken));
        QVERIFY2(hex128.match(pair.refreshToken).hasMatch(), qPrintable(pair.refreshToken));
        seen << pair.accessToken << pair.refreshToken;
    }
    // 20 pairs give 40 tokens, and all must differ, both across pairs and between the access and
    // refresh token of one pair.
    QCOMPARE(seen.size(), 40);
    // An address with no account gets no token, shown by an empty access token.
    QVERIFY(server->issueTokens(u"nobody@zorvel.test"_s).accessToken.isEmpty());
}

void tst_ServiceTokenEndpoint::logLineHasNoSecrets()
{
    ServiceOptions options = TestService::defaultOptions();
    // Turns on the request log that defaultOptions() switches off.
    options.logRequests = true;
    TestService server(options);
    TestHttp http(server.baseUrl());
    const QString secretPassword = u"s3cret-Pass"_s;
    // A separate account with its own password, so the secret is a string that appears nowhere
    // else in the output.
    QVERIFY(server->addUser(u"ann@zorvel.test"_s, secretPassword));

    capturedLines.clear();
    // The handler is installed only around the four requests. The previous one is restored before
    // any assertion, because a failing QCOMPARE returns at once and would leave the capture in
    // place.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // Sent raw with two leading slashes, so the log must show the path exactly as requested; the
    // query carries the password.
    const TestHttpReply grant = http.sendRaw(
        "GET", "//" + passwordQuery(u"ann@zorvel.test"_s, secretPassword).toLatin1(), {}, {clientAuth()});
    const QString access = grant.object().value("access_token"_L1).toString();
    const QString refresh = grant.object().value("refresh_token"_L1).toString();
    http.sendRaw("POST", "//oauth/token?grant_type=refresh_token&refresh_token=" + refresh.toLatin1(), {},
                 {clientAuth()});
    http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)});
    // An unknown bearer token, so that the last log line is a 401.
    http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(u"feedface"_s)});
    qInstallMessageHandler(previous);

    QCOMPARE(grant.status, 200);
    // Each expected line holds only method, path without query, and status. No password, address
    // or token appears, and nothing else is logged in between.
    QCOMPARE(capturedLines,
             (QStringList {u"GET //oauth/token 200"_s, u"POST //oauth/token 200"_s, u"GET /oauth/api/types 200"_s,
                           u"GET /oauth/api/types 401"_s}));
}

// An unknown e-mail address is refused after the same hashing as a wrong password, so that the
// time of a refusal does not tell which accounts exist.
void tst_ServiceTokenEndpoint::unknownAndWrongPasswordCostTheSame()
{
    ServiceOptions options = TestService::defaultOptions();
    options.passwordIterations = 50000; // the hashing must outweigh the rest of a request
    // Raised so that the ten failed grants in this test, five per account and ten from one
    // address, never trigger the back-off, which would skew the timing.
    options.freeFailuresPerAccount = options.freeFailuresPerAddress = 1000;
    TestService server(options);
    TestHttp http(server.baseUrl());
    // Times five failed grants for one address and returns their median, the third of the sorted
    // times, so a single slow outlier does not decide the result.
    const auto median = [&](const QString &user) {
        QList<qint64> times;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            const TestHttpReply reply
                = http.send("GET", passwordQuery(user, u"not-the-password"_s), {}, {clientAuth()});
            times.append(clock.nsecsElapsed());
            // A wrong status is only warned about, so the timing still completes.
            if (reply.status != 400)
                qWarning("unexpected status %d", reply.status);
        }
        std::sort(times.begin(), times.end());
        return double(times[2]);
    };
    const double wrong = median(TimeLoggingService::demoEmail);
    // The test passes when this median lies within a factor of two of the wrong-password one; for
    // example, 40 ms against 25 ms is inside the band of 12.5 to 50 ms.
    const double unknown = median(u"nobody@zorvel.test"_s);
    // Apart, the two differed by a factor of hundreds; a busy machine may shift either a little.
    QVERIFY2(unknown > wrong / 2 && unknown < wrong * 2, qPrintable(u"%1 ns against %2 ns"_s.arg(unknown).arg(wrong)));
}

void tst_ServiceTokenEndpoint::failedGrantsBackOff()
{
    ServiceOptions options = TestService::defaultOptions();
    // Two failures per account and four per address are allowed before waiting is imposed, and the
    // first wait is 400 ms.
    options.freeFailuresPerAccount = 2;
    options.freeFailuresPerAddress = 4;
    options.firstBackOffMs = 400;
    TestService server(options);
    TestHttp http(server.baseUrl());
    const auto grant = [&](const QString &user, const QString &password) {
        return http.send("GET", passwordQuery(user, password), {}, {clientAuth()});
    };

    QCOMPARE(grant(u"demo@zorvel.test"_s, u"guess1"_s).status, 400);
    // The same account with the address in other case, so this counts as its second failure.
    QCOMPARE(grant(u"DEMO@zorvel.test"_s, u"guess2"_s).status, 400);
    // Now even the right password waits, and says for how long.
    const TestHttpReply waiting = grant(u"demo@zorvel.test"_s, u"demo"_s);
    QCOMPARE(waiting.status, 429);
    QCOMPARE(waiting.object().value("error"_L1).toString(), u"too_many_attempts"_s);
    // The 400 ms wait appears in Retry-After as 1 whole second.
    QCOMPARE(waiting.header("retry-after"), QByteArray("1"));
    // Another account is not held up by this one's failures...
    QVERIFY(server->addUser(u"eve@zorvel.test"_s, u"eve-password"_s));
    // This newly added account has no failures, so its grant passes while the demo account waits.
    QCOMPARE(grant(u"eve@zorvel.test"_s, u"eve-password"_s).status, 200);
    // 450 ms outlasts the 400 ms back-off, so the demo account's right password is accepted again.
    QTest::qWait(450);
    QCOMPARE(grant(u"demo@zorvel.test"_s, u"demo"_s).status, 200);

    // ...until its address has failed too often, with accounts that exist or not alike.
    QCOMPARE(grant(u"nobody@zorvel.test"_s, u"guess"_s).status, 400);
    QCOMPARE(grant(u"nobody2@zorvel.test"_s, u"guess"_s).status, 400);
    // From this address there have now been four failures: the two guesses and the two unknown
    // accounts. That reaches the allowance, so even a right password from it gets 429.
    QCOMPARE(grant(u"eve@zorvel.test"_s, u"eve-password"_s).status, 429);
}

// Password checks run on other threads behind a bounded queue: while they run, other requests
// are answered, and once the queue is full further sign-ins are turned away at once.
void tst_ServiceTokenEndpoint::hashingLeavesOtherRequestsAlone()
{
    ServiceOptions options = TestService::defaultOptions();
    options.passwordIterations = 400000; // a few hundred milliseconds a check
    // At most two password checks may be pending, so the third sign-in finds the queue full.
    options.maxPendingHashes = 2;
    TestService server(options);
    // Issued directly, so the later API request needs no password check.
    const QString access = server.demoTokens().accessToken;

    // QNetworkAccessManager sends all three requests without blocking; the replies progress while
    // QTRY_* spins the event loop.
    QNetworkAccessManager manager;
    QList<QNetworkReply *> grants;
    for (int i = 0; i < 3; ++i) {
        QNetworkRequest request(server.url(passwordQuery(TimeLoggingService::demoEmail, u"wrong"_s)));
        request.setRawHeader(clientAuth().first, clientAuth().second);
        grants.append(manager.get(request));
    }
    // Waits for whichever reply finishes first; the third must be turned away before either check
    // ends.
    QTRY_VERIFY(grants[2]->isFinished() || grants[0]->isFinished());
    QVERIFY2(!grants[0]->isFinished(), "the first two are still being checked");
    // A full queue is reported as 503 with Retry-After 1.
    QCOMPARE(grants[2]->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    QCOMPARE(grants[2]->rawHeader("Retry-After"), QByteArray("1"));

    TestHttp http(server.baseUrl());
    // This is answered while both checks still run, as the next line verifies.
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 200);
    QVERIFY2(!grants[0]->isFinished() && !grants[1]->isFinished(), "answered while the checks ran");
    // Twenty seconds allow for two slow hashes on a loaded machine; both are wrong passwords, so
    // each must end in 400.
    QTRY_VERIFY_WITH_TIMEOUT(grants[0]->isFinished() && grants[1]->isFinished(), 20000);
    for (QNetworkReply *reply : {grants[0], grants[1]})
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    // The caller owns the replies, so they are deleted here.
    qDeleteAll(grants);
}

// A sign-in is answered later than the request behind it is worked out; on one connection the
// answers still leave in the order of the requests.
void tst_ServiceTokenEndpoint::pipelinedAnswersKeepTheirOrder()
{
    ServiceOptions options = TestService::defaultOptions();
    // Makes the sign-in slow enough that the second request, which needs no hash, would be ready
    // first.
    options.passwordIterations = 200000;
    TestService server(options);
    // HTTP/1.1 requires a Host header in every request.
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected());
    // Both requests go out in one write on one connection: a password grant, then an API call
    // without a bearer, which the test expects to get 401.
    socket.write("GET /" + passwordQuery(TimeLoggingService::demoEmail, TimeLoggingService::demoPassword).toLatin1()
                 + " HTTP/1.1\r\n" + host + clientAuth().first + ": " + clientAuth().second + "\r\n\r\n"
                 + "GET /oauth/api/types HTTP/1.1\r\n" + host + "\r\n");
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // Reads until two status lines have arrived or 20 s have passed. processEvents lets the
    // in-process service, which answers only while an event loop runs, work between reads.
    while (received.count("HTTP/1.1 ") < 2 && clock.elapsed() < 20000) {
        socket.waitForReadyRead(20);
        received += socket.readAll();
        QCoreApplication::processEvents();
    }
    // The first answer must be the grant's 200, and its token body must come before the second
    // request's status line.
    QVERIFY2(received.startsWith("HTTP/1.1 200 "), received.left(40).constData());
    QVERIFY(received.indexOf("access_token") < received.indexOf("HTTP/1.1 401 "));
}

void tst_ServiceTokenEndpoint::refreshTokenExpires()
{
    ServiceOptions options = TestService::defaultOptions();
    // Refresh tokens live only one second here.
    options.refreshTokenLifetimeSeconds = 1;
    TestService server(options);
    TestHttp http(server.baseUrl());
    const QString refresh = server.demoTokens().refreshToken;
    const QString path = u"oauth/token?grant_type=refresh_token&refresh_token="_s + refresh;
    QCOMPARE(http.send("POST", path, {}, {clientAuth()}).status, 200);

    // 1100 ms is past the one-second lifetime.
    QTest::qWait(1100);
    const TestHttpReply expired = http.send("POST", path, {}, {clientAuth()});
    QCOMPARE(expired.status, 400);
    QCOMPARE(expired.object().value("error"_L1).toString(), u"invalid_grant"_s);
    // The client recognises a dead refresh token by these two words.
    QCOMPARE(expired.object().value("error_description"_L1).toString(), u"Expired refresh token"_s);
    // Once a token has been reported as expired it is gone, and a further use reads as unknown.
    QCOMPARE(http.send("POST", path, {}, {clientAuth()}).object().value("error_description"_L1).toString(),
             u"Invalid refresh token"_s);
}

void tst_ServiceTokenEndpoint::revoke_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query"); // after oauth/revoke; %A, %R: the first session's access and refresh tokens
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accessWorks");
    QTest::addColumn<bool>("refreshWorks");

    // Named flags keep the rows readable.
    const bool yes = true, no = false;
    // Revoking a refresh token ends its access token as well.
    QTest::newRow("refresh token ends its session")
        << QByteArray("POST") << QString() << QByteArray("token=%R") << yes << 200 << no << no;
    QTest::newRow("with a type hint") << QByteArray("POST") << QString()
                                      << QByteArray("token=%R&token_type_hint=refresh_token") << yes << 200 << no << no;
    // Revoking an access token leaves its refresh token working.
    QTest::newRow("access token alone") << QByteArray("POST") << QString() << QByteArray("token=%A") << yes << 200 << no
                                        << yes;
    QTest::newRow("token in the query") << QByteArray("POST") << u"?token=%R"_s << QByteArray() << yes << 200 << no
                                        << no;
    // An unknown token is still answered with 200 and changes nothing.
    QTest::newRow("unknown token") << QByteArray("POST") << QString() << QByteArray("token=feedface") << yes << 200
                                   << yes << yes;
    QTest::newRow("no token") << QByteArray("POST") << QString() << QByteArray() << yes << 400 << yes << yes;
    QTest::newRow("no client authentication")
        << QByteArray("POST") << QString() << QByteArray("token=%R") << no << 401 << yes << yes;
    // Revocation accepts only POST; GET gets 405 even with the token in the query.
    QTest::newRow("GET") << QByteArray("GET") << u"?token=%R"_s << QByteArray() << yes << 405 << yes << yes;
}

void tst_ServiceTokenEndpoint::revoke()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(bool, authenticated);
    QFETCH(int, status);
    QFETCH(bool, accessWorks);
    QFETCH(bool, refreshWorks);

    TestService server;
    TestHttp http(server.baseUrl());
    // Two sign-ins of the same account. Only the first is targeted, and the other must survive
    // every row.
    const TimeLoggingService::TokenPair first = server.demoTokens();
    const TimeLoggingService::TokenPair other = server.demoTokens();
    // Generic so that it works on the QByteArray of both query and body; it puts the first
    // session's tokens in place of %A and %R.
    const auto fill = [&](auto text) {
        return text.replace("%A", first.accessToken.toLatin1()).replace("%R", first.refreshToken.toLatin1());
    };
    // Form encoding is declared in every row, including those without a body.
    QList<QPair<QByteArray, QByteArray>> headers {{"Content-Type", "application/x-www-form-urlencoded"}};
    if (authenticated)
        headers.append(clientAuth());
    const TestHttpReply reply = http.sendRaw(method, "/oauth/revoke" + fill(query.toLatin1()), fill(body), headers);
    QCOMPARE(reply.status, status);
    if (status == 200)
        QVERIFY(reply.body.isEmpty());

    const auto apiStatus = [&](const QString &access) {
        return http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status;
    };
    const auto refreshStatus = [&](const QString &refresh) {
        return http.send("POST", u"oauth/token?grant_type=refresh_token&refresh_token="_s + refresh, {}, {clientAuth()})
            .status;
    };
    // These checks run after the revoke. A revoked access token must get 401 at the API, and a
    // revoked refresh token must get 400 at the token endpoint.
    QCOMPARE(apiStatus(first.accessToken), accessWorks ? 200 : 401);
    QCOMPARE(refreshStatus(first.refreshToken), refreshWorks ? 200 : 400);
    // Another sign-in of the same account goes on.
    QCOMPARE(apiStatus(other.accessToken), 200);
    QCOMPARE(refreshStatus(other.refreshToken), 200);
}

QTEST_GUILESS_MAIN(tst_ServiceTokenEndpoint)
#include "tst_servicetokenendpoint.moc"
