// Tests of the zorvel-service program: its listening line, its options and their
// refusals, adding an account, and the request log it writes on stderr.
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Returns only the permission bits of path, for example 0600 from a regular file's 0100600, or -1
// when stat fails, so a missing path never matches an expected mode.
int modeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}
} // namespace

// Each slot runs the built program as a child process and judges it only by its standard output,
// its standard error, its exit code and its HTTP answers.
class tst_ServiceExecutable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void servesUntilTerminated();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void accountCommands();
    void hugeBodyIsRefusedInLittleMemory();
    void servesOnTheSocketSystemdHolds();

private:
    // Returns the exit code with standard output followed by standard error, so a caller can
    // search a message whichever stream it went to; a run that does not finish within 20 seconds
    // gives -1 and nothing.
    QPair<int, QByteArray> runCommand(const QStringList &arguments, const QByteArray &input);
    // Starts the program and waits for its listening line; returns the base URL.
    QString startServing(QProcess &process, const QStringList &arguments);
    // Set once by initTestCase and read by every other slot as the path to start.
    QString m_program;
};

void tst_ServiceExecutable::initTestCase()
{
    m_program = QCoreApplication::applicationDirPath() + u"/zorvel-service"_s;
    // A skip in initTestCase skips every slot, so the suite passes where the program was not built
    // instead of failing each test.
    if (!QFileInfo::exists(m_program))
        QSKIP("zorvel-service is not built beside the tests");
}

QString tst_ServiceExecutable::startServing(QProcess &process, const QStringList &arguments)
{
    process.start(m_program, arguments);
    // An empty string is the failure signal; callers check it with QVERIFY(!baseUrl.isEmpty()).
    if (!process.waitForStarted(10000))
        return {};
    QByteArray out;
    // Standard output may arrive in pieces, so reading goes on until the first newline; ten
    // seconds without data ends the loop with whatever has come.
    while (!out.contains('\n') && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    const QRegularExpression line(u"^listening on (http://127\\.0\\.0\\.1:(\\d+)/)\\n$"_s);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(out));
    // The callers ask for port 0, so the printed port must be the one actually bound, never 0.
    if (!match.hasMatch() || match.captured(2).toInt() == 0) {
        qWarning("unexpected output: %s", out.constData());
        return {};
    }
    return match.captured(1);
}

void tst_ServiceExecutable::servesUntilTerminated()
{
    QProcess process;
    // A lifetime of 60 is checked against expires_in below, and --demo provides the demo account
    // used for the grant.
    const QString baseUrl = startServing(
        process, {u"--port"_s, u"0"_s, u"--database"_s, u":memory:"_s, u"--token-lifetime"_s, u"60"_s, u"--demo"_s});
    QVERIFY(!baseUrl.isEmpty());

    TestHttp http(baseUrl);
    // sendRaw sends the doubled leading slash as written, so the grant and the log line below show
    // that such a path is served and logged as received.
    const TestHttpReply grant
        = http.sendRaw("GET", "//oauth/token?grant_type=password&username=demo@zorvel.test&password=demo", {},
                       {TestHttp::basic(u"androidClient"_s, u"wombat"_s)});
    QCOMPARE(grant.status, 200);
    QCOMPARE(grant.object().value("expires_in"_L1).toInt(), 60);
    const QString access = grant.object().value("access_token"_L1).toString();
    QCOMPARE(http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 200);
    // No test hooks without the flag.
    QCOMPARE(http.send("GET", u"__test/requests"_s).status, 404);

    // terminate sends SIGTERM, which the program must treat as an orderly stop with exit code 0
    // rather than a crash.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Standard error is read only after the process has ended, so the log is complete.
    const QString log = QString::fromUtf8(process.readAllStandardError());
    // One line per request, in order: method, path as it came over the wire, status; the hook's
    // 404 is logged like any other request.
    QCOMPARE(log, u"GET //oauth/token 200\nGET /oauth/api/types 200\nGET /__test/requests 404\n"_s);
}

void tst_ServiceExecutable::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A text that must appear somewhere in the program's standard error.
    QTest::addColumn<QString>("reason");

    QTest::newRow("port not a number") << QStringList {u"--port"_s, u"http"_s} << u"--port"_s;
    QTest::newRow("port too large") << QStringList {u"--port"_s, u"65536"_s} << u"--port"_s;
    QTest::newRow("lifetime zero") << QStringList {u"--token-lifetime"_s, u"0"_s} << u"--token-lifetime"_s;
    // The refusal names the option that is missing, not the one given.
    QTest::newRow("certificate without key") << QStringList {u"--tls-cert"_s, u"cert.pem"_s} << u"--tls-key"_s;
    QTest::newRow("missing certificate files") << QStringList {u"--port"_s,     u"0"_s,
                                                               u"--tls-cert"_s, u"/nonexistent/c.pem"_s,
                                                               u"--tls-key"_s,  u"/nonexistent/k.pem"_s}
                                               << u"certificate"_s;
    QTest::newRow("unknown option") << QStringList {u"--verbose"_s} << u"verbose"_s;
    // A password as a positional argument is refused; passwords come only from standard input.
    QTest::newRow("password on the command line")
        << QStringList {u"--add-user"_s, u"a@zorvel.test"_s, u"secret-password"_s} << u"command line"_s;
    QTest::newRow("two account commands")
        << QStringList {u"--add-user"_s, u"a@zorvel.test"_s, u"--remove-user"_s, u"b@zorvel.test"_s}
        << u"one at a time"_s;
    QTest::newRow("refresh lifetime zero")
        << QStringList {u"--refresh-token-lifetime"_s, u"0"_s} << u"--refresh-token-lifetime"_s;
    QTest::newRow("stray argument") << QStringList {u"--port"_s, u"0"_s, u"extra"_s} << u"extra"_s;
    // "%PORT" is replaced in refusesBadOptions by the port of a listener already bound there.
    QTest::newRow("port in use") << QStringList {u"--port"_s, u"%PORT"_s} << u"cannot listen"_s;
}

void tst_ServiceExecutable::refusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);

    // Bound for every row, though only the port-in-use row uses its port; it stays bound until the
    // row ends.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    arguments.replaceInStrings(u"%PORT"_s, QString::number(taken.serverPort()));
    // Appended to every row so that no run touches a database file on disk.
    arguments << u"--database"_s << u":memory:"_s;

    QProcess process;
    process.start(m_program, arguments);
    // Every row must make the program exit on its own; a row that started serving would run past
    // ten seconds and fail here.
    QVERIFY(process.waitForFinished(10000));
    QVERIFY(process.exitCode() != 0);
    // Refusals are written to standard error only.
    QVERIFY(process.readAllStandardOutput().isEmpty()); // never "listening on …"
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Runs the program for one account command with `input` on its standard input.
QPair<int, QByteArray> tst_ServiceExecutable::runCommand(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(m_program, arguments);
    process.write(input);
    // Closing the channel gives the program end of input, so an empty input ends its read instead
    // of leaving it waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(20000))
        return {-1, {}};
    return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
}

void tst_ServiceExecutable::accountCommands()
{
    QTemporaryDir dir;
    // The two folders do not exist yet; the mode checks at the end are made on them.
    const QString database = dir.filePath(u"nested/folder/service.sqlite"_s); // folders are made as needed
    // With umask 0 the children would create files readable by all unless the program sets the
    // modes itself, so the final checks prove it does.
    const mode_t umask = ::umask(0); // the children inherit it
    // Restores the test process's umask when the slot returns, including an early return from a
    // failed QCOMPARE.
    const auto restore = qScopeGuard([umask] { ::umask(umask); });
    const QStringList base {u"--database"_s, database};
    // Returns only the status of a password grant for the added account; the password must be
    // given URL-encoded.
    const auto grant = [](const QString &baseUrl, const QString &password) {
        return TestHttp(baseUrl)
            .send("GET", u"oauth/token?grant_type=password&username=dee@zorvel.test&password="_s + password, {},
                  {TestHttp::basic(u"androidClient"_s, u"wombat"_s)})
            .status;
    };

    // The password comes from standard input, never from the command line, and must not be short.
    QCOMPARE(runCommand(base + QStringList {u"--add-user"_s, u"dee@zorvel.test"_s}, "short\n").first, 2);
    // An empty input is refused with the same exit code 2 as a short password.
    QCOMPARE(runCommand(base + QStringList {u"--add-user"_s, u"dee@zorvel.test"_s}, "").first, 2);
    // Spaces are kept and the trailing newline is not part of the password: the grant below
    // succeeds with "dee%20pass%20word".
    const auto added = runCommand(base + QStringList {u"--add-user"_s, u"dee@zorvel.test"_s}, "dee pass word\n");
    QCOMPARE(added, qMakePair(0, QByteArray("added dee@zorvel.test\n")));
    // Adding the same email again fails with code 2, and the first password still works
    // afterwards.
    const auto again = runCommand(base + QStringList {u"--add-user"_s, u"dee@zorvel.test"_s}, "other password\n");
    QCOMPARE(again.first, 2);
    QVERIFY(again.second.contains("exists already"));

    // Only the added account exists: no demo account without --demo.
    QProcess serve;
    // This server reads the same database file that the account commands wrote.
    QString baseUrl = startServing(serve, {u"--port"_s, u"0"_s, u"--database"_s, database});
    QVERIFY(!baseUrl.isEmpty());
    QCOMPARE(grant(baseUrl, u"dee%20pass%20word"_s), 200);
    // Without --demo the demo credentials are refused with 400.
    QCOMPARE(TestHttp(baseUrl)
                 .send("GET", u"oauth/token?grant_type=password&username=demo@zorvel.test&password=demo"_s, {},
                       {TestHttp::basic(u"androidClient"_s, u"wombat"_s)})
                 .status,
             400);
    serve.terminate();
    QVERIFY(serve.waitForFinished(10000));

    QCOMPARE(runCommand(base + QStringList {u"--set-password"_s, u"dee@zorvel.test"_s}, "a new password\n").first, 0);
    // The same QProcess is started again after it finished; this server reads the password stored
    // by --set-password.
    baseUrl = startServing(serve, {u"--port"_s, u"0"_s, u"--database"_s, database});
    QCOMPARE(grant(baseUrl, u"dee%20pass%20word"_s), 400);
    QCOMPARE(grant(baseUrl, u"a%20new%20password"_s), 200);
    serve.terminate();
    QVERIFY(serve.waitForFinished(10000));

    // Removal reads no input; a second removal and a password change for the removed account both
    // fail with code 2.
    QCOMPARE(runCommand(base + QStringList {u"--remove-user"_s, u"dee@zorvel.test"_s}, {}).first, 0);
    QCOMPARE(runCommand(base + QStringList {u"--remove-user"_s, u"dee@zorvel.test"_s}, {}).first, 2);
    QCOMPARE(runCommand(base + QStringList {u"--set-password"_s, u"dee@zorvel.test"_s}, "a new password\n").first, 2);

    // Whatever the umask, the database and the folders made for it are the owner's alone.
    QCOMPARE(modeOf(database), 0600);
    QCOMPARE(modeOf(dir.filePath(u"nested"_s)), 0700);
    QCOMPARE(modeOf(dir.filePath(u"nested/folder"_s)), 0700);
}

// A gigabyte announced and sent is refused at the head; what follows is thrown away as it comes,
// so the service's peak memory stays small.
void tst_ServiceExecutable::hugeBodyIsRefusedInLittleMemory()
{
    QProcess process;
    const QString baseUrl = startServing(process, {u"--port"_s, u"0"_s, u"--database"_s, u":memory:"_s});
    QVERIFY(!baseUrl.isEmpty());
    // The port is taken from the base URL startServing returned.
    const quint16 port = quint16(QUrl(baseUrl).port());
    // 2^30 = 1073741824 bytes, announced in Content-Length.
    const qint64 gigabyte = qint64(1) << 30;

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected());
    // Only the request head goes first, so the service can refuse on the announced length before
    // any body arrives.
    socket.write("POST /oauth/api/activities HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nContent-Length: " + QByteArray::number(gigabyte) + "\r\n\r\n");
    const QByteArray chunk(1024 * 1024, 'x');
    QByteArray answer;
    qint64 sent = 0;
    // Ends when the whole gigabyte is sent or when the service closes the connection after
    // refusing.
    while (sent < gigabyte && socket.state() == QAbstractSocket::ConnectedState) {
        // At most about four chunks (4 MiB) are queued at a time, which bounds the test's own
        // memory and lets the loop read between writes.
        if (socket.bytesToWrite() < 4 * chunk.size())
            sent += socket.write(chunk);
        socket.waitForBytesWritten(50);
        // Read inside the loop so that an answer sent before the connection closes is not lost.
        answer += socket.readAll();
    }
    // A last wait for an answer that had not come during the loop.
    socket.waitForReadyRead(1000);
    answer += socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(80).constData());

#if !defined(__SANITIZE_ADDRESS__)
    // Under the sanitizer the service keeps freed memory in quarantine, so its
    // peak says nothing of what it read; the plain build holds the bound.
    QFile status(u"/proc/%1/status"_s.arg(process.processId()));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // VmHWM in /proc/<pid>/status is the process's peak resident memory in kB.
    const QRegularExpression peak(u"VmHWM:\\s+(\\d+) kB"_s);
    const qint64 peakKiB = peak.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
    QVERIFY(peakKiB > 0);
    // 64 * 1024 KiB is 64 MiB, a small fraction of the 1 GiB sent, so the body cannot have been
    // held in memory.
    QVERIFY2(peakKiB < 64 * 1024, qPrintable(u"peak %1 KiB after %2 bytes sent"_s.arg(peakKiB).arg(sent)));
#endif
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

void tst_ServiceExecutable::servesOnTheSocketSystemdHolds()
{
    QTcpServer holder; // stands in for systemd: it only holds the listening socket
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    // The holder never accepts, so connections wait on the socket for the child, which accepts on
    // a copy of it.
    holder.pauseAccepting();
    // The listening socket's descriptor; the modifier copies it to 3, the first descriptor a
    // systemd socket passes.
    const int fd = int(holder.socketDescriptor());
    QProcess process;
    // systemd names the process in LISTEN_PID, so the shell does it for its own pid before exec.
    process.setChildProcessModifier([fd] { ::dup2(fd, 3); });
    // $0 is the program and "$@" its arguments; exec keeps the shell's pid, so LISTEN_PID names
    // the program itself. --port 1 must give way to the inherited socket.
    process.start(u"/bin/sh"_s,
                  {u"-c"_s, u"LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\""_s, m_program, u"--port"_s, u"1"_s,
                   u"--database"_s, u":memory:"_s, u"--demo"_s});
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    // The printed port is the holder's, not 1, showing that the program serves on the inherited
    // socket.
    QCOMPARE(out, u"listening on http://127.0.0.1:%1/\n"_s.arg(holder.serverPort()).toLatin1());
    // mid(13) drops the 13 characters of "listening on ", and trimmed drops the newline.
    TestHttp http(QString::fromLatin1(out.mid(13).trimmed()));
    QCOMPARE(http.send("GET", u"oauth/token?grant_type=password&username=demo@zorvel.test&password=demo"_s, {},
                       {TestHttp::basic(u"androidClient"_s, u"wombat"_s)})
                 .status,
             200);
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(tst_ServiceExecutable)
#include "tst_serviceexecutable.moc"
