// Tests of starting the reference service: what survives a restart, how accounts
// and tokens are stored, HTTPS, and the reasons given when it cannot start.
#include "ServiceDatabase.h"
#include "TestSupport.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// arg inserts both values as they are, without URL encoding, so callers pass addresses and
// passwords with no reserved URL characters.
QString passwordPath(const QString &user, const QString &password)
{
    return u"oauth/token?grant_type=password&username=%1&password=%2"_s.arg(user, password);
}

// The HTTP Basic header built from the service's own client id and secret, which every token
// request below sends.
QPair<QByteArray, QByteArray> clientAuth()
{
    return TestHttp::basic(TimeLoggingService::clientId, TimeLoggingService::clientSecret);
}

// Default options with the database moved to `path`, so that services started one after another
// share the same file.
ServiceOptions fileOptions(const QString &path)
{
    ServiceOptions options = TestService::defaultOptions();
    options.databasePath = path;
    return options;
}
} // namespace

class tst_ServiceStartup : public QObject
{
    Q_OBJECT
private slots:
    void restartKeepsData();
    void secretsAreNotStoredInTheClear();
    void addUserRefuses_data();
    void addUserRefuses();
    void startRefuses_data();
    void startRefuses();
    void portInUse();
    void servesHttps();
    void demoAccountOnlyWhenAsked();
    void filesAreOwnerOnly();
    void servesOnAHandedOverSocket();
    void reuseIsDetectedAfterARestart();
    void expiredTokensArePurged();
};

void tst_ServiceStartup::restartKeepsData()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"service.sqlite"_s);
    const QByteArray posted
        = R"({"id":"KEEP-1","typeId":"5E6A1C00-0000-4000-8000-000000000003","comment":"kept","status":"paused","start":1000,"intervals":[{"id":"S","from":1000,"to":2000}]})";

    QString access, refresh;
    QJsonArray before;
    {
        // The scope ends this service before the second one opens the same file.
        TestService first(fileOptions(path));
        TestHttp http(first.baseUrl());
        const QJsonObject grant
            = http.send("GET", passwordPath(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).object();
        access = grant.value("access_token"_L1).toString();
        refresh = grant.value("refresh_token"_L1).toString();
        // A PUT to an unknown id gives 404, so PUT does not create activities; the POST that
        // follows does.
        QCOMPARE(http.send("PUT", u"oauth/api/activities/KEEP-1"_s, posted, {TestHttp::bearer(access)}).status, 404);
        QCOMPARE(http.send("POST", u"oauth/api/activities"_s, posted, {TestHttp::bearer(access)}).status, 201);
        QVERIFY(first->addUser(u"cy@zorvel.test"_s, u"cy-pw"_s));
        before = http.send("GET", u"oauth/api/activities"_s, {}, {TestHttp::bearer(access)}).array();
        QCOMPARE(before.size(), 3); // the demo's two and the paused one
    }

    TestService second(fileOptions(path));
    TestHttp http(second.baseUrl());
    // Activities, tokens and accounts are all still there, and the demo data is not seeded twice.
    const TestHttpReply after = http.send("GET", u"oauth/api/activities"_s, {}, {TestHttp::bearer(access)});
    QCOMPARE(after.status, 200);
    // An equal array means the same entries in the same order, so nothing was lost and the demo's
    // two were not seeded again.
    QCOMPARE(after.array(), before);
    // 409 shows that KEEP-1 is still stored under its id.
    QCOMPARE(http.send("POST", u"oauth/api/activities"_s, posted, {TestHttp::bearer(access)}).status, 409);
    // A refresh token issued before the restart still works after it.
    QCOMPARE(http.send("POST", u"oauth/token?grant_type=refresh_token&refresh_token="_s + refresh, {}, {clientAuth()})
                 .status,
             200);
    QCOMPARE(http.send("GET", passwordPath(u"cy@zorvel.test"_s, u"cy-pw"_s), {}, {clientAuth()}).status, 200);
}

void tst_ServiceStartup::secretsAreNotStoredInTheClear()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"service.sqlite"_s);
    TimeLoggingService::TokenPair tokens;
    {
        TestService server(fileOptions(path));
        QVERIFY(server->addUser(u"twin1@zorvel.test"_s, u"same-password"_s));
        QVERIFY(server->addUser(u"twin2@zorvel.test"_s, u"same-password"_s));
        // Issuing tokens makes them stored in the file, so the scan below has real token values to
        // look for.
        tokens = server.demoTokens();
    }

    QByteArray file;
    {
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        file = raw.readAll();
    }
    // Each secret is looked for as its plain bytes anywhere in the raw file, not only through SQL.
    for (const QString &secret : {u"same-password"_s, tokens.accessToken, tokens.refreshToken})
        QVERIFY2(!file.contains(secret.toLatin1()), qPrintable(secret));

    {
        // A separate connection name keeps this inspection apart from any other connection in the
        // process.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"inspect"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(u"SELECT salt, key, iterations FROM accounts WHERE email LIKE 'twin%'"_s, db);
        QList<QByteArray> salts, keys;
        while (query.next()) {
            salts.append(query.value(0).toByteArray());
            keys.append(query.value(1).toByteArray());
            // Each account stores the iteration count it was hashed with, here the default
            // option's.
            QCOMPARE(query.value(2).toInt(), TestService::defaultOptions().passwordIterations);
        }
        QCOMPARE(salts.size(), 2);
        // Salt and derived key have fixed sizes: 16 and 32 bytes.
        QCOMPARE(salts[0].size(), 16);
        QCOMPARE(keys[0].size(), 32);
        // The same password under two salts gives two different hashes.
        QVERIFY(salts[0] != salts[1]);
        QVERIFY(keys[0] != keys[1]);
    }
    // The connection is removed only after the block has destroyed its QSqlDatabase and QSqlQuery,
    // so no handle to it is still alive.
    QSqlDatabase::removeDatabase(u"inspect"_s);
}

void tst_ServiceStartup::addUserRefuses_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    // `reason` only has to appear somewhere in the error text, not match it whole.
    QTest::addColumn<QString>("reason");

    QTest::newRow("existing account") << u"demo@zorvel.test"_s << u"x"_s << u"exists already"_s;
    // Addresses are compared without case, so a change of capitals still counts as the existing
    // demo account.
    QTest::newRow("existing account, other case") << u"Demo@Zorvel.Test"_s << u"x"_s << u"exists already"_s;
    QTest::newRow("not an e-mail address") << u"demo"_s << u"x"_s << u"not an e-mail address"_s;
    QTest::newRow("empty password") << u"new@zorvel.test"_s << QString() << u"password"_s;
}

void tst_ServiceStartup::addUserRefuses()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, reason);

    TestService server;
    QString error;
    // Refusals from addUser are reported through the error out-parameter while the service stays
    // running.
    QVERIFY(!server->addUser(email, password, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void tst_ServiceStartup::startRefuses_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");

    QTest::newRow("database in a missing folder")
        << u"/nonexistent/folder/service.sqlite"_s << QString() << QString() << u"cannot open database"_s;
    // This source file serves as a file that exists but holds no PEM data.
    QTest::newRow("certificate without key") << u":memory:"_s << QFINDTESTDATA("service/tst_servicestartup.cpp")
                                             << QString() << u"both a certificate and a key"_s;
    QTest::newRow("certificate that is no PEM")
        << u":memory:"_s << QFINDTESTDATA("service/tst_servicestartup.cpp")
        << QFINDTESTDATA("service/tst_servicestartup.cpp") << u"PEM certificate"_s;
}

void tst_ServiceStartup::startRefuses()
{
    QFETCH(QString, database);
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    ServiceOptions options = TestService::defaultOptions();
    options.databasePath = database;
    options.tlsCertificateFile = certificate;
    options.tlsKeyFile = key;
    // The service is built directly and not through TestService, so that a start that fails can be
    // observed.
    TimeLoggingService service(options);
    QString error;
    QVERIFY(!service.start(&error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // After a failed start the port reads as 0.
    QCOMPARE(service.port(), quint16(0));
}

void tst_ServiceStartup::portInUse()
{
    // Holding this listener keeps the port taken, so the service's start has to fail on it.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    ServiceOptions options = TestService::defaultOptions();
    options.port = taken.serverPort();
    TimeLoggingService service(options);
    QString error;
    QVERIFY(!service.start(&error));
    // The error names the address and port that could not be bound.
    QVERIFY2(error.contains(u"127.0.0.1:%1"_s.arg(taken.serverPort())), qPrintable(error));

    // A running service refuses a second start.
    TestService running;
    // TestService has already started this one, so a second start fails with a reason.
    QVERIFY(!running->start(&error));
    QVERIFY(!error.isEmpty());
}

void tst_ServiceStartup::servesHttps()
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty())
        QSKIP("openssl is needed to make a test certificate");
    QTemporaryDir dir;
    const QString cert = dir.filePath(u"cert.pem"_s);
    const QString key = dir.filePath(u"key.pem"_s);
    QProcess make;
    make.start(openssl,
               {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"1"_s, u"-subj"_s,
                u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, key, u"-out"_s,
                cert});
    // Generating an RSA key can be slow, hence the long wait.
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);

    ServiceOptions options = TestService::defaultOptions();
    options.tlsCertificateFile = cert;
    options.tlsKeyFile = key;
    TestService server(options);
    QVERIFY2(server.baseUrl().startsWith(u"https://127.0.0.1:"_s), qPrintable(server.baseUrl()));

    TestHttp https(server.baseUrl());
    // This client trusts exactly the test certificate and nothing else.
    https.setCaCertificates(QSslCertificate::fromPath(cert));
    const TestHttpReply grant = https.send("GET", passwordPath(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()});
    QCOMPARE(grant.status, 200);
    const QString access = grant.object().value("access_token"_L1).toString();
    QCOMPARE(https.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(access)}).status, 200);

    // Without trust in the certificate the client refuses, as it should.
    TestHttp untrusting(server.baseUrl());
    const TestHttpReply refused = untrusting.send("GET", u"oauth/api/types"_s);
    // Status 0 means that no HTTP answer came back at all.
    QCOMPARE(refused.status, 0);
    QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
}

void tst_ServiceStartup::demoAccountOnlyWhenAsked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"service.sqlite"_s);
    ServiceOptions options = fileOptions(path);
    options.demoAccount = false;
    {
        // Not even when the first thing done to an empty database is adding an account.
        TimeLoggingService first(options);
        // addUser succeeds on a service that was never started.
        QVERIFY(first.addUser(u"own@zorvel.test"_s, u"own-password"_s));
    }
    {
        TestService server(options);
        TestHttp http(server.baseUrl());
        // The password grant with an unknown account gives 400.
        QCOMPARE(http.send("GET", passwordPath(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).status, 400);
        QCOMPARE(http.send("GET", passwordPath(u"own@zorvel.test"_s, u"own-password"_s), {}, {clientAuth()}).status,
                 200);
    }
    // The same file, now with the demo wanted: it is added to a database that already has an
    // account.
    options.demoAccount = true;
    TestService server(options);
    TestHttp http(server.baseUrl());
    QCOMPARE(http.send("GET", passwordPath(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).status, 200);
    // It can go, and with it everything it held.
    QVERIFY(server->removeUser(u"demo@zorvel.test"_s));
    QCOMPARE(http.send("GET", passwordPath(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).status, 400);
    QString error;
    // A second removal fails, and the error says there is no such account.
    QVERIFY(!server->removeUser(u"demo@zorvel.test"_s, &error));
    QVERIFY2(error.contains(u"no account"_s), qPrintable(error));
}

// The database holds every account's password hash and activities: whatever the umask, the
// folders made for it and the file are the owner's alone, and an older, wider file is narrowed.
void tst_ServiceStartup::filesAreOwnerOnly()
{
    // With the umask cleared, nothing masks the modes, so the modes checked below come from the
    // service alone; the guard puts the old umask back.
    const mode_t umask = ::umask(0);
    const auto restore = qScopeGuard([umask] { ::umask(umask); });
    // Returns the permission bits of `path`, or -1 when stat fails.
    const auto modeOf = [](const QString &path) {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"a/b"_s);
    // Both levels, a and a/b, are created, and each must come out as 0700.
    QVERIFY(ServiceDatabase::createPrivateFolders(folder, nullptr));
    QCOMPARE(modeOf(dir.filePath(u"a"_s)), 0700);
    QCOMPARE(modeOf(folder), 0700);
    const QString path = folder + u"/service.sqlite"_s;
    {
        TestService server(fileOptions(path));
        QVERIFY(server->addUser(u"own@zorvel.test"_s, u"own-password"_s));
    }
    QCOMPARE(modeOf(path), 0600);

    // Widens the file to 0644 so that the next start has to narrow it back to 0600.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(modeOf(path), 0644);
    TestService again(fileOptions(path));
    QCOMPARE(modeOf(path), 0600);
}

// Started by its socket unit, the service serves on the socket systemd holds for it, and only
// if that one is loopback's.
void tst_ServiceStartup::servesOnAHandedOverSocket()
{
    // Builds an IPv4 listening socket on the given address. The zeroed sockaddr leaves the port at
    // 0, so the kernel picks a free one; -1 means that bind or listen failed.
    const auto listeningSocket = [](in_addr_t address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    ServiceOptions options = TestService::defaultOptions();
    options.listenDescriptor = listeningSocket(INADDR_LOOPBACK);
    QVERIFY(options.listenDescriptor >= 0);
    TimeLoggingService service(options);
    QString error;
    QVERIFY2(service.start(&error), qPrintable(error));
    // The service reads its port from the socket it was handed.
    QVERIFY(service.port() != 0);
    TestHttp http(service.baseUrl());
    QCOMPARE(http.send("GET", passwordPath(u"demo@zorvel.test"_s, u"demo"_s), {}, {clientAuth()}).status, 200);

    // A socket bound to every address is refused, since it is not a loopback one.
    options.listenDescriptor = listeningSocket(INADDR_ANY);
    QVERIFY(options.listenDescriptor >= 0);
    TimeLoggingService everywhere(options);
    QVERIFY(!everywhere.start(&error));
    QVERIFY2(error.contains(u"not on loopback"_s), qPrintable(error));
    ::close(options.listenDescriptor);
}

void tst_ServiceStartup::reuseIsDetectedAfterARestart()
{
    QTemporaryDir dir;
    ServiceOptions options = fileOptions(dir.filePath(u"service.sqlite"_s));
    // With rotation on, each refresh returns a new refresh token and the one used is spent.
    options.rotateRefreshTokens = true;
    const auto refresh = [](TestService &server, const QString &token) {
        return TestHttp(server.baseUrl())
            .send("POST", u"oauth/token?grant_type=refresh_token&refresh_token="_s + token, {}, {clientAuth()});
    };
    TimeLoggingService::TokenPair first;
    QString next;
    {
        TestService server(options);
        first = server.demoTokens();
        next = refresh(server, first.refreshToken).object().value("refresh_token"_L1).toString();
        QVERIFY(!next.isEmpty() && next != first.refreshToken);
    }
    TestService server(options);
    // The first token was spent before the restart; the second service still recognises it as
    // reused, so that state is kept in the file.
    const TestHttpReply reused = refresh(server, first.refreshToken);
    QCOMPARE(reused.status, 400);
    QVERIFY(reused.object().value("error_description"_L1).toString().startsWith("Reused refresh token"_L1));
    // Once reuse is detected, the token issued from the spent one is refused too.
    QCOMPARE(refresh(server, next).status, 400);
}

void tst_ServiceStartup::expiredTokensArePurged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"service.sqlite"_s);
    ServiceOptions options = fileOptions(path);
    // One-second lifetimes let both tokens expire after a short wait.
    options.tokenLifetimeSeconds = 1;
    options.refreshTokenLifetimeSeconds = 1;
    {
        TestService server(options);
        server.demoTokens();
    }
    // Waits past both lifetimes before the next start.
    QTest::qWait(1100);
    {
        // Only starting the service runs the purge; it is stopped again at once.
        TestService restarted(options);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"purged"_s);
    db.setDatabaseName(path);
    QVERIFY(db.open());
    // Counts the remaining tokens per kind, so that each kind can be checked.
    QSqlQuery query(u"SELECT kind, COUNT(*) FROM tokens GROUP BY kind"_s, db);
    QMap<QString, int> counts;
    while (query.next())
        counts.insert(query.value(0).toString(), query.value(1).toInt());
    // The access token stays a while, so that its holder hears "expired" rather than "invalid".
    QCOMPARE(counts, (QMap<QString, int> {{u"access"_s, 1}}));
    db.close();
    // Dropping this last handle lets removeDatabase release the connection without it still being
    // in use.
    db = {};
    QSqlDatabase::removeDatabase(u"purged"_s);
}

QTEST_GUILESS_MAIN(tst_ServiceStartup)
#include "tst_servicestartup.moc"
