// Token grants and the silent recovery of failed requests: what reaches the
// caller for each kind of refusal, the refresh and the replay on the wire.
#include "tst_zvclient_fixture.h"

#include "DemoData.h"
#include "tst_keychain_fixture.h"

#include "Platform/HTTP/HTTPRequestSerializer.h"
#include "Platform/NotificationCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace ClientFixture;

namespace {

struct Scenario
{
    // Counts refresh-token-expired notifications while the object lives. The observer captures
    // this and is removed in the destructor, so counting stops when it leaves scope.
    bool expireTokens = false; // the service's own "Access token expired" for the first request
    QList<FailureRule> rules; // hook answers, in order
};

// "METHOD path status" of every request the service received.
QStringList sequence(TestService &server)
{
    // One line per recorded request, e.g. "GET /oauth/api/types 401". A request that never got an
    // answer shows status 0, as in the "no answer" row.
    QStringList lines;
    for (const RecordedRequest &request : server->requests())
        lines.append(u"%1 %2 %3"_s.arg(request.method, request.path).arg(request.status));
    return lines;
}

struct NotificationCount
{
    int count = 0;
    NotificationCenter::Token token;
    NotificationCount()
        : token(NotificationCenter::defaultCenter().addObserver(kNetworkManagerRefreshTokenExpiredNotification,
                                                                [this](const QString &) { ++count; }))
    { }
    ~NotificationCount() { NotificationCenter::defaultCenter().removeObserver(token); }
};

QString firstTypeId(TestService &server, const QString &accessToken)
{
    // Reads the types directly with the given bearer token, bypassing the client and its recovery.
    // It returns the first entry's "id", or an empty string when there is none.
    TestHttp http(server.baseUrl());
    const TestHttpReply reply = http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(accessToken)});
    return reply.array().at(0).toObject().value(u"id"_s).toString();
}

const QString kFirst = u"GET /oauth/api/types"_s;
// The URLs of grants are formed with two slashes after the host; the network
// stack sends the request line with the path normalised to one.
const QString kRefresh = u"POST /oauth/token"_s;
// The same text as kFirst, because a replay repeats the first request's method and path. A
// separate name keeps the expected sequences readable.
const QString kReplay = u"GET /oauth/api/types"_s;

} // namespace

// Needed so QTest data columns can hold these types.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_ZVClientRecovery : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    ZVClient &client = ZVClient::sharedInstance();

private slots:
    void initTestCase()
    {
        useApplicationName("tst_zvclientrecovery");
        QVERIFY(m_environment.isValid());
    }
    // No service member here: each test builds its own TestService as a local.
    void cleanup()
    {
        client.logout();
        ZVClient::setBaseURLForTesting(QString());
    }

    // Table for the pure decision function. In these rows, RefreshAndReplay needs a 401,
    // invalid_token, mayRefresh, and a description that mentions an expired or invalid access
    // token or is absent. A description mentioning "refresh token" gives ReportExpiredRefreshToken
    // whatever mayRefresh says. All else is Report.
    void recoveryFor_data()
    {
        using Recovery = ZVClient::Recovery;
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<std::optional<QString>>("oauthError");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<bool>("mayRefresh");
        QTest::addColumn<Recovery>("expected");

        const std::optional<QString> none;
        const std::optional<QString> invalidToken = u"invalid_token"_s;
        const std::optional<QString> invalidGrant = u"invalid_grant"_s;
        const std::optional<QString> expired = u"Access token expired: x"_s;
        const std::optional<QString> invalidAccess = u"Invalid access token: q"_s;
        // Capital E, but the phrase "refresh token" inside it is lower case, which is what the
        // matching rows turn on.
        const std::optional<QString> aboutRefresh = u"Expired refresh token"_s;
        const auto row = [](const char *name, std::optional<int> status, const std::optional<QString> &error,
                            const std::optional<QString> &description, bool mayRefresh, Recovery expected) {
            QTest::newRow(name) << status << error << description << mayRefresh << expected;
        };

        // No status means no HTTP answer. An expired-token description alone never triggers a
        // refresh.
        row("no answer", std::nullopt, invalidToken, expired, true, Recovery::Report);
        row("expired", 401, invalidToken, expired, true, Recovery::RefreshAndReplay);
        // "refresh spent" rows pass mayRefresh false: a request already replayed once is reported
        // rather than refreshed again.
        row("expired, refresh spent", 401, invalidToken, expired, false, Recovery::Report);
        row("invalid access token", 401, invalidToken, invalidAccess, true, Recovery::RefreshAndReplay);
        row("invalid access token, refresh spent", 401, invalidToken, invalidAccess, false, Recovery::Report);
        row("invalid_token without description", 401, invalidToken, none, true, Recovery::RefreshAndReplay);
        row("invalid_token without description, refresh spent", 401, invalidToken, none, false, Recovery::Report);
        // "The refresh token is gone" contains "refresh token", so this is reported as an expired
        // refresh token, with or without a refresh left.
        row("invalid_token about the refresh token", 401, invalidToken, u"The refresh token is gone"_s, true,
            Recovery::ReportExpiredRefreshToken);
        row("invalid_token about the refresh token, refresh spent", 401, invalidToken, u"The refresh token is gone"_s,
            false, Recovery::ReportExpiredRefreshToken);
        row("invalid_token, other description", 401, invalidToken, u"Malformed"_s, true, Recovery::Report);
        // "access token EXPIRED" does not match the expected phrase because matching is
        // case-sensitive.
        row("phrases are case-sensitive", 401, invalidToken, u"access token EXPIRED"_s, true, Recovery::Report);
        row("refresh phrase is case-sensitive", 401, invalidToken, u"Refresh Token gone"_s, true, Recovery::Report);
        row("unauthorized", 401, u"unauthorized"_s, u"No token"_s, true, Recovery::Report);
        // A 401 without an OAuth error code is reported even with an expiry description.
        row("401 without OAuth error", 401, none, expired, true, Recovery::Report);
        row("400 invalid_grant about the refresh token", 400, invalidGrant, aboutRefresh, true,
            Recovery::ReportExpiredRefreshToken);
        // invalid_grant on a 400 with no description counts as an expired refresh token, even with
        // mayRefresh false.
        row("400 invalid_grant without description", 400, invalidGrant, none, false,
            Recovery::ReportExpiredRefreshToken);
        row("400 invalid_grant, other description", 400, invalidGrant, u"Bad credentials"_s, true, Recovery::Report);
        row("400 other code", 400, u"invalid_request"_s, u"refresh token"_s, true, Recovery::Report);
        // The status gates the codes: invalid_token counts only on 401, invalid_grant only on 400,
        // and 500 or 403 bodies are ignored.
        row("400 invalid_token is no refresh", 400, invalidToken, expired, true, Recovery::Report);
        row("401 invalid_grant", 401, invalidGrant, aboutRefresh, true, Recovery::Report);
        row("500 with an invalid_token body", 500, invalidToken, expired, true, Recovery::Report);
        row("403 with an invalid_token body", 403, invalidToken, expired, true, Recovery::Report);
    }
    void recoveryFor()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(std::optional<QString>, oauthError);
        QFETCH(std::optional<QString>, description);
        QFETCH(bool, mayRefresh);
        QFETCH(ZVClient::Recovery, expected);

        // Called on the class, so no request is made.
        QCOMPARE(ZVClient::recoveryFor(status, oauthError, description, mayRefresh), expected);
    }

    // The same decisions end to end against the running service: what goes on the wire, what the
    // caller gets, and how many notifications fire.
    void decision_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<bool>("expectSuccess");
        QTest::addColumn<int>("expectedStatus"); // of the error handed over; 0: no response
        QTest::addColumn<QString>("expectedErrorPath"); // which answer that error came from
        QTest::addColumn<int>("expectedNotifications");
        QTest::addColumn<QStringList>("expectedSequence");

        // The body the service itself sends for an expired access token, reused for hooked
        // answers.
        const QByteArray expired = R"({"error":"invalid_token","error_description":"Access token expired: x"})";
        const QString types = u"types"_s;
        const QString token = u"oauth/token"_s;
        const QString api = u"/oauth/api/types"_s;
        // Paths of the URLs as formed, before the network stack normalises
        // them; a replay goes to exactly the first request's address.
        const QString tokenPath = u"//oauth/token"_s;
        // A replay goes to exactly the first request's address, so a failed replay's error carries
        // the same path.
        const QString replayPath = api;

        // The service never answers the types request. The caller fails with no response (status
        // 0), nothing is refreshed, and no notification fires.
        FailureRule hang;
        hang.kind = FailureRule::Kind::Hang;
        hang.path = types;
        QTest::newRow("no answer") << Scenario {false, {hang}} << false << 0 << QString() << 0
                                   << QStringList {kFirst + u" 0"_s};
        // No hooked answers: the service's own expiry 401 leads to a refresh and a replay, and
        // both succeed.
        QTest::newRow("expired; refresh and replay succeed")
            << Scenario {true, {}} << true << 0 << QString() << 0
            << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s, kReplay + u" 200"_s};
        QTest::newRow("invalid access token; refreshed")
            << Scenario {false,
                         {answerRule(types, 401,
                                     R"({"error":"invalid_token","error_description":"Invalid access token: q"})")}}
            << true << 0 << QString() << 0
            << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s, kReplay + u" 200"_s};
        QTest::newRow("invalid_token without description; refreshed")
            << Scenario {false, {answerRule(types, 401, R"({"error":"invalid_token"})")}} << true << 0 << QString() << 0
            << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s, kReplay + u" 200"_s};
        // A numeric error_description is treated like a missing one, so it refreshes like the row
        // above.
        QTest::newRow("description not a string counts as none")
            << Scenario {false, {answerRule(types, 401, R"({"error":"invalid_token","error_description":7})")}} << true
            << 0 << QString() << 0 << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s, kReplay + u" 200"_s};
        // Rules are used in order: the 401 answers the first request and the 503 the replay. The
        // caller gets the replay's 503.
        QTest::newRow("expired; replay fails")
            << Scenario {false, {answerRule(types, 401, expired), answerRule(types, 503, R"({"error":"down"})")}}
            << false << 503 << replayPath << 0
            << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s, kReplay + u" 503"_s};
        // This rule covers two requests, so the replay is also refused. The client stops there and
        // hands over the replay's 401 instead of refreshing again.
        QTest::newRow("replay refused again; no second refresh")
            << Scenario {false, {answerRule(types, 401, expired, "application/json", 2)}} << false << 401 << replayPath
            << 0 << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s, kReplay + u" 401"_s};
        // The refresh itself is refused with invalid_grant. The caller gets the refresh's 400 with
        // the token path, and one notification fires.
        QTest::newRow("expired; refresh token refused")
            << Scenario {true,
                         {answerRule(token, 400,
                                     R"({"error":"invalid_grant","error_description":"Invalid refresh token: r"})")}}
            << false << 400 << tokenPath << 1 << QStringList {kFirst + u" 401"_s, kRefresh + u" 400"_s};
        // A 401 on the refresh is not answered with another refresh: the sequence ends after two
        // requests and no notification fires.
        QTest::newRow("refresh itself answered expired; bounded")
            << Scenario {true, {answerRule(token, 401, expired)}} << false << 401 << tokenPath << 0
            << QStringList {kFirst + u" 401"_s, kRefresh + u" 401"_s};
        QTest::newRow("refresh answered invalid_token without description; bounded")
            << Scenario {true, {answerRule(token, 401, R"({"error":"invalid_token"})")}} << false << 401 << tokenPath
            << 0 << QStringList {kFirst + u" 401"_s, kRefresh + u" 401"_s};
        // A 200 refresh without access_token leads to no replay. The caller fails with no response
        // attached (status 0).
        QTest::newRow("refresh answer without access token")
            << Scenario {true, {answerRule(token, 200, R"({"refresh_token":"r2"})")}} << false << 0 << QString() << 0
            << QStringList {kFirst + u" 401"_s, kRefresh + u" 200"_s};
        // Recognised as an expired refresh token straight from the first answer: no refresh is
        // tried, and one notification fires.
        QTest::newRow("invalid_token about the refresh token")
            << Scenario {false,
                         {answerRule(types, 401,
                                     R"({"error":"invalid_token","error_description":"The refresh token is gone"})")}}
            << false << 401 << api << 1 << QStringList {kFirst + u" 401"_s};
        QTest::newRow("invalid_token, other description")
            << Scenario {false,
                         {answerRule(types, 401, R"({"error":"invalid_token","error_description":"Malformed"})")}}
            << false << 401 << api << 0 << QStringList {kFirst + u" 401"_s};
        QTest::newRow("phrases are case-sensitive")
            << Scenario {false,
                         {answerRule(types, 401,
                                     R"({"error":"invalid_token","error_description":"access token EXPIRED"})")}}
            << false << 401 << api << 0 << QStringList {kFirst + u" 401"_s};
        QTest::newRow("unauthorized")
            << Scenario {false, {answerRule(types, 401, R"({"error":"unauthorized","error_description":"No token"})")}}
            << false << 401 << api << 0 << QStringList {kFirst + u" 401"_s};
        // An HTML 401 carries no OAuth error, so it is reported as it came.
        QTest::newRow("401 HTML") << Scenario {false, {answerRule(types, 401, "<html>no</html>", "text/html")}} << false
                                  << 401 << api << 0 << QStringList {kFirst + u" 401"_s};
        QTest::newRow("400 invalid_grant about the refresh token")
            << Scenario {false,
                         {answerRule(types, 400,
                                     R"({"error":"invalid_grant","error_description":"Expired refresh token"})")}}
            << false << 400 << api << 1 << QStringList {kFirst + u" 400"_s};
        // No description with invalid_grant on 400 still counts as a refused refresh token: one
        // notification.
        QTest::newRow("400 invalid_grant without description")
            << Scenario {false, {answerRule(types, 400, R"({"error":"invalid_grant"})")}} << false << 400 << api << 1
            << QStringList {kFirst + u" 400"_s};
        QTest::newRow("400 invalid_grant, other description")
            << Scenario {false,
                         {answerRule(types, 400, R"({"error":"invalid_grant","error_description":"Bad credentials"})")}}
            << false << 400 << api << 0 << QStringList {kFirst + u" 400"_s};
        QTest::newRow("400 other code")
            << Scenario {false,
                         {answerRule(types, 400, R"({"error":"invalid_request","error_description":"refresh token"})")}}
            << false << 400 << api << 0 << QStringList {kFirst + u" 400"_s};
        // An invalid_token body on a 500 is ignored; only the 500 is reported.
        QTest::newRow("500 with an invalid_token body") << Scenario {false, {answerRule(types, 500, expired)}} << false
                                                        << 500 << api << 0 << QStringList {kFirst + u" 500"_s};
    }
    void decision()
    {
        QFETCH(Scenario, scenario);
        QFETCH(bool, expectSuccess);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedErrorPath);
        QFETCH(int, expectedNotifications);
        QFETCH(QStringList, expectedSequence);

        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl(), 400);
        // Kept to compare the stored token afterwards.
        const ZVTokenPtr stored = storeTokens(server.demoTokens());
        // Makes the service answer the first request with its own "Access token expired" 401.
        if (scenario.expireTokens)
            server->expireAllAccessTokens();
        for (const FailureRule &rule : std::as_const(scenario.rules))
            server->addFailure(rule);

        // Created before the request so notifications from the whole flow are counted.
        NotificationCount notifications;
        Calls calls;
        client.GET(u"types"_s, std::nullopt, calls.success(), calls.failure());
        ZV_WAIT_FOR_ONE_CALL(calls);

        QCOMPARE(sequence(server), expectedSequence);
        QCOMPARE(notifications.count, expectedNotifications);
        QCOMPARE(!calls.error, expectSuccess);
        const ZVTokenPtr now = ZVCredentialStorage::sharedCredentialStorage().token();
        QVERIFY(now);
        // Exactly the three-line sequences are first request, refresh and replay. E.g. "expired;
        // replay fails" has three lines, so the new token is checked even though the call failed.
        const bool replayed = expectedSequence.size() == 3;
        if (replayed) {
            // Refreshed: the new token is stored without expiry and signed the replay.
            QVERIFY(now->accessToken() != stored->accessToken());
            QCOMPARE(now->expiresAt(), std::nullopt);
            // The last recorded request is the replay, and it must carry the newly stored access
            // token.
            QCOMPARE(server->requests().constLast().headers.value(u"authorization"_s),
                     u"Bearer "_s + now->accessToken().value_or(QString()));
        } else {
            // No refresh came through: the stored token is left as it was.
            QCOMPARE(now->accessToken(), stored->accessToken());
            QCOMPARE(now->refreshToken(), stored->refreshToken());
        }
        if (expectSuccess) {
            QVERIFY(calls.object && calls.object->isArray());
            return;
        }
        // 0 means the error carries no response, as for the hang and for a refresh answer without
        // an access token.
        QCOMPARE(calls.status(), expectedStatus);
        if (expectedStatus != 0) {
            // The response attached to the error tells which request failed: "//oauth/token" for
            // the refresh, "/oauth/api/types" for the first request or the replay.
            const auto response
                = calls.error->userInfo().value(HTTPResponseSerializerResponseKey).value<HTTPURLResponse>();
            QCOMPARE(response.url().path(), expectedErrorPath);
        }
    }

    void refusedRefreshTokenLogsInOrder()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        const auto tokens = server.demoTokens();
        // A valid but expired access token paired with a refresh token the service does not know,
        // so the refresh is refused.
        storeToken(tokens.accessToken, u"no-such-refresh-token"_s);
        server->expireAllAccessTokens();

        LogCapture logs;
        NotificationCount notifications;
        Calls calls;
        client.GET(u"types"_s, std::nullopt, calls.success(), calls.failure());
        ZV_WAIT_FOR_ONE_CALL(calls);

        // The six network-log lines expected, in this order, from start to the invalid_grant
        // verdict.
        const QStringList prefixes {u"NetworkManager: Start GET: types"_s,
                                    u"NetworkManager: Error while doing GET on 'types'. Error details: "_s,
                                    u"NetworkManager: got invalid_token. Try to refresh..."_s,
                                    u"Error refresh token: "_s,
                                    u"NetworkManager: Error while doing token refresh: "_s,
                                    u"NetworkManager: got invalid_grant"_s};
        QCOMPARE(logs.networkStartingWith(prefixes), prefixes);
        // Together with the prefix check, no further network lines may appear.
        QCOMPARE(logs.network().size(), prefixes.size());
        // The fifth line carries the same full description the caller receives, i.e. the refresh's
        // error.
        QCOMPARE(logs.network().at(4),
                 u"NetworkManager: Error while doing token refresh: "_s + calls.error->fullDescription());
        QCOMPARE(notifications.count, 1);
        QCOMPARE(calls.status(), 400); // the refresh's error, not the first 401
        const ZVTokenPtr now = ZVCredentialStorage::sharedCredentialStorage().token();
        // The refused refresh leaves both stored tokens as they were.
        QCOMPARE(now->accessToken(), tokens.accessToken);
        QCOMPARE(now->refreshToken(), u"no-such-refresh-token"_s);
    }

    void replayRepeatsTheRequest_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("GET with query") << u"GET"_s;
        QTest::newRow("POST with activity body") << u"POST"_s;
    }
    void replayRepeatsTheRequest()
    {
        QFETCH(QString, method);

        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        const auto tokens = server.demoTokens();
        // Fetched with the still valid token before expiry, so the POST refers to an existing
        // type.
        const QString typeId = firstTypeId(server, tokens.accessToken);
        storeTokens(tokens);
        server->expireAllAccessTokens();
        // Drops the firstTypeId request, so only first attempt, refresh and replay remain: three
        // requests.
        server->clearRequests();

        Calls calls;
        if (method == u"GET"_s) {
            client.GET(u"activities"_s,
                       QVariantMap {{u"since"_s, 5}, {u"q"_s, u"a b&c=d#e+f%g"_s}, {u"who"_s, u"zoë@example.org"_s}},
                       calls.success(), calls.failure());
        } else {
            auto activity = std::make_shared<Activity>();
            activity->setGuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            activity->setTypeId(typeId);
            activity->setComment(u"replayed & kept"_s);
            activity->setState(ActivityStateRunning);
            // A fixed start keeps the body the same between the first request and the replay.
            activity->setStart(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
            client.POST(u"activities"_s, activity->dict().toVariantMap(), calls.success(), calls.failure());
        }
        ZV_WAIT_FOR_ONE_CALL(calls);
        QVERIFY2(!calls.error, qPrintable(calls.describe()));

        const QList<RecordedRequest> requests = server->requests();
        QCOMPARE(requests.size(), 3);
        const RecordedRequest &first = requests[0];
        // requests[1] is the refresh in between.
        const RecordedRequest &replay = requests[2];
        QCOMPARE(first.status, 401);
        QCOMPARE(replay.method, method);
        QCOMPARE(replay.path, u"/oauth/api/activities"_s);
        // Only the authorization header may differ between the first request and the replay:
        // query, JSON body and content type are repeated.
        QCOMPARE(replay.query, first.query);
        QCOMPARE(QJsonDocument::fromJson(replay.body).object(), QJsonDocument::fromJson(first.body).object());
        QCOMPARE(replay.headers.value(u"content-type"_s), first.headers.value(u"content-type"_s));
        QVERIFY(replay.headers.value(u"authorization"_s) != first.headers.value(u"authorization"_s));
        // The replay is signed with the token the client holds after the refresh.
        QCOMPARE(replay.headers.value(u"authorization"_s), u"Bearer "_s + client.accessToken().value_or(QString()));
    }

    // Requests refused while a refresh is in flight wait for it: one refresh,
    // and each request replayed once with its result.
    void concurrentExpiredRequestsShareOneRefresh()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        storeTokens(server.demoTokens());
        server->expireAllAccessTokens();

        // All three requests are sent before any answer arrives, so all three meet the expired
        // token.
        Calls calls[3];
        client.GET(u"types"_s, std::nullopt, calls[0].success(), calls[0].failure());
        client.GET(u"activities"_s, std::nullopt, calls[1].success(), calls[1].failure());
        client.GET(u"types"_s, std::nullopt, calls[2].success(), calls[2].failure());
        for (Calls &call : calls) {
            ZV_WAIT_FOR_ONE_CALL(call);
            QVERIFY2(!call.error, qPrintable(call.describe()));
        }
        const QStringList lines = sequence(server);
        QCOMPARE(lines.count(kRefresh + u" 200"_s), 1);
        QCOMPARE(lines.count(kReplay + u" 200"_s), 2);
        QCOMPARE(lines.count(u"GET /oauth/api/activities 200"_s), 1);
        // 7 = three first attempts refused with 401, one refresh, and three replays (two to types,
        // one to activities).
        QCOMPARE(lines.size(), 7);
    }

    // A sign-in has a lifetime: what of it is still on its way when Logout or
    // another sign-in ends it is dropped when it answers. Its caller gets a
    // plain failure; nothing is stored, refreshed or replayed afterwards.
    void endedSignInsAnswersAreDropped_data()
    {
        // The service delays this path's answer, so Logout happens while it is still on its way.
        QTest::addColumn<QString>("held"); // the path whose answer the service holds
        QTest::addColumn<bool>("otherSignIn"); // after the Logout, another account signs in
        QTest::addColumn<int>("refreshes");
        QTest::newRow("Logout during the refresh") << u"oauth/token"_s << false << 1;
        QTest::newRow("another account signs in during the refresh") << u"oauth/token"_s << true << 1;
        // Here the old sign-in's own 401 arrives late: no refresh is ever sent.
        QTest::newRow("401 of the old sign-in after another sign-in") << u"types"_s << true << 0;
    }
    void endedSignInsAnswersAreDropped()
    {
        QFETCH(QString, held);
        QFETCH(bool, otherSignIn);
        QFETCH(int, refreshes);

        TestService server;
        QString error;
        QVERIFY2(server->addUser(DemoData::secondEmail, DemoData::secondPassword, &error), qPrintable(error));
        ZVClient::setBaseURLForTesting(server.baseUrl());
        storeTokens(server.demoTokens());
        server->expireAllAccessTokens();
        // Holds the answer back by 800 ms, long enough for Logout and a new sign-in to complete
        // first.
        FailureRule hold = failureRule(FailureRule::Kind::Delay, held);
        hold.delayMs = 800;
        server->addFailure(hold);
        // True once the service has recorded a request to the held path, i.e. that request is
        // under way.
        const auto reached = [&server, held] {
            for (const RecordedRequest &request : server->requests())
                if (request.path.endsWith(held))
                    return true;
            return false;
        };

        Calls calls;
        client.GET(u"types"_s, std::nullopt, calls.success(), calls.failure());
        QTRY_VERIFY(reached());
        client.logout();
        std::optional<QString> second;
        if (otherSignIn) {
            // The second account's tokens are stored as the new sign-in, replacing what Logout
            // cleared.
            client.getTokenForUsername(DemoData::secondEmail, DemoData::secondPassword,
                                       [&](const std::optional<QJsonObject> &answer, const std::optional<Error> &) {
                                           second = answer ? answer->value(u"access_token"_s).toString() : QString();
                                           storeToken(second, answer->value(u"refresh_token"_s).toString());
                                       });
            QTRY_VERIFY(second);
        }
        ZV_WAIT_FOR_ONE_CALL(calls);
        QVERIFY(calls.error);
        // The caller gets the client's own SignedOut error, not the late service answer.
        QCOMPARE(calls.error->domain(), ZVClient::ErrorDomain);
        QCOMPARE(calls.error->code(), qint64(ZVClient::SignedOut));
        QTest::qWait(300); // past the held answer: nothing more may go out

        const QStringList lines = sequence(server);
        // filter matches substrings, so this counts every recorded types request whatever its
        // status: exactly one means it was never replayed.
        QCOMPARE(lines.filter(u"GET /oauth/api/types"_s).size(), 1); // never replayed
        QCOMPARE(lines.filter(kRefresh).size(), refreshes);
        const ZVTokenPtr now = ZVCredentialStorage::sharedCredentialStorage().token();
        if (otherSignIn) {
            QVERIFY(now);
            QCOMPARE(now->accessToken(), second);
        } else {
            // After Logout with no new sign-in, nothing is stored, so the late answer stored
            // nothing either.
            QCOMPARE(now, nullptr);
        }
    }

    // Two requests refused while the refresh still waits for the stored token
    // (a locked keyring's prompt): one refresh, and each caller hears once.
    void refusalsWhileTheTokenReadWaitShareOneRefresh()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        // A keychain backend whose reads can be held, standing for a locked keyring's prompt.
        const auto keyring = std::make_shared<GatedKeychainBackend>();
        Keychain::setBackendForTesting(keyring);
        storeTokens(server.demoTokens());
        server->expireAllAccessTokens();
        // Holds the types answers back by 300 ms, so both requests are sent and signed before
        // either refusal returns.
        FailureRule slow = failureRule(FailureRule::Kind::Delay, u"types"_s, 200, {}, "application/json", 2);
        slow.delayMs = 300;
        server->addFailure(slow);

        Calls calls[2];
        for (Calls &call : calls)
            client.GET(u"types"_s, std::nullopt, call.success(), call.failure());
        QTRY_COMPARE(keyring->calls().count(u"read"_s), 2); // both signed and sent
        // Only reads after this point are held. The next one is the refresh's read of the stored
        // token.
        keyring->hold(u"read"_s); // the refresh's read of the stored token
        QTRY_VERIFY(keyring->isHolding());
        // Both refusals must arrive while the refresh is still stuck on the held read.
        QTRY_COMPARE(sequence(server).filter(u" 401"_s).size(), 2);
        // Gives the client time to register the second refusal before the read is released.
        QTest::qWait(50);
        keyring->release();
        for (Calls &call : calls) {
            ZV_WAIT_FOR_ONE_CALL(call);
            QVERIFY2(!call.error, qPrintable(call.describe()));
        }
        const QStringList lines = sequence(server);
        QCOMPARE(lines.count(kRefresh + u" 200"_s), 1);
        QCOMPARE(lines.count(kReplay + u" 200"_s), 2);
        // Restores the default keychain backend for later tests.
        Keychain::setBackendForTesting(nullptr);
    }

    // A service may leave out the refresh token it keeps: the stored one
    // stays, and the next refresh sends it again.
    void refreshWithoutRefreshTokenKeepsTheOldOne()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        const auto tokens = server.demoTokens();
        storeTokens(tokens);
        server->expireAllAccessTokens();
        // A refresh answer holding only an access token and no refresh_token.
        const QJsonObject onlyAccess {{u"access_token"_s, server.demoTokens().accessToken}};
        server->addFailure(answerRule(u"oauth/token"_s, 200, QJsonDocument(onlyAccess).toJson()));

        Calls first;
        client.GET(u"types"_s, std::nullopt, first.success(), first.failure());
        ZV_WAIT_FOR_ONE_CALL(first);
        QVERIFY2(!first.error, qPrintable(first.describe()));
        // The stored refresh token is kept when the answer leaves it out.
        QCOMPARE(ZVCredentialStorage::sharedCredentialStorage().token()->refreshToken(), tokens.refreshToken);

        server->expireAllAccessTokens();
        server->clearRequests();
        Calls second;
        client.GET(u"types"_s, std::nullopt, second.success(), second.failure());
        ZV_WAIT_FOR_ONE_CALL(second);
        QVERIFY2(!second.error, qPrintable(second.describe()));
        // In the second round, request 1 is the refresh. It sends the kept refresh token again,
        // percent-escaped, in the query.
        QCOMPARE(server->requests().value(1).query,
                 u"grant_type=refresh_token&refresh_token="_s
                     + HTTPRequestSerializer::percentEscapedQueryValue(tokens.refreshToken));
    }

    // The expected queries show the escaping: '+' becomes %2B, '&' %26, '#' %23, '=' %3D, space
    // %20, '%' %25, 'é' %C3%A9 and 'ë' %C3%AB. '@' and '.' stay as they are.
    void passwordGrant_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("addUser");
        QTest::addColumn<bool>("expectSuccess");
        QTest::addColumn<QString>("expectedQuery");

        QTest::newRow("demo account") << TimeLoggingService::demoEmail << TimeLoggingService::demoPassword << false
                                      << true << u"grant_type=password&username=demo@zorvel.test&password=demo"_s;
        QTest::newRow("awkward password") << u"first.last+tag@example.org"_s << u"p&ss#w=rd +%é"_s << true << true
                                          << u"grant_type=password&username=first.last%2Btag@example.org"
                                             u"&password=p%26ss%23w%3Drd%20%2B%25%C3%A9"_s;
        QTest::newRow("non-ASCII user name") << u"zoë@example.org"_s << u"geheim"_s << true << true
                                             << u"grant_type=password&username=zo%C3%AB@example.org&password=geheim"_s;
        // The demo account with a wrong password: the service answers 400.
        QTest::newRow("wrong password") << TimeLoggingService::demoEmail << u"demo&x"_s << false << false
                                        << u"grant_type=password&username=demo@zorvel.test&password=demo%26x"_s;
    }
    void passwordGrant()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, addUser);
        QFETCH(bool, expectSuccess);
        QFETCH(QString, expectedQuery);

        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        if (addUser) {
            QString why;
            QVERIFY2(server->addUser(username, password, &why), qPrintable(why));
        }

        LogCapture logs;
        int count = 0;
        std::optional<QJsonObject> response;
        std::optional<Error> error;
        client.getTokenForUsername(username, password,
                                   [&](const std::optional<QJsonObject> &r, const std::optional<Error> &e) {
                                       ++count;
                                       response = r;
                                       error = e;
                                   });
        QTRY_COMPARE(count, 1);
        QTest::qWait(30);
        QCOMPARE(count, 1);
        QCOMPARE(!error, expectSuccess);
        QCOMPARE(response.has_value(), expectSuccess);

        // The password grant goes as a GET with the credentials in the query and an empty body.
        const RecordedRequest request = server->requests().value(0);
        QCOMPARE(request.method, u"GET"_s);
        QCOMPARE(request.path, u"/oauth/token"_s);
        QCOMPARE(request.query, expectedQuery);
        // The same fixed Basic authorization header is expected for every row.
        QCOMPARE(request.headers.value(u"authorization"_s), u"Basic YW5kcm9pZENsaWVudDp3b21iYXQ="_s);
        QCOMPARE(request.body, QByteArray());
        QVERIFY(client.accessToken() == std::nullopt); // the grant stores nothing itself
        if (expectSuccess) {
            QVERIFY(!response->value(u"access_token"_s).toString().isEmpty());
            QVERIFY(!response->value(u"refresh_token"_s).toString().isEmpty());
            // On success the network log starts with the grant's JSON answer.
            QVERIFY(logs.network().value(0).startsWith(u"Get token successfully: {"_s));
        } else {
            QCOMPARE(error->localizedDescription(), u"Request failed: bad request (400)"_s);
            QCOMPARE(logs.network(), QStringList {u"Error get token: "_s + error->fullDescription()});
        }
    }

    // With access tokens that live two seconds, a read after expiry succeeds
    // without the caller seeing anything of the refresh.
    void readAfterExpiryRecoversSilently()
    {
        ServiceOptions options = TestService::defaultOptions();
        // Access tokens issued by this service expire two seconds after issue.
        options.tokenLifetimeSeconds = 2;
        TestService server(options);
        ZVClient::setBaseURLForTesting(server.baseUrl());

        std::optional<QJsonObject> answer;
        client.getTokenForUsername(
            TimeLoggingService::demoEmail, TimeLoggingService::demoPassword,
            [&](const std::optional<QJsonObject> &r, const std::optional<Error> &) { answer = r ? r : QJsonObject(); });
        QTRY_VERIFY(answer);
        storeToken(answer->value(u"access_token"_s).toString(), answer->value(u"refresh_token"_s).toString());
        // 2300 ms is past the two-second lifetime, so the stored access token has expired by the
        // time the read goes out.
        QTest::qWait(2300);
        server->clearRequests();

        int count = 0;
        std::optional<QList<ActivityPtr>> activities;
        std::optional<Error> error;
        client.getActivitiesWithHandler([&](const std::optional<QList<ActivityPtr>> &a, const std::optional<Error> &e) {
            ++count;
            activities = a;
            error = e;
        });
        QTRY_COMPARE(count, 1);
        QVERIFY2(!error, qPrintable(error ? error->fullDescription() : QString()));
        QVERIFY(activities && !activities->isEmpty());
        // The handler saw only the final list. On the wire, the first read was refused, refreshed,
        // and replayed.
        QCOMPARE(sequence(server),
                 (QStringList {u"GET /oauth/api/activities 401"_s, kRefresh + u" 200"_s,
                               u"GET /oauth/api/activities 200"_s}));
    }
};

QTEST_GUILESS_MAIN(tst_ZVClientRecovery)
#include "tst_zvclientrecovery.moc"
