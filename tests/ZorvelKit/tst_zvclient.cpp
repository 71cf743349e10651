// The client's sign-in state, its signed GET/POST/PUT wrappers and its decoder
// of failed answers, against the in-process service.
#include "tst_zvclient_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>

using namespace Qt::StringLiterals;
using namespace ClientFixture;

namespace {

struct Answer
{
    // -1 adds no rule; -2 points the client at a port where nothing listens; other values become a
    // FailureRule on "types".
    int kind = -1; // -1: none (the service answers itself), -2: closed port, else FailureRule::Kind
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

} // namespace

Q_DECLARE_METATYPE(Answer)

class tst_ZVClient : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    // The client is shared by every test, so cleanup() must undo each test's sign-in and base URL.
    ZVClient &client = ZVClient::sharedInstance();

private slots:
    void initTestCase()
    {
        useApplicationName("tst_zvclient");
        QVERIFY(m_environment.isValid());
    }
    void cleanup()
    {
        // Signing out and clearing the base URL keep one test's token and service from reaching
        // the next.
        client.logout();
        ZVClient::setBaseURLForTesting(QString());
    }

    void signInStateFollowsStorage()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        QVERIFY(!client.isLoggedIn());
        QCOMPARE(client.accessToken(), std::nullopt);

        // Any stored token counts, even one the service would refuse.
        storeToken(u"refused"_s, std::nullopt);
        QVERIFY(client.isLoggedIn());
        QCOMPARE(client.accessToken(), u"refused"_s);

        client.logout();
        QVERIFY(!client.isLoggedIn());
        QCOMPARE(client.accessToken(), std::nullopt);

        // Signed out, requests still go out, without a made-up bearer, and the
        // service's "unauthorized" fails the call.
        Calls calls;
        client.GET(u"types"_s, std::nullopt, calls.success(), calls.failure());
        ZV_WAIT_FOR_ONE_CALL(calls);
        // The signed-out request must carry no authorization header at all, not an empty bearer.
        QVERIFY(!server->requests().value(0).headers.contains(u"authorization"_s));
        // status() reads the code from the response kept in the error, so 401 shows the service's
        // refusal reached the failure handler.
        QCOMPARE(calls.status(), 401);
    }

    void bearerIsReadAtEachSending()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        const auto first = server.demoTokens();
        const auto second = server.demoTokens();

        Calls one, two;
        // Both GETs start before either is awaited, and the stored token changes between them.
        // Each one must therefore carry the token stored when it was called, not the one stored
        // when it completes.
        storeTokens(first);
        client.GET(u"types"_s, std::nullopt, one.success(), one.failure());
        storeTokens(second);
        client.GET(u"activities"_s, std::nullopt, two.success(), two.failure());
        ZV_WAIT_FOR_ONE_CALL(one);
        ZV_WAIT_FOR_ONE_CALL(two);
        QVERIFY2(!one.error && !two.error, qPrintable(one.describe() + two.describe()));

        QMap<QString, QString> bearerByPath;
        // Keying by path makes the check independent of the order in which the service records the
        // two requests.
        for (const RecordedRequest &request : server->requests())
            bearerByPath.insert(request.path, request.headers.value(u"authorization"_s));
        QCOMPARE(bearerByPath.value(u"/oauth/api/types"_s), u"Bearer "_s + first.accessToken);
        QCOMPARE(bearerByPath.value(u"/oauth/api/activities"_s), u"Bearer "_s + second.accessToken);
    }

    void wrappers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedQuery");
        QTest::addColumn<QByteArray>("expectedContentType");

        // GET carries the parameters in the query in key order, with '&' in a value escaped as
        // %26. POST and PUT send no query and carry the same parameters as a UTF-8 JSON body.
        QTest::newRow("GET") << u"GET"_s << u"types"_s << u"since=10&tag=a%26b"_s << QByteArray();
        QTest::newRow("POST") << u"POST"_s << u"activities"_s << QString()
                              << QByteArray("application/json; charset=utf-8");
        QTest::newRow("PUT") << u"PUT"_s << u"activities/A-1"_s << QString()
                             << QByteArray("application/json; charset=utf-8");
    }
    void wrappers()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, expectedQuery);
        QFETCH(QByteArray, expectedContentType);

        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        storeTokens(server.demoTokens());
        // The answer is the hook's, so every method meets the same well-formed reply.
        FailureRule ok;
        ok.path = path;
        ok.status = 200;
        ok.body = R"({"ok":true})";
        server->addFailure(ok);

        const QVariantMap parameters {{u"since"_s, 10}, {u"tag"_s, u"a&b"_s}};
        LogCapture logs;
        Calls calls;
        if (method == u"GET"_s)
            client.GET(path, parameters, calls.success(), calls.failure());
        else if (method == u"POST"_s)
            client.POST(path, parameters, calls.success(), calls.failure());
        else
            client.PUT(path, parameters, calls.success(), calls.failure());
        ZV_WAIT_FOR_ONE_CALL(calls);
        QVERIFY2(!calls.error, qPrintable(calls.describe()));
        QCOMPARE(calls.object, QJsonValue(QJsonObject {{u"ok"_s, true}}));

        const RecordedRequest request = server->requests().value(0);
        QCOMPARE(request.method, method);
        // The client puts every wrapper path under /oauth/api/.
        QCOMPARE(request.path, u"/oauth/api/"_s + path);
        QCOMPARE(request.query, expectedQuery);
        QCOMPARE(request.headers.value(u"content-type"_s).toLatin1(), expectedContentType);
        // Only POST and PUT have a body to compare with the parameters.
        if (method != u"GET"_s)
            QCOMPARE(QJsonDocument::fromJson(request.body).object().toVariantMap(), parameters);
        // A successful call writes exactly two network lines, a start line and a success line, in
        // that order.
        QCOMPARE(logs.network(),
                 (QStringList {u"NetworkManager: Start %1: %2"_s.arg(method, path),
                               u"NetworkManager: Did %1 well: %2"_s.arg(method, path)}));
    }

    void failedAnswers_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("expectedDescription"); // empty: the network stack's own text
        QTest::addColumn<int>("expectedStatus"); // 0: the error carries no response
        QTest::addColumn<QJsonValue>("expectedBody"); // undefined: no decoded body kept
        QTest::addColumn<bool>("expectSerializingLog");

        // Builds an Answer that the service sends as written, with the given status, content type
        // and body.
        const auto answer = [](int status, const char *contentType, const char *body) {
            return Answer {int(FailureRule::Kind::Answer), status, contentType, body};
        };
        // HTML cannot be decoded as JSON, so no body is kept and the serializing line is expected,
        // while the description still names the status.
        QTest::newRow("500 HTML") << answer(500, "text/html", "<html><body>boom</body></html>")
                                  << u"Request failed: internal server error (500)"_s << 500
                                  << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("400 JSON") << answer(400, "application/json", R"({"error":"bad","error_description":"no"})")
                                  << u"Request failed: bad request (400)"_s << 400
                                  << QJsonValue(QJsonObject {{u"error"_s, u"bad"_s}, {u"error_description"_s, u"no"_s}})
                                  << false;
        QTest::newRow("404 bare JSON string")
            << answer(404, "text/json", R"("gone")") << u"Request failed: not found (404)"_s << 404
            << QJsonValue(u"gone"_s) << false;
        // A 2xx status with a non-JSON type fails on the content type; the check below expects the
        // UnacceptableContentType code.
        QTest::newRow("200 HTML") << answer(200, "text/html", "<p>hi</p>")
                                  << u"Request failed: unacceptable content-type: text/html"_s << 200
                                  << QJsonValue(QJsonValue::Undefined) << true;
        // A JSON type with a broken body leaves no response in the error, so status() gives 0 and
        // only some non-empty text is required.
        QTest::newRow("200 not JSON") << answer(200, "application/json", "{oops") << QString() << 0
                                      << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("closed port") << Answer {-2, 0, {}, {}} << QString() << 0 << QJsonValue(QJsonValue::Undefined)
                                     << false;
        QTest::newRow("never answers") << Answer {int(FailureRule::Kind::Hang), 0, {}, {}}
                                       << u"The request timed out."_s << 0 << QJsonValue(QJsonValue::Undefined)
                                       << false;
    }
    void failedAnswers()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, expectedDescription);
        QFETCH(int, expectedStatus);
        QFETCH(QJsonValue, expectedBody);
        QFETCH(bool, expectSerializingLog);

        TestService server;
        QString base = server.baseUrl();
        if (answer.kind == -2) {
            // Listening on port 0 takes a free port. The probe closes when this block ends, so the
            // client then meets a port with no listener.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            base = u"http://127.0.0.1:%1/"_s.arg(probe.serverPort());
        } else {
            FailureRule rule;
            rule.kind = FailureRule::Kind(answer.kind);
            rule.path = u"types"_s;
            rule.status = answer.status;
            rule.contentType = answer.contentType;
            rule.body = answer.body;
            server->addFailure(rule);
        }
        // The closed-port row uses the probe's URL, and every other row uses the service's own.
        ZVClient::setBaseURLForTesting(base, 400);
        storeTokens(server.demoTokens());

        LogCapture logs;
        Calls calls;
        client.GET(u"types"_s, std::nullopt, calls.success(), calls.failure());
        ZV_WAIT_FOR_ONE_CALL(calls);
        QVERIFY(calls.error);
        // An empty expected description skips the exact text, but the next check still requires
        // some description.
        if (!expectedDescription.isEmpty())
            QCOMPARE(calls.error->localizedDescription(), expectedDescription);
        QVERIFY(!calls.error->localizedDescription().isEmpty());
        QCOMPARE(calls.status(), expectedStatus);
        // An undefined expected body means the error must not hold the decoded-data key at all.
        if (expectedBody.isUndefined())
            QVERIFY(!calls.error->userInfo().contains(JSONResponseSerializerWithDataKey));
        else
            QCOMPARE(calls.error->userInfo().value(JSONResponseSerializerWithDataKey).toJsonValue(), expectedBody);
        // Rows with status 0 carry no HTTP response, so they skip the domain and code checks.
        if (expectedStatus != 0) {
            // Keeping the body changes the information only, not what the error is.
            QCOMPARE(calls.error->domain(), HTTPResponseSerializerErrorDomain);
            // The code depends on the status class: 200 / 100 is 2, giving
            // UnacceptableContentType, while 404 / 100 is 4, giving UnacceptableStatusCode.
            QCOMPARE(calls.error->code(),
                     expectedStatus / 100 == 2 ? qint64(HTTPJSONResponseSerializer::UnacceptableContentType)
                                               : qint64(HTTPJSONResponseSerializer::UnacceptableStatusCode));
        }
        QCOMPARE(logs.network().contains(u"Error serializing response to JSON"_s), expectSerializingLog);
        // The failure line is always the last network line and embeds the error's full
        // description.
        QCOMPARE(logs.network().last(),
                 u"NetworkManager: Error while doing GET on 'types'. Error details: %1"_s.arg(
                     calls.error->fullDescription()));
    }

    void emptyAnswerSucceedsWithNothing()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        storeTokens(server.demoTokens());
        // A 204 with no content type must reach the success handler with no value, not fail
        // decoding.
        FailureRule noContent;
        noContent.path = u"types"_s;
        noContent.status = 204;
        noContent.contentType = QByteArray();
        server->addFailure(noContent);

        Calls calls;
        client.GET(u"types"_s, std::nullopt, calls.success(), calls.failure());
        ZV_WAIT_FOR_ONE_CALL(calls);
        QVERIFY2(!calls.error, qPrintable(calls.describe()));
        QCOMPARE(calls.object, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(tst_ZVClient)
#include "tst_zvclient.moc"
