// Tests of the reference service's bounds: requests refused at their head (size, framing, Host),
// idle and half-sent connections closed, the number of connections capped, and what one account
// may hold and show.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
struct RawAnswer
{
    QByteArray bytes; // everything received
    bool closed = false; // the service closed the connection
    // Reads the three digits after the nine-byte prefix "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives
    // 413; any reply without that prefix, including no bytes at all, gives 0, which the idle cases
    // below use to mean "closed without an answer".
    int status() const { return bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0; }
    // The body starts after the first blank line; when there is none, indexOf gives -1 and parsing
    // starts at the fourth byte. Bytes that are not a JSON object give an empty object, so "error"
    // reads as an empty string.
    QJsonObject object() const { return QJsonDocument::fromJson(bytes.mid(bytes.indexOf("\r\n\r\n") + 4)).object(); }
};

// Writes `message` as it is and reads until the service closes the connection or `waitMs` pass.
RawAnswer exchange(quint16 port, const QByteArray &message, int waitMs = 5000)
{
    // Each call opens its own connection, so every case meets a service with no earlier state on
    // that connection.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer answer;
    // If the connection fails, the answer has no bytes and is not closed, so status() is 0 and the
    // caller's checks fail instead of hanging.
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(message);
    QElapsedTimer clock;
    clock.start();
    // Polls in 20 ms steps and stops as soon as the service drops the connection. A refusal
    // therefore returns almost at once, while a connection the service keeps open costs the full
    // waitMs.
    while (clock.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(20);
        answer.bytes += socket.readAll();
        // Handling events between polls lets the socket notice a disconnect, so the state check in
        // the loop condition can end the loop.
        QCoreApplication::processEvents();
    }
    // Picks up bytes that arrived together with the close, after the loop saw the state change.
    answer.bytes += socket.readAll();
    // Any state other than connected counts as closed, including a socket that is still closing.
    answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    return answer;
}

// Builds a POST head for the activities route and closes it with the blank line, so `lines` must
// be whole header lines, each ending in CRLF; no body is ever appended.
QByteArray head(const QByteArray &lines)
{
    return "POST /oauth/api/activities HTTP/1.1\r\n" + lines + "\r\n";
}
} // namespace

class tst_ServiceLimits : public QObject
{
    Q_OBJECT
private slots:
    void refusedAtTheHead_data();
    void refusedAtTheHead();
    void idleAndHalfSentConnectionsClose();
    void connectionsAreCapped();
    void accountHoldsAndShowsBoundedActivities();
};

// Each row holds a raw message, the status expected and the "error" member of the JSON reply. "%P"
// is replaced by the port alone, so a row can pair the right port with a foreign name.
void tst_ServiceLimits::refusedAtTheHead_data()
{
    QTest::addColumn<QByteArray>("message"); // "%H" stands for the service's own Host value
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QByteArray host = "Host: %H\r\n";
    // Only the head is sent. Had the service waited for the announced body, the case would end in
    // a time-out instead of 413.
    QTest::newRow("body over the limit") << head(host + "Content-Length: 1048577\r\n") << 413 << u"request_too_large"_s;
    // A length this large must still be read as a number too large for the service, not refused as
    // malformed with 400.
    QTest::newRow("a terabyte announced")
        << head(host + "Content-Length: 1000000000000\r\n") << 413 << u"request_too_large"_s;
    // Heads whose lines end with a bare LF are still parsed: the same huge length gives 413 here,
    // not a framing error.
    QTest::newRow("bare line feeds") << QByteArray("POST /oauth/api/activities HTTP/1.1\nHost: %H\n"
                                                   "Content-Length: 1000000000000\n\n")
                                     << 413 << u"request_too_large"_s;
    // A head with both a length and chunked encoding is refused with 400 rather than choosing one
    // of the two.
    QTest::newRow("length and chunks") << head(host + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n") << 400
                                       << u"invalid_request"_s;
    // Chunked encoding alone gives 411, so a body is accepted only with a Content-Length.
    QTest::newRow("chunks only") << head(host + "Transfer-Encoding: chunked\r\n") << 411 << u"length_required"_s;
    QTest::newRow("two lengths") << head(host + "Content-Length: 2\r\nContent-Length: 3\r\n") << 400
                                 << u"invalid_request"_s;
    QTest::newRow("signed length") << head(host + "Content-Length: -1\r\n") << 400 << u"invalid_request"_s;
    // The head is complete and well-formed, but the 17 KiB filler alone pushes it past the header
    // cap.
    QTest::newRow("header over the cap") << head(host + "X-Filler: " + QByteArray(17 * 1024, 'x') + "\r\n") << 431
                                         << u"request_header_too_large"_s;
    // No line end and no blank line ever arrive, so the service has to refuse once the head
    // outgrows the cap instead of waiting for the line to finish.
    QTest::newRow("endless header line") << QByteArray("GET /oauth/api/types HTTP/1.1\r\nX: " + QByteArray(20000, 'x'))
                                         << 431 << u"request_header_too_large"_s;
    QTest::newRow("no Host") << head("Content-Length: 2\r\n") << 400 << u"invalid_request"_s;
    QTest::newRow("foreign Host (DNS rebinding)")
        << head("Host: attacker.example\r\nContent-Length: 2\r\n") << 400 << u"invalid_request"_s;
    // The right port does not save a foreign name: the name itself is checked.
    QTest::newRow("foreign name on our port")
        << head("Host: attacker.example:%P\r\nContent-Length: 2\r\n") << 400 << u"invalid_request"_s;
    // The right address does not save a wrong port: the port is checked too.
    QTest::newRow("our address, another port")
        << head("Host: 127.0.0.1:1\r\nContent-Length: 2\r\n") << 400 << u"invalid_request"_s;
    // A line starting with a space is a continuation line. It is refused as a whole, so the huge
    // length hidden in it never counts.
    QTest::newRow("folded header line") << head(host + "X-Note: a\r\n Content-Length: 1000000000000\r\n") << 400
                                        << u"invalid_request"_s;
    QTest::newRow("two Hosts") << head(host + "Host: attacker.example\r\n") << 400 << u"invalid_request"_s;
    // Within the bounds: the API's own answer (no token).
    QTest::newRow("localhost") << QByteArray("GET /oauth/api/types HTTP/1.1\r\nHost: localhost:%P\r\n\r\n") << 401
                               << u"unauthorized"_s;
    QTest::newRow("own address") << QByteArray("GET /oauth/api/types HTTP/1.1\r\nHost: %H\r\n\r\n") << 401
                                 << u"unauthorized"_s;
}

// Only the head is sent: a refusal proves that the service did not wait for the body.
void tst_ServiceLimits::refusedAtTheHead()
{
    QFETCH(QByteArray, message);
    QFETCH(int, status);
    QFETCH(QString, error);

    TestService server;
    const QByteArray port = QByteArray::number(server.port());
    message.replace("%H", "127.0.0.1:" + port).replace("%P", port);
    // For 401 rows the service keeps the connection open, so the exchange waits out its whole
    // time; 500 ms is enough to receive the answer. For refusals the 5 s limit is rarely reached,
    // because the service closes the connection.
    const RawAnswer answer = exchange(server.port(), message, status == 401 ? 500 : 5000);
    QCOMPARE(answer.status(), status);
    QCOMPARE(answer.object().value("error"_L1).toString(), error);
    // Only refusals must close the connection and leave the request log empty. The 401 rows pass
    // through the routes, which answer them.
    if (status != 401) {
        QVERIFY(answer.closed);
        QVERIFY(answer.bytes.contains("Connection: close"));
        QVERIFY(server->requests().isEmpty()); // never reached the routes
    }
    // The service goes on answering others.
    QCOMPARE(TestHttp(server.baseUrl()).send("GET", u"oauth/api/types"_s).status, 401);
}

void tst_ServiceLimits::idleAndHalfSentConnectionsClose()
{
    ServiceOptions options = TestService::defaultOptions();
    // The time-out is short, so that the four cases below each finish in well under a second.
    options.requestTimeoutMs = 300;
    TestService server(options);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";

    // Silent from the start, silent after an answer, and stuck halfway through a head or a body:
    // every one is closed after the time-out, the half-sent ones with 408.
    const QList<QPair<QByteArray, int>> cases {
        {QByteArray(), 0},
        {"GET /oauth/api/types HTTP/1.1\r\n" + host + "\r\n", 401},
        {"GET /oauth/api/types HTTP/1.1\r\n" + host, 408},
        {"POST /oauth/api/activities HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n{\"id\":", 408},
    };
    // The number is the status expected: 0 for no answer at all, 401 for the complete request
    // answered before the connection then sits idle, and 408 for the half-sent ones.
    for (const auto &[message, status] : cases) {
        QElapsedTimer clock;
        clock.start();
        const RawAnswer answer = exchange(server.port(), message, 5000);
        QVERIFY2(answer.closed, message.constData());
        // The lower bound shows that the close came from the time-out and not at once. 250 ms
        // instead of 300 leaves slack for timing.
        QVERIFY2(clock.elapsed() >= 250, message.constData());
        QCOMPARE(answer.status(), status);
    }

    // A request trickled in byte by byte does not restart the clock.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected());
    // The X line never ends, so only the time-out can finish this head. At 20 ms or more per byte,
    // the 150-plus bytes take seconds, far past the 300 ms limit; if each byte restarted the
    // clock, no 408 would arrive while sending.
    const QByteArray slow = "GET /oauth/api/types HTTP/1.1\r\n" + host + "X: " + QByteArray(100, 'x');
    QByteArray received;
    // Stops writing once the service has closed, so that the 408 can be read instead of writing
    // into a dead socket.
    for (qsizetype i = 0; i < slow.size() && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(slow.mid(i, 1));
        socket.waitForBytesWritten(100);
        QTest::qWait(20);
        received += socket.readAll();
    }
    received += socket.readAll();
    QVERIFY(received.startsWith("HTTP/1.1 408 "));
}

void tst_ServiceLimits::connectionsAreCapped()
{
    ServiceOptions options = TestService::defaultOptions();
    options.maxConnections = 3;
    TestService server(options);
    // Owning pointers, so that pop_back below destroys one socket and with it its connection.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(held.back()->waitForConnected());
    }
    // Gives the service's event loop time to accept all three, so that the fourth connection meets
    // a full table.
    QTest::qWait(100); // the service accepts them
    // Connection: close makes the service close after answering, so the exchange returns at once
    // instead of waiting the full 5 s.
    const QByteArray get = "GET /oauth/api/types HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
        + "\r\nConnection: close\r\n\r\n";
    const RawAnswer refused = exchange(server.port(), get);
    QCOMPARE(refused.status(), 503);
    QVERIFY(refused.closed);

    // Destroying the newest socket frees a slot. QTRY_COMPARE retries until the service has
    // noticed the close and accepts the next request.
    held.pop_back();
    QTRY_COMPARE(exchange(server.port(), get).status(), 401);
}

void tst_ServiceLimits::accountHoldsAndShowsBoundedActivities()
{
    ServiceOptions options = TestService::defaultOptions();
    // No demo account is seeded, so the service holds only the one account made below.
    options.demoAccount = false;
    options.maxActivities = 4;
    options.maxIntervals = 5;
    options.maxListedActivities = 2;
    options.maxListedIntervals = 3;
    TestService server(options);
    QVERIFY(server->addUser(u"cap@zorvel.test"_s, u"cap-password"_s));
    TestHttp http(server.baseUrl());
    const QString token = server->issueTokens(u"cap@zorvel.test"_s).accessToken;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Builds an activity with `spans` zero-length intervals at `start`, whose ids are made from
    // the activity id ("A-0", "A-1"). PUT goes to the activity's own path and POST to the
    // collection; the result pairs the status with the "error" string.
    const auto store = [&](const QByteArray &method, const QString &id, const QString &status, qint64 start,
                           int spans) {
        QJsonArray intervals;
        for (int i = 0; i < spans; ++i)
            intervals.append(QJsonObject {{u"id"_s, u"%1-%2"_s.arg(id).arg(i)}, {u"from"_s, start}, {u"to"_s, start}});
        const QJsonObject body {{u"id"_s, id},
                                {u"typeId"_s, u"5E6A1C00-0000-4000-8000-000000000001"_s},
                                {u"status"_s, status},
                                {u"start"_s, start},
                                {u"intervals"_s, intervals}};
        const TestHttpReply reply
            = http.send(method, method == "PUT" ? u"oauth/api/activities/"_s + id : u"oauth/api/activities"_s,
                        QJsonDocument(body).toJson(), {TestHttp::bearer(token), TestHttp::json()});
        return qMakePair(reply.status, reply.object().value("error"_L1).toString());
    };
    const auto quota = qMakePair(403, u"quota_exceeded"_s);
    const qint64 old = now - 3 * 24 * 3600; // stopped this long ago: held, but no longer listed

    // Held so far: 1 activity and 2 intervals; listed: the same, since A is running now.
    QCOMPARE(store("POST", u"A"_s, u"running"_s, now, 2).first, 201);
    QCOMPARE(store("POST", u"B"_s, u"paused"_s, now, 2), quota); // 4 listed intervals
    QCOMPARE(store("POST", u"B"_s, u"paused"_s, now, 1).first, 201);
    QCOMPARE(store("POST", u"C"_s, u"running"_s, now, 0), quota); // 3 listed activities
    // A stopped activity that started 3 days ago is held but not listed: held 3 activities and 4
    // intervals, listed 2 and 3.
    QCOMPARE(store("POST", u"C"_s, u"stopped"_s, old, 1).first, 201); // not listed
    // A is replaced, so its 2 intervals swap for 2 and the totals stay at 3 activities and 4
    // intervals held. Since A is now old and stopped, only B is listed.
    QCOMPARE(store("PUT", u"A"_s, u"stopped"_s, old, 2).first, 200); // replacing does not count twice
    // D's 2 intervals would bring the held total to 6, past the limit of 5, although D would be
    // listed alongside B without passing the listing limits.
    QCOMPARE(store("POST", u"D"_s, u"running"_s, now, 2), quota); // 6 intervals held
    // With no intervals D fits: held 4 activities, the limit, and 4 intervals.
    QCOMPARE(store("POST", u"D"_s, u"stopped"_s, old, 0).first, 201);
    QCOMPARE(store("POST", u"E"_s, u"stopped"_s, old, 0), quota); // 5 activities held
    // Of the four held activities, only B is running or paused and current, so the list has
    // exactly one entry.
    QCOMPARE(http.send("GET", u"oauth/api/activities"_s, {}, {TestHttp::bearer(token)}).array().size(), 1);
}

QTEST_GUILESS_MAIN(tst_ServiceLimits)
#include "tst_servicelimits.moc"
