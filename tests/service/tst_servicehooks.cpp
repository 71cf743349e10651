// Tests of the reference service's test hooks: failure rules of every kind, their
// matching and counting, the request log, and the same hooks over HTTP under __test/.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FailureRule::Kind)

namespace {
using Header = QPair<QByteArray, QByteArray>;
} // namespace

// init gives every slot a fresh in-process service with the demo account and its token, so failure
// rules and the request log never carry over from one slot to the next.
class tst_ServiceHooks : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void failureKinds_data();
    void failureKinds();
    void endlessTrickleAndHeaders();
    void rulesMatchMethodPathAndCount();
    void requestLogRecordsWhatCameOverTheWire();
    void hooksOverHttp();
    void hooksNeedTheTestFlag();

private:
    // Sends to "/oauth/api/" + path with the demo bearer token; timeoutMs bounds the wait, and
    // callers shorten it where no answer is expected.
    TestHttpReply api(const QByteArray &method, const QString &path, const QByteArray &body = {},
                      int timeoutMs = 10000);

    std::unique_ptr<TestService> m_server;
    // Created from m_server's base URL, so it is only valid while m_server lives.
    std::unique_ptr<TestHttp> m_http;
    // The demo access token, used by api() for every API call.
    QString m_token;
};

void tst_ServiceHooks::init()
{
    m_server = std::make_unique<TestService>();
    m_http = std::make_unique<TestHttp>(m_server->baseUrl());
    // Fetched in init so every api() call in a slot is authorised without its own grant.
    m_token = m_server->demoTokens().accessToken;
}

void tst_ServiceHooks::cleanup()
{
    // The client is destroyed before the service it talks to, the reverse of their creation in
    // init.
    m_http.reset();
    m_server.reset();
}

// Over a bare socket, so that a closed or cut connection is seen as it is,
// without a retry of QNetworkAccessManager's in between.
TestHttpReply tst_ServiceHooks::api(const QByteArray &method, const QString &path, const QByteArray &body,
                                    int timeoutMs)
{
    return m_http->sendRaw(method, "/oauth/api/" + path.toLatin1(), body, {TestHttp::bearer(m_token)}, timeoutMs);
}

void tst_ServiceHooks::failureKinds_data()
{
    QTest::addColumn<FailureRule>("failure");
    // The expected status; 0 means no status line arrived at all.
    QTest::addColumn<int>("status"); // 0: no answer at all
    QTest::addColumn<QByteArray>("contentType");
    // An empty body with status 200 means the normal answer captured before the rule was added.
    QTest::addColumn<QByteArray>("body"); // expected body; empty: the normal answer
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<bool>("hangs");

    using Kind = FailureRule::Kind;
    // Answer rules send any body verbatim, so a client's handling of an OAuth error can be tested
    // without real expiry.
    const QByteArray expired = R"({"error":"invalid_token","error_description":"Access token expired: x"})";
    QTest::newRow("answer HTML") << failureRule(Kind::Answer, u"types"_s, 503, "<h1>down</h1>", "text/html") << 503
                                 << QByteArray("text/html") << QByteArray("<h1>down</h1>") << false << false;
    QTest::newRow("answer OAuth error") << failureRule(Kind::Answer, u"types"_s, 401, expired) << 401
                                        << QByteArray("application/json") << expired << false << false;
    // Even an unusual status passes through unchanged, and without a content type the answer is
    // application/json.
    QTest::newRow("answer any status") << failureRule(Kind::Answer, u"types"_s, 299, "[]") << 299
                                       << QByteArray("application/json") << QByteArray("[]") << false << false;
    QTest::newRow("close") << failureRule(Kind::Close, u"types"_s) << 0 << QByteArray() << QByteArray() << false
                           << false;
    // Headers and the first 11 of the 23 body bytes arrive, then the connection is cut, which the
    // client sees as an error.
    QTest::newRow("close mid body") << failureRule(Kind::CloseMidBody, u"types"_s, 200, R"([{"id":"1"},{"id":"2"}])")
                                    << 200 << QByteArray("application/json") << QByteArray(R"([{"id":"1"})") << true
                                    << false;
    // No answer is ever sent; the read must time out.
    QTest::newRow("hang") << failureRule(Kind::Hang, u"types"_s) << 0 << QByteArray() << QByteArray() << false << true;
    FailureRule delay = failureRule(Kind::Delay, u"types"_s);
    // 300 ms, then the normal answer; the elapsed time is checked in failureKinds.
    delay.delayMs = 300;
    QTest::newRow("delay") << delay << 200 << QByteArray("application/json") << QByteArray() << false << false;
}

void tst_ServiceHooks::failureKinds()
{
    QFETCH(FailureRule, failure);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, cutShort);
    QFETCH(bool, hangs);

    // Taken before the rule is added, so it is the answer the rule replaces.
    const QByteArray normal = api("GET", u"types"_s).body;
    m_server->service().addFailure(failure);

    QElapsedTimer clock;
    clock.start();
    // For a hang the wait is cut to 500 ms to keep the test short; reply.timedOut must be true for
    // that row only.
    const TestHttpReply reply = api("GET", u"types"_s, {}, hangs ? 500 : 10000);
    QCOMPARE(reply.timedOut, hangs);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("content-type"), contentType);
    // For the delay row this compares with the normal answer, e.g. the empty body column and
    // status 200 select normal.
    QCOMPARE(reply.body, body.isEmpty() && status == 200 ? normal : body);
    // A network error is expected exactly when the body was cut short or no status came, as in the
    // close, hang and mid-body rows.
    QCOMPARE(reply.error != QNetworkReply::NoError, cutShort || status == 0);
    // The clock started just before the request, so the elapsed time covers the rule's delay.
    if (failure.kind == FailureRule::Kind::Delay)
        QVERIFY(clock.elapsed() >= failure.delayMs);

    // One failure by default: the next answer is the normal one again.
    const TestHttpReply next = api("GET", u"types"_s);
    QCOMPARE(next.status, 200);
    QCOMPARE(next.body, normal);
}

// Endless and trickling bodies never end, so they are read here over a bare
// socket for a while; extra headers go out with an answer.
void tst_ServiceHooks::endlessTrickleAndHeaders()
{
    // An answer rule with an empty body; the Location header goes out through the rule's extra
    // headers.
    FailureRule redirect = failureRule(FailureRule::Kind::Answer, u"types"_s, 302, {});
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://elsewhere.test/oauth/api/types")));
    m_server->service().addFailure(redirect);
    const TestHttpReply moved = api("GET", u"types"_s);
    QCOMPARE(moved.status, 302);
    QCOMPARE(moved.header("location"), QByteArray("http://elsewhere.test/oauth/api/types"));

    // Adds a rule of the given kind with delayMs 50, sends a raw GET and collects bytes until
    // enough have come or the time is up.
    const auto readFor = [this](FailureRule::Kind kind, qint64 enough, int milliseconds) {
        FailureRule r = failureRule(kind, u"types"_s, 200);
        r.delayMs = 50;
        m_server->service().addFailure(r);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());
        socket.write("GET /oauth/api/types HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server->port())
                     + "\r\nAuthorization: Bearer " + m_token.toLatin1() + "\r\n\r\n");
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (received.size() < enough && clock.elapsed() < milliseconds) {
            socket.waitForReadyRead(20);
            received += socket.readAll();
            // Gives this thread's event loop a turn between reads, which the blocking
            // waitForReadyRead does not.
            QCoreApplication::processEvents();
        }
        return received;
    };
    // Reads until 4 MiB have come or ten seconds pass; an endless body has no Content-Length, as
    // it has no end.
    const QByteArray endless = readFor(FailureRule::Kind::Endless, 4 * 1024 * 1024, 10000);
    QVERIFY(endless.startsWith("HTTP/1.1 200 "));
    QVERIFY(!endless.contains("Content-Length"));
    QVERIFY(endless.size() >= 4 * 1024 * 1024);

    // Only 400 ms of reading, so just the head and a few body bytes arrive.
    const QByteArray trickle = readFor(FailureRule::Kind::Trickle, 1024, 400);
    QVERIFY(trickle.startsWith("HTTP/1.1 200 "));
    // A trickled body announces 1000000 bytes, of which only a few come in the time allowed.
    QVERIFY(trickle.contains("Content-Length: 1000000"));
    // Body bytes are those after the head: total size minus the index of the blank line minus its
    // 4 bytes.
    const qsizetype bodyBytes = trickle.size() - trickle.indexOf("\r\n\r\n") - 4;
    QVERIFY2(bodyBytes >= 1 && bodyBytes < 20, qPrintable(QString::number(bodyBytes)));
}

void tst_ServiceHooks::rulesMatchMethodPathAndCount()
{
    const QByteArray body
        = R"({"id":"R-1","typeId":"5E6A1C00-0000-4000-8000-000000000001","status":"running","start":1})";
    // The rule matches only POST on activities and answers 502 twice before it is used up.
    FailureRule posts = failureRule(FailureRule::Kind::Answer, u"activities"_s, 502);
    posts.method = u"POST"_s;
    posts.count = 2;
    m_server->service().addFailure(posts);

    // A GET neither matches nor uses up one of the two counts.
    QCOMPARE(api("GET", u"activities"_s).status, 200); // another method
    QCOMPARE(api("POST", u"activities"_s, body).status, 502);
    QCOMPARE(api("POST", u"activities"_s, body).status, 502);
    // The failed answers stored nothing: the id is still free.
    QCOMPARE(api("POST", u"activities"_s, body).status, 201);

    // A trailing "*" matches every activity, but not the collection; extra slashes do not matter.
    m_server->service().addFailure(failureRule(FailureRule::Kind::Answer, u"/activities/*"_s, 500));
    QCOMPARE(api("GET", u"activities"_s).status, 200);
    QCOMPARE(api("PUT", u"activities/R-1"_s, body).status, 500);
    // The rule's default count of one is used up by the PUT before.
    QCOMPARE(api("PUT", u"activities/R-1"_s, body).status, 200);

    // The token endpoint is named without the API prefix, and matched behind any slashes.
    m_server->service().addFailure(failureRule(FailureRule::Kind::Answer, u"oauth/token"_s, 503));
    // Sent raw so the doubled slash reaches the service as written.
    QCOMPARE(m_http->sendRaw("POST", "//oauth/token?grant_type=refresh_token&refresh_token=x").status, 503);

    // A count of 0 fails until the rules are cleared; the first matching rule wins.
    FailureRule always = failureRule(FailureRule::Kind::Answer, u"types"_s, 500);
    // Count 0 keeps the rule in force; it stays until clearFailures removes it.
    always.count = 0;
    m_server->service().addFailure(always);
    m_server->service().addFailure(failureRule(FailureRule::Kind::Answer, u"types"_s, 418));
    // All three calls hit the first rule; the 418 rule added after it is never reached.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(api("GET", u"types"_s).status, 500);
    m_server->service().clearFailures();
    QCOMPARE(api("GET", u"types"_s).status, 200);
}

void tst_ServiceHooks::requestLogRecordsWhatCameOverTheWire()
{
    // Empties the log so its entries start with this slot's requests.
    m_server->service().clearRequests();
    m_server->service().addFailure(failureRule(FailureRule::Kind::Answer, u"types"_s, 503));
    m_server->service().addFailure(failureRule(FailureRule::Kind::Close, u"activities"_s));

    // The query is recorded still encoded, "a%40b" and "p+q" as sent, and the extra header is
    // recorded lower-cased.
    m_http->sendRaw("GET", "//oauth/token?grant_type=password&username=a%40b&password=p+q", {},
                    {TestHttp::basic(u"androidClient"_s, u"wombat"_s), {"X-Extra", "1"}});
    api("GET", u"types"_s);
    api("GET", u"activities"_s);
    api("PUT", u"activities/NOPE"_s, "{}");
    m_http->sendRaw("GET", "/__test/requests");

    const QList<RecordedRequest> log = m_server->service().requests();
    // Four API requests are kept; the GET of /__test/requests is not.
    QCOMPARE(log.size(), 4); // the hook itself is not recorded
    QCOMPARE(log[0].method, u"GET"_s);
    QCOMPARE(log[0].path, u"//oauth/token"_s);
    QCOMPARE(log[0].query, u"grant_type=password&username=a%40b&password=p+q"_s);
    QCOMPARE(log[0].headers.value(u"x-extra"_s), u"1"_s);
    QVERIFY(log[0].headers.value(u"authorization"_s).startsWith("Basic "_L1));
    // The user a@b does not exist, so the grant is refused with 400.
    QCOMPARE(log[0].status, 400); // the user does not exist
    QCOMPARE(log[1].status, 503); // a failure rule's answer
    // A close rule sends nothing, so its log entry has status 0.
    QCOMPARE(log[2].status, 0); // closed without an answer
    QCOMPARE(log[3].method, u"PUT"_s);
    QCOMPARE(log[3].path, u"/oauth/api/activities/NOPE"_s);
    QCOMPARE(log[3].body, QByteArray("{}"));
    // The PUT on NOPE is answered 400 and is logged with its body.
    QCOMPARE(log[3].status, 400);

    m_server->service().clearRequests();
    QVERIFY(m_server->service().requests().isEmpty());
}

void tst_ServiceHooks::hooksOverHttp()
{
    TestHttp &http = *m_http;
    const Header json = TestHttp::json();

    // A failure rule as JSON.
    const TestHttpReply added = http.send(
        "POST", u"__test/failures"_s,
        R"({"kind":"answer","path":"types","status":500,"contentType":"text/plain","body":"boom","count":1})", {json});
    // The stored rule is echoed back with 201, its path as given.
    QCOMPARE(added.status, 201);
    QCOMPARE(added.object().value("path"_L1).toString(), u"types"_s);
    QCOMPARE(http.send("GET", u"__test/failures"_s).array().size(), 1);
    const TestHttpReply failed = api("GET", u"types"_s);
    QCOMPARE(failed.status, 500);
    QCOMPARE(failed.header("content-type"), QByteArray("text/plain"));
    QCOMPARE(failed.body, QByteArray("boom"));

    // A close rule with count 0 would fail every call to types; the DELETE clears it along with
    // any others.
    QCOMPARE(http.send("POST", u"__test/failures"_s, R"({"kind":"close","path":"types","count":0})", {json}).status,
             201);
    QCOMPARE(http.send("DELETE", u"__test/failures"_s).status, 204);
    QCOMPARE(api("GET", u"types"_s).status, 200);

    // Bad rules are refused with a reason.
    for (const QByteArray &bad : {QByteArray(R"({"kind":"explode","path":"types"})"), QByteArray(R"({"kind":"close"})"),
                                  QByteArray("not json")}) {
        const TestHttpReply refused = http.send("POST", u"__test/failures"_s, bad, {json});
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.object().value("error"_L1).toString(), u"invalid_request"_s);
    }

    // Expiry of every access token.
    QCOMPARE(http.send("POST", u"__test/expire-tokens"_s).status, 204);
    const TestHttpReply expired = api("GET", u"types"_s);
    QCOMPARE(expired.status, 401);
    QCOMPARE(expired.object().value("error_description"_L1).toString(), u"Access token expired"_s);

    // The request log, which leaves out the hooks.
    const QJsonArray log = http.send("GET", u"__test/requests"_s).array();
    QVERIFY(!log.isEmpty());
    const QJsonObject last = log.last().toObject();
    QCOMPARE(last.value("path"_L1).toString(), u"/oauth/api/types"_s);
    QCOMPARE(last.value("status"_L1).toInt(), 401);
    QCOMPARE(last.value("headers"_L1).toObject().value("authorization"_L1).toString(), u"Bearer "_s + m_token);
    for (const QJsonValue &entry : log)
        QVERIFY(!entry.toObject().value("path"_L1).toString().contains("__test"_L1));
    QCOMPARE(http.send("DELETE", u"__test/requests"_s).status, 204);
    QCOMPARE(http.send("GET", u"__test/requests"_s).array(), QJsonArray());

    // Accounts for tests that run the service as a separate process.
    QCOMPARE(http.send("POST", u"__test/users"_s, R"({"email":"bo@zorvel.test","password":"pw"})", {json}).status, 204);
    QCOMPARE(http.send("GET", u"oauth/token?grant_type=password&username=bo@zorvel.test&password=pw"_s, {},
                       {TestHttp::basic(u"androidClient"_s, u"wombat"_s)})
                 .status,
             200);
    QCOMPARE(http.send("POST", u"__test/users"_s, R"({"email":"bo@zorvel.test","password":"pw"})", {json}).status, 400);

    // An unknown hook under __test is answered 404.
    QCOMPARE(http.send("GET", u"__test/nothing"_s).status, 404);
}

void tst_ServiceHooks::hooksNeedTheTestFlag()
{
    ServiceOptions options = TestService::defaultOptions();
    // Starts a second service with the same defaults but the hooks turned off.
    options.testHooks = false;
    TestService server(options);
    TestHttp http(server.baseUrl());
    // With the hooks off, __test paths are answered 404 not_found like any unknown path, for GET
    // and DELETE alike.
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("DELETE")}) {
        const TestHttpReply reply = http.send(method, u"__test/requests"_s);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.object().value("error"_L1).toString(), u"not_found"_s);
    }
    QCOMPARE(http.send("POST", u"__test/expire-tokens"_s).status, 404);
    // Nothing is kept of the requests either: a long-running service must not grow.
    QVERIFY(server->requests().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ServiceHooks)
#include "tst_servicehooks.moc"
