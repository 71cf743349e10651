// The HTTP layer on the wire, against the in-process service: what a task
// sends and exposes, and how answers that never come end.
#include "Platform/HTTP/HTTPJSONRequestSerializer.h"
#include "Platform/HTTP/HTTPJSONResponseSerializer.h"
#include "Platform/HTTP/HTTPSessionManager.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Everything the handlers of one request saw.
struct Outcome
{
    int calls = 0;
    // Counts handler invocations. Each test waits for exactly one, and cancelCallsFailureOnce then
    // checks that no second call follows.
    bool onGUIThread = true;
    // The task handed to the last handler. It is kept so the test can inspect the sent request and
    // the response after the manager is gone.
    std::shared_ptr<HTTPTask> task;
    std::optional<QJsonValue> object;
    std::optional<Error> error;

    // Both handlers capture this, so the Outcome must outlive the request. Each test keeps it on
    // the stack until QTRY_COMPARE has seen the call.
    HTTPSessionManager::SuccessHandler success()
    {
        return [this](const std::shared_ptr<HTTPTask> &t, const std::optional<QJsonValue> &o) {
            record(t);
            object = o;
        };
    }
    HTTPSessionManager::FailureHandler failure()
    {
        return [this](const std::shared_ptr<HTTPTask> &t, const Error &e) {
            record(t);
            error = e;
        };
    }
    // Shared by both handlers, so a success and a failure are counted and thread-checked the same
    // way. onGUIThread is ANDed, so one call off the application thread leaves it false.
    void record(const std::shared_ptr<HTTPTask> &t)
    {
        ++calls;
        task = t;
        onGUIThread = onGUIThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

// Builds a manager rooted at the service's oauth/api path whose JSON serializer sends the bearer
// token. A timeout of 0 or less leaves the serializer's own interval untouched.
std::unique_ptr<HTTPSessionManager> apiManager(TestService &server, const QString &accessToken, int timeoutMs = 0)
{
    auto manager = std::make_unique<HTTPSessionManager>(QUrl(server.baseUrl() + u"oauth/api"_s));
    auto serializer = std::make_shared<HTTPJSONRequestSerializer>();
    serializer->setAuthorizationHeaderFieldWithBearerToken(accessToken);
    if (timeoutMs > 0)
        serializer->setTimeoutInterval(timeoutMs);
    manager->setRequestSerializer(serializer);
    return manager;
}

// Reads the types list through TestHttp rather than the layer under test. An empty array makes
// at(0) undefined, so the result is an empty string, which the caller rejects.
QString firstTypeId(TestService &server, const QString &accessToken)
{
    TestHttp http(server.baseUrl());
    const TestHttpReply reply = http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(accessToken)});
    return reply.array().at(0).toObject().value(u"id"_s).toString();
}

// Listening on port 0 lets the OS pick a free port. The probe closes on return, so connecting to
// that port afterwards should be refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

} // namespace

class tst_HTTP : public QObject
{
    Q_OBJECT

private slots:
    void sendsAndExposesRequest()
    {
        TestService server;
        const auto tokens = server.demoTokens();
        const QString typeId = firstTypeId(server, tokens.accessToken);
        QVERIFY(!typeId.isEmpty());
        // Drops the GET made by firstTypeId from the log, since the checks below expect exactly
        // one request.
        server->clearRequests();
        Outcome outcome;
        {
            // The manager is gone long before the answer: the task carries on alone.
            auto manager = apiManager(server, tokens.accessToken);
            // The comment "a&b" checks that an ampersand reaches the JSON body unescaped; start is
            // sent as a number and intervals as an empty list.
            manager->POST(u"activities"_s,
                          QVariantMap {{u"id"_s, u"6C5B2F1E-0000-4000-8000-000000000001"_s},
                                       {u"typeId"_s, typeId},
                                       {u"comment"_s, u"a&b"_s},
                                       {u"status"_s, u"running"_s},
                                       {u"start"_s, 100},
                                       {u"intervals"_s, QVariantList {}}},
                          outcome.success(), outcome.failure());
        }
        // Spins the event loop until the handler runs, which must happen although the manager's
        // scope has already ended.
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.onGUIThread);
        QVERIFY2(!outcome.error, qPrintable(outcome.error ? outcome.error->fullDescription() : QString()));

        const HTTPRequest &sent = outcome.task->currentRequest();
        QCOMPARE(sent.HTTPMethod(), u"POST"_s);
        QCOMPARE(sent.url().toString(), server.baseUrl() + u"oauth/api/activities"_s);
        QCOMPARE(sent.valueForHTTPHeaderField(u"Authorization"_s), u"Bearer "_s + tokens.accessToken);
        QVERIFY(outcome.task->response());
        // Any 2xx status passes; the exact success code of the service is not pinned.
        QVERIFY(outcome.task->response()->statusCode() / 100 == 2);
        QCOMPARE(outcome.task->state(), HTTPTask::State::Completed);

        // The service's own record of the same request. Header names arrive lowercased there, and
        // the body must match byte for byte what the task reports it sent.
        const auto requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, u"POST"_s);
        QCOMPARE(requests[0].path, u"/oauth/api/activities"_s);
        QCOMPARE(requests[0].headers.value(u"authorization"_s), u"Bearer "_s + tokens.accessToken);
        QCOMPARE(requests[0].headers.value(u"content-type"_s), u"application/json; charset=utf-8"_s);
        QCOMPARE(requests[0].body, sent.HTTPBody());
        QCOMPARE(QJsonDocument::fromJson(requests[0].body).object().value(u"comment"_s).toString(), u"a&b"_s);
    }

    void queryGoesOutEscaped()
    {
        TestService server;
        Outcome outcome;
        // The manager is a temporary destroyed at the end of this statement; the request must
        // still complete.
        apiManager(server, server.demoTokens().accessToken)
            ->GET(u"types"_s, QVariantMap {{u"q"_s, u"a b&c#d+e%f"_s}, {u"who"_s, u"x.y@z.org"_s}}, outcome.success(),
                  outcome.failure());
        QTRY_COMPARE(outcome.calls, 1);
        // Space becomes %20, and &, #, + and % are escaped because they would split or alter the
        // query. The dots and @ of the e-mail stay as given.
        QCOMPARE(server->requests().value(0).query, u"q=a%20b%26c%23d%2Be%25f&who=x.y@z.org"_s);
        QVERIFY(outcome.object && outcome.object->isArray());
    }

    void errorAnswerKeepsStatusAndBody()
    {
        // The network stack flags every non-2xx answer as an error; the layer
        // must still see the status and the body.
        TestService server;
        Outcome outcome;
        // The made-up token makes the service answer 401; std::nullopt sends no parameters.
        apiManager(server, u"not-a-token"_s)->GET(u"types"_s, std::nullopt, outcome.success(), outcome.failure());
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->localizedDescription(), u"Request failed: unauthorized (401)"_s);
        QCOMPARE(outcome.task->response()->statusCode(), 401);
        // responseData still holds the error answer's body, here the service's JSON error object.
        QCOMPARE(QJsonDocument::fromJson(outcome.task->responseData()).object().value(u"error"_s).toString(),
                 u"invalid_token"_s);
    }

    void noAnswer_data()
    {
        // Values 0 and above are FailureRule::Kind cast to int; -1 sends the request to a port
        // nobody listens on.
        QTest::addColumn<int>("kind"); // -1: closed port
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("closed port") << -1 << int(QNetworkReply::ConnectionRefusedError);
        QTest::newRow("connection closed")
            << int(FailureRule::Kind::Close) << int(QNetworkReply::RemoteHostClosedError);
        QTest::newRow("closed mid-body") << int(FailureRule::Kind::CloseMidBody)
                                         << int(QNetworkReply::RemoteHostClosedError);
        // The hang only ends through the 300 ms timeout set in noAnswer, so it surfaces as
        // TimeoutError.
        QTest::newRow("never answers") << int(FailureRule::Kind::Hang) << int(QNetworkReply::TimeoutError);
    }
    void noAnswer()
    {
        QFETCH(int, kind);
        QFETCH(int, expectedCode);

        TestService server;
        QString base = server.baseUrl();
        if (kind < 0) {
            base = u"http://127.0.0.1:%1/"_s.arg(closedPort());
        } else {
            FailureRule rule;
            rule.kind = FailureRule::Kind(kind);
            rule.path = u"types"_s;
            rule.status = 200;
            rule.count = 10; // the network stack may try a dropped request once more
            server->addFailure(rule);
        }
        auto manager = std::make_unique<HTTPSessionManager>(QUrl(base + u"oauth/api"_s));
        // A short timeout keeps the hang row quick. The 10 s wait below leaves room for the stack
        // retrying a dropped connection.
        manager->requestSerializer()->setTimeoutInterval(300);
        Outcome outcome;
        manager->GET(u"types"_s, std::nullopt, outcome.success(), outcome.failure());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 10000);
        QVERIFY(outcome.error);
        // Transport failures use the network domain with the QNetworkReply error as code, not the
        // response serializer's domain.
        QCOMPARE(outcome.error->domain(), HTTPNetworkErrorDomain);
        QCOMPARE(outcome.error->code(), qint64(expectedCode));
        QVERIFY(!outcome.error->localizedDescription().isEmpty());
        QVERIFY(!outcome.error->userInfo().contains(HTTPResponseSerializerResponseKey));
        // Only a close mid-body can follow received headers, so only that row may leave a response
        // on the task.
        QVERIFY(!outcome.task->response() || kind == int(FailureRule::Kind::CloseMidBody));
    }

    void cancelCallsFailureOnce()
    {
        TestService server;
        FailureRule hang;
        hang.kind = FailureRule::Kind::Hang;
        hang.path = u"types"_s;
        server->addFailure(hang);
        Outcome outcome;
        // The manager dies after GET returns; the returned task is what the test cancels.
        auto task = apiManager(server, u"t"_s)->GET(u"types"_s, std::nullopt, outcome.success(), outcome.failure());
        // Waiting until the service has logged the request makes cancel hit a request in flight
        // rather than one not yet sent.
        QTRY_COMPARE(server->requests().size(), 1);
        task->cancel();
        QTRY_COMPARE(outcome.calls, 1);
        QCOMPARE(outcome.error->code(), qint64(QNetworkReply::OperationCanceledError));
        // Lets queued events run for 50 ms, so a late second handler call would show up in calls.
        QTest::qWait(50);
        QCOMPARE(outcome.calls, 1);
    }
};

QTEST_GUILESS_MAIN(tst_HTTP)
#include "tst_http.moc"
