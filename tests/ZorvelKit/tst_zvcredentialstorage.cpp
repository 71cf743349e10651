// Token and credential storage against both keyring stores (the Secret Service
// of the test session and the owner-only file), and its reports when the keyring fails.
#include "Platform/Assertion.h"
#include "Platform/FileKeychainBackend.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretServiceKeychainBackend.h"
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "tst_keychain_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <qplatformdefs.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// Tests how tokens and user/password credentials are stored in, read from and removed from the
// keyring, and what is reported when the keyring fails. tst_TokenStore runs each behaviour against
// the file store and the session's Secret Service. tst_TokenStoreFailures uses a scripted store
// that returns chosen statuses and records each call, to check call order, reports, retries and
// owed removals. tst_TokenStoreOrder holds a gated keyring partway through moving a file store, to
// check that calls queued meanwhile are not undone. The remaining tests start this same executable
// with --child, so a run can use an unreachable or real bus with its own data directory, and main
// runs the four test objects in turn.
const QString kTestUser = u"tst_zvcredentialstorage@zorvel.test"_s;

// A child run of this test with its own data, settings and home in dir, no
// display and the default logging; the session bus is the caller's to choose.
QProcessEnvironment childEnvironment(const QTemporaryDir &dir)
{
    // The child keeps the rest of the parent's environment, and only these entries are replaced.
    // Data, config and home all point inside dir, so every file the child writes is deleted along
    // with the temporary directory. Logging rules are dropped so the parent's rules do not filter
    // the warnings the parent later matches in the child's stderr.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    environment.insert(u"HOME"_s, dir.path());
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"QT_LOGGING_RULES"_s);
    return environment;
}

// The organization domain and application name choose where QSettings is kept. By the pattern
// serviceNameFollowsTheProgramsIdentity expects, they also choose the keychain service name, here
// "org.zorvel.tst_zvcredentialstorage::TokenStore". main sets this identity before any test, and a
// test that changes the identity must restore it.
void useOwnIdentity()
{
    QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
    QCoreApplication::setApplicationName(u"tst_zvcredentialstorage"_s);
}

// An empty optional stays an absent field on the token, which is not the same as an empty string:
// the "empty strings stay empty, not absent" row depends on that difference surviving a round
// trip.
ZVTokenPtr makeToken(std::optional<QString> access, std::optional<QString> refresh, std::optional<QDateTime> expiresAt)
{
    auto token = std::make_shared<ZVToken>();
    token->setAccessToken(access);
    token->setRefreshToken(refresh);
    token->setExpiresAt(expiresAt);
    return token;
}

// Collects what reaches the assertion handler while it lives.
class ReportRecorder
{
public:
    // One call to the assertion handler, with its three arguments kept in the order the handler
    // receives them.
    struct Report
    {
        QString operation, file, message;
    };
    // The handler lambda captures this, so reports reach this object for as long as it is the
    // current handler. The handler it replaces is kept so the destructor can put it back.
    ReportRecorder()
    {
        m_previous = AssertionHandler::setCurrentHandler(
            [this](const QString &operation, const QString &file, const QString &message) {
                m_reports.append({operation, file, message});
            });
    }
    // Restoring the previous handler lets recorders nest and end in order. tst_TokenStore makes
    // one per test through an optional, and refusedLogoutIsOwed ends its recorder in an inner
    // scope.
    ~ReportRecorder() { AssertionHandler::setCurrentHandler(m_previous); }
    const QList<Report> &reports() const { return m_reports; }
    // Only the message texts, in the order they arrived; tests that also check the operation and
    // file use reports().
    QStringList messages() const
    {
        QStringList list;
        for (const Report &report : m_reports)
            list.append(report.message);
        return list;
    }

private:
    QList<Report> m_reports;
    AssertionHandler::Handler m_previous;
};

// The lookup is by service alone, so an item under any account counts. Only ItemNotFound gives
// true; any other failure status gives false, so a store that errors fails the check instead of
// passing it.
bool noItemOfService(const QString &service)
{
    KeychainItemRef item;
    return Keychain::findGenericPassword(service, &item) == KeychainStatus::ItemNotFound;
}
} // namespace

// Declaring the shared token pointer as a metatype lets QTest::addColumn and QFETCH carry it
// through the data tables.
Q_DECLARE_METATYPE(ZVTokenPtr)

// Every behaviour runs once per store: the global table below.
class tst_TokenStore : public QObject
{
    Q_OBJECT

private slots:
    // The global data makes the whole test object run once for each row, first with the file store
    // and then with the Secret Service. init reads which store to use with QFETCH_GLOBAL.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("file") << u"file"_s;
        QTest::newRow("secret-service") << u"secret-service"_s;
    }

    void init()
    {
        QFETCH_GLOBAL(QString, store);
        if (store == "file"_L1) {
            QVERIFY(m_dir.isValid());
            // Every test and row of this object uses the same m_dir, so the file store at this
            // path lives on until the object is destroyed. The clearing removal in init is what
            // keeps tests from seeing each other's items.
            Keychain::setBackendForTesting(
                std::make_shared<FileKeychainBackend>(m_dir.filePath(u"zorvel/keyring.json"_s)));
        } else {
            // The connection is made on the first Secret Service row and then reused; a failed
            // connect is tried again at the next init.
            if (!m_secretService)
                m_secretService = SecretServiceKeychainBackend::connect();
            if (!m_secretService)
                QSKIP("No Secret Service on this session bus (scripts/test starts one)");
            Keychain::setBackendForTesting(m_secretService);
        }
        // The recorder is installed before the clearing removal, so a report from that removal
        // also makes the test's empty-report checks fail.
        m_recorder.emplace();
        // Clears items left by an earlier test, row or run, so each test starts with nothing under
        // the service.
        ZVCredentialStorage::removeFromDefaultKeychain();
    }

    // Removing, then checking that no item of any account remains, makes every test also prove
    // that removal works on the current store. The recorder is dropped, which restores the
    // previous handler, before the default store comes back.
    void cleanup()
    {
        ZVCredentialStorage::removeFromDefaultKeychain();
        QVERIFY(noItemOfService(ZVCredentialStorage::keychainServiceName()));
        m_recorder.reset();
        Keychain::setBackendForTesting(nullptr);
    }

    // A missing item is not an error: reading gives a null token, and removing nothing reports
    // nothing.
    void withoutItemThereIsNoTokenAndNoReport()
    {
        QCOMPARE(ZVCredentialStorage::sharedCredentialStorage().token(), nullptr);
        ZVCredentialStorage::sharedCredentialStorage().removeToken();
        QCOMPARE(m_recorder->messages(), QStringList());
    }

    void tokenReadsBackAsStored_data()
    {
        QTest::addColumn<ZVTokenPtr>("token");
        // The expiry is built from milliseconds, so a round trip that keeps only whole seconds
        // fails. The last row shifts the same instant to a +02:00 offset, and QDateTime equality
        // compares instants.
        const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(1'800'000'123'456, Qt::UTC);
        QTest::newRow("all fields") << makeToken(u"access-1"_s, u"refresh-1"_s, expiry);
        QTest::newRow("no expiresAt, as the refresh stores it") << makeToken(u"access-2"_s, u"refresh-2"_s, {});
        QTest::newRow("no refreshToken") << makeToken(u"access-3"_s, {}, expiry);
        QTest::newRow("no accessToken") << makeToken({}, u"refresh-4"_s, expiry);
        QTest::newRow("empty strings stay empty, not absent") << makeToken(u""_s, u""_s, {});
        // Quotes, backslashes and characters beyond the Basic Multilingual Plane test the
        // encoding's escaping. The refresh token is JSON-looking text that must come back as the
        // same string, not as parsed JSON.
        QTest::newRow("quotes, backslashes, non-ASCII")
            << makeToken(u"a\"b\\c\u00e9\u20ac\U0001F600"_s, u"{\"x\": null}"_s, expiry.toOffsetFromUtc(7200));
    }

    // Each field is compared as an optional, so both "absent" and "empty" must come back exactly
    // as they were stored.
    void tokenReadsBackAsStored()
    {
        QFETCH(ZVTokenPtr, token);
        ZVCredentialStorage::sharedCredentialStorage().storeToken(token);
        const ZVTokenPtr read = ZVCredentialStorage::sharedCredentialStorage().token();
        QVERIFY(read);
        QCOMPARE(read->accessToken(), token->accessToken());
        QCOMPARE(read->refreshToken(), token->refreshToken());
        QCOMPARE(read->expiresAt(), token->expiresAt());
        QCOMPARE(m_recorder->messages(), QStringList());
    }

    // The second token has no refresh token, so reading nullopt shows that the second store
    // replaced the whole item and did not merge it with the first.
    void storingTwiceLeavesOneItemWithTheSecondToken()
    {
        auto &storage = ZVCredentialStorage::sharedCredentialStorage();
        storage.storeToken(makeToken(u"first"_s, u"first-refresh"_s, {}));
        storage.storeToken(makeToken(u"second"_s, {}, {}));
        const ZVTokenPtr read = storage.token();
        QVERIFY(read);
        QCOMPARE(read->accessToken(), u"second"_s);
        QCOMPARE(read->refreshToken(), std::nullopt);

        // One removal must leave nothing behind if there was only one item.
        storage.removeToken();
        QVERIFY(noItemOfService(ZVCredentialStorage::keychainServiceName()));
        QCOMPARE(storage.token(), nullptr);
        QCOMPARE(m_recorder->messages(), QStringList());
    }

    // The item is added under an account other than the one the storage would use, yet token()
    // finds it and removeToken() deletes it: both work by service, whatever the account.
    void itemOfAnotherAccountIsFoundReadAndDeleted()
    {
        const QString service = ZVCredentialStorage::keychainServiceName();
        QCOMPARE(Keychain::addGenericPassword(service, u"someone-else"_s, makeToken(u"theirs"_s, {}, {})->encode()),
                 KeychainStatus::Success);
        const ZVTokenPtr read = ZVCredentialStorage::sharedCredentialStorage().token();
        QVERIFY(read);
        QCOMPARE(read->accessToken(), u"theirs"_s);

        ZVCredentialStorage::sharedCredentialStorage().removeToken();
        QVERIFY(noItemOfService(service));
        QCOMPARE(m_recorder->messages(), QStringList());
    }

    // Each row puts bytes in the item that cannot be decoded as a token: empty, not JSON, binary
    // with embedded NULs, JSON of the wrong shape, a wrong type, or an expiry that does not parse.
    void itemThatIsNoTokenArchiveReadsAsNoToken_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("no data") << QByteArray();
        QTest::newRow("not JSON") << "access=abc"_ba;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x00", 5);
        QTest::newRow("a list") << R"(["accessToken"])"_ba;
        QTest::newRow("a number where a string belongs") << R"({"accessToken": 42})"_ba;
        QTest::newRow("a date that is no date") << R"({"accessToken": "a", "expiresAt": "soon"})"_ba;
    }

    // Undecodable content is treated like a missing item, with a null token and no report, rather
    // than as a keyring failure.
    void itemThatIsNoTokenArchiveReadsAsNoToken()
    {
        QFETCH(QByteArray, data);
        QCOMPARE(Keychain::addGenericPassword(ZVCredentialStorage::keychainServiceName(), QString(), data),
                 KeychainStatus::Success);
        QCOMPARE(ZVCredentialStorage::sharedCredentialStorage().token(), nullptr);
        QCOMPARE(m_recorder->messages(), QStringList());
    }

    // The user name is kept in QSettings under "ZorvelUser", and the password is kept in the
    // keyring under service "zorvel" with the user as the account. Persistence 0 is stored and
    // must come back unchanged.
    void credentialRoundTrip()
    {
        auto &storage = ZVCredentialStorage::sharedCredentialStorage();
        storage.setCredential({kTestUser, u"first password"_s, 0});
        // A second store for the same user replaces the first.
        storage.setCredential({kTestUser, u"p\u00e4ssw\u00f6rd"_s, 0});
        QCOMPARE(QSettings().value(u"ZorvelUser"_s).toString(), kTestUser);

        URLCredential read = storage.credential();
        QCOMPARE(read.user, kTestUser);
        QCOMPARE(read.password, u"p\u00e4ssw\u00f6rd"_s);
        QCOMPARE(read.persistence, 0);

        // Removal has to clear both places: the settings key and the keyring item for that
        // account. After that, reading gives neither a user nor a password.
        storage.removeCredential();
        QVERIFY(!QSettings().contains(u"ZorvelUser"_s));
        KeychainItemRef item;
        // Unlike noItemOfService, this three-argument lookup checks only the account of the test
        // user.
        QCOMPARE(Keychain::findGenericPassword(u"zorvel"_s, kTestUser, &item), KeychainStatus::ItemNotFound);
        read = storage.credential();
        QCOMPARE(read.user, std::nullopt);
        QCOMPARE(read.password, std::nullopt);
    }

    void credentialWithoutUserQueriesTheEmptyAccount()
    {
        // With no user in settings, credential() looks up the item whose account is the null
        // string, so the item is added under exactly that account.
        QSettings().remove(u"ZorvelUser"_s);
        QCOMPARE(Keychain::addGenericPassword(u"zorvel"_s, QString(), "nobody's password"_ba), KeychainStatus::Success);
        const URLCredential read = ZVCredentialStorage::sharedCredentialStorage().credential();
        QCOMPARE(read.user, std::nullopt);
        QCOMPARE(read.password, u"nobody's password"_s);

        // Removal without a user clears the same empty-account item.
        ZVCredentialStorage::sharedCredentialStorage().removeCredential();
        KeychainItemRef item;
        QCOMPARE(Keychain::findGenericPassword(u"zorvel"_s, QString(), &item), KeychainStatus::ItemNotFound);
    }

private:
    // A single temporary directory for the whole object, holding the file store of every test in
    // it.
    QTemporaryDir m_dir;
    // Kept across tests so the Secret Service connection is made only once.
    std::shared_ptr<KeychainBackend> m_secretService;
    // Optional so that init can create a recorder and cleanup can destroy it, once per test.
    std::optional<ReportRecorder> m_recorder;
};

// A store that answers the statuses a test gives it.
class ScriptedBackend final : public KeychainBackend
{
public:
    // Each status is returned by one operation. With the defaults, every operation succeeds and
    // exactly one item holds a token whose access token is "scripted".
    qint32 findStatus = KeychainStatus::Success;
    qint32 readStatus = KeychainStatus::Success;
    qint32 addStatus = KeychainStatus::Success;
    qint32 removeStatus = KeychainStatus::Success;
    QByteArray data = makeToken(u"scripted"_s, {}, {})->encode();
    int items = 1; // found while there are any; a successful remove takes one
    // The name of every operation in the order called; tests compare this list to check how the
    // storage walks the keyring.
    QStringList calls;

    QString description() const override { return u"a scripted store"_s; }
    // A failing findStatus is returned before items is looked at, so a failing find works the same
    // with or without items. The item returned carries the service but no account and a null
    // handle.
    qint32 find(const QString &service, const std::optional<QString> &, KeychainItemRef *item) override
    {
        calls.append(u"find"_s);
        if (findStatus != KeychainStatus::Success)
            return findStatus;
        if (items == 0)
            return KeychainStatus::ItemNotFound;
        *item = KeychainItemRef {service, QString(), nullptr};
        return findStatus;
    }
    // The output buffer is written only when the scripted read succeeds.
    qint32 read(const KeychainItemRef &, QByteArray *out) override
    {
        calls.append(u"read"_s);
        if (readStatus == KeychainStatus::Success)
            *out = data;
        return readStatus;
    }
    qint32 add(const QString &, const QString &, const QByteArray &) override
    {
        calls.append(u"add"_s);
        return addStatus;
    }
    qint32 remove(const KeychainItemRef &) override
    {
        calls.append(u"remove"_s);
        // ItemNotFound also uses up an item, which models an item that disappeared before the
        // delete. In the "gone before the delete" row, the next find then sees none.
        if (removeStatus == KeychainStatus::Success || removeStatus == KeychainStatus::ItemNotFound)
            --items;
        return removeStatus;
    }
};

class tst_TokenStoreFailures : public QObject
{
    Q_OBJECT

private slots:
    // A fresh scripted store for every test, so statuses, item count and recorded calls never
    // carry over from one test to the next.
    void init() { Keychain::setBackendForTesting(m_backend = std::make_shared<ScriptedBackend>()); }
    void cleanup()
    {
        // Waits for keyring work that is still queued, such as the retry in refusedLogoutIsOwed,
        // before the scripted store is replaced.
        Keychain::waitForPerformed();
        Keychain::setBackendForTesting(nullptr);
        // A leftover owed-removal flag would make the next test's first keyring use retry a
        // removal and record calls that test does not expect.
        QSettings().remove(ZVCredentialStorage::kRemovalOwedKey);
    }

    // A failed find other than not-found gives a report. A failed read of the content only logs a
    // warning, and both cases give a null token.
    void readFailures_data()
    {
        QTest::addColumn<qint32>("findStatus");
        QTest::addColumn<qint32>("readStatus");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("not found") << KeychainStatus::ItemNotFound << KeychainStatus::Success << QStringList()
                                   << QString();
        QTest::newRow("locked keyring")
            << KeychainStatus::InteractionNotAllowed << KeychainStatus::Success
            << QStringList {u"Unexpected error while fetching accounts from keychain: -25308"_s} << QString();
        QTest::newRow("content unreadable") << KeychainStatus::Success << KeychainStatus::NotAvailable << QStringList()
                                            << u"Error from SecKeychainItemCopyContent: -25291"_s;
        QTest::newRow("item gone between find and read")
            << KeychainStatus::Success << KeychainStatus::ItemNotFound << QStringList()
            << u"Error from SecKeychainItemCopyContent: -25300"_s;
    }

    void readFailures()
    {
        QFETCH(qint32, findStatus);
        QFETCH(qint32, readStatus);
        QFETCH(QStringList, reports);
        QFETCH(QString, logLine);
        m_backend->findStatus = findStatus;
        m_backend->readStatus = readStatus;
        // ignoreMessage both hides the expected warning and makes the test fail if that warning
        // never appears.
        if (!logLine.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, logLine.toUtf8().constData());
        ReportRecorder recorder;
        QCOMPARE(ZVCredentialStorage::sharedCredentialStorage().token(), nullptr);
        QCOMPARE(recorder.messages(), reports);
        // Every report must name the token-reading operation and the storage's source file.
        for (const auto &report : recorder.reports()) {
            QCOMPARE(report.operation, u"ZVCredentialStorage::tokenFromDefaultKeychain"_s);
            QCOMPARE(report.file, u"ZorvelKit/Classes/Service/ZVCredentialStorage"_s);
        }
    }

    // The existing item is removed first: find, remove, then find again, which now sees nothing.
    // Only after that is the add tried, so a failed add leaves no token at all, not the old one,
    // and that failure is reported once.
    void storeFailureIsReportedAfterTheOldItemIsGone()
    {
        m_backend->addStatus = KeychainStatus::IOError;
        ReportRecorder recorder;
        ZVCredentialStorage::sharedCredentialStorage().storeToken(makeToken(u"t"_s, {}, {}));
        QCOMPARE(m_backend->calls, (QStringList {u"find"_s, u"remove"_s, u"find"_s, u"add"_s}));
        QCOMPARE(recorder.messages(), QStringList {u"Error while storing accounts in keychain: -36"_s});
        QCOMPARE(recorder.reports().first().operation, u"ZVCredentialStorage::storeTokenInDefaultKeychain"_s);
    }

    // A null token runs only the removal part of storing (find, remove, find) and never calls add.
    void storingNoTokenOnlyRemoves()
    {
        ReportRecorder recorder;
        ZVCredentialStorage::sharedCredentialStorage().storeToken(nullptr);
        QCOMPARE(m_backend->calls, (QStringList {u"find"_s, u"remove"_s, u"find"_s}));
        QCOMPARE(recorder.messages(), QStringList());
    }

    // Each row gives the statuses, the starting item count, the exact calls, the reports, and
    // whether removeToken() reports success. Removal loops over find and remove until a find sees
    // nothing. With three items that means three removes and four finds.
    void removalFailures_data()
    {
        QTest::addColumn<qint32>("findStatus");
        QTest::addColumn<qint32>("removeStatus");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("removed");
        const QStringList findOnly {u"find"_s};
        const QStringList findRemoveFind {u"find"_s, u"remove"_s, u"find"_s};
        const QString deleteFailed = u"Error while deleting accounts from keychain: %1"_s;
        QTest::newRow("nothing stored") << KeychainStatus::ItemNotFound << KeychainStatus::Success << findOnly
                                        << QStringList() << 0 << true;
        QTest::newRow("deleted") << KeychainStatus::Success << KeychainStatus::Success << findRemoveFind
                                 << QStringList() << 1 << true;
        // Items of other accounts under the same service go too.
        QTest::newRow("three items, all deleted")
            << KeychainStatus::Success << KeychainStatus::Success
            << QStringList {u"find"_s, u"remove"_s, u"find"_s, u"remove"_s, u"find"_s, u"remove"_s, u"find"_s}
            << QStringList() << 3 << true;
        QTest::newRow("gone before the delete")
            << KeychainStatus::Success << KeychainStatus::ItemNotFound << findRemoveFind << QStringList() << 1 << true;
        // Reported once, though both the find and the final check see the status.
        QTest::newRow("find fails") << KeychainStatus::InteractionNotAllowed << KeychainStatus::Success << findOnly
                                    << QStringList {deleteFailed.arg(-25308)} << 1 << false;
        // The person dismissed the prompt: no second prompt, and the removal is owed.
        QTest::newRow("delete refused") << KeychainStatus::Success << KeychainStatus::InteractionNotAllowed
                                        << QStringList {u"find"_s, u"remove"_s}
                                        << QStringList {deleteFailed.arg(-25308)} << 1 << false;
        // Another failure may be an item that went meanwhile; this one stays.
        QStringList sixteenAttempts;
        // Builds sixteen find/remove pairs with no final find: a delete that keeps failing this
        // way is given up after sixteen attempts and reported once.
        for (int i = 0; i < 16; ++i)
            sixteenAttempts << u"find"_s << u"remove"_s;
        QTest::newRow("delete keeps failing")
            << KeychainStatus::Success << KeychainStatus::NotAvailable << sixteenAttempts
            << QStringList {deleteFailed.arg(-25291)} << 1 << false;
    }

    void removalFailures()
    {
        QFETCH(qint32, findStatus);
        QFETCH(qint32, removeStatus);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, reports);
        QFETCH(int, items);
        QFETCH(bool, removed);
        m_backend->findStatus = findStatus;
        m_backend->removeStatus = removeStatus;
        m_backend->items = items;
        ReportRecorder recorder;
        // True only when nothing remains. A false result leaves the owed flag set, which the next
        // check expects.
        QCOMPARE(ZVCredentialStorage::sharedCredentialStorage().removeToken(), removed);
        QCOMPARE(m_backend->calls, calls);
        QCOMPARE(recorder.messages(), reports);
        // An owed removal counts as done: signed out, and the next read tries again.
        QCOMPARE(QSettings().value(ZVCredentialStorage::kRemovalOwedKey).toBool(), !removed);
        // The flag is cleared here, so the next data row does not start with an owed removal.
        QSettings().remove(ZVCredentialStorage::kRemovalOwedKey);
    }

    // The person dismisses the prompt of a Logout's removal: the program is
    // signed out all the same and says so, and the next read tries again.
    void refusedLogoutIsOwed()
    {
        // Every remove is refused, while the scripted store still starts with one item, so
        // hasToken() is true at first.
        m_backend->removeStatus = KeychainStatus::InteractionNotAllowed;
        ZVCredentialStorage &storage = ZVCredentialStorage::sharedCredentialStorage();
        QVERIFY(storage.hasToken());
        int notices = 0;
        // Counts the notices that the token could not be removed; the test expects exactly one.
        const auto observer = NotificationCenter::defaultCenter().addObserver(kTokenNotRemovedNotification,
                                                                              [&](const QString &) { ++notices; });
        std::optional<bool> removed;
        {
            ReportRecorder recorder;
            ZVClient::sharedInstance().logout([&](bool ok) { removed = ok; });
            // The program counts as signed out right after logout() is called, before the refused
            // removal has finished and before its callback arrives.
            QVERIFY(!storage.hasToken());
            // QTRY_VERIFY runs the event loop until the logout callback has set removed.
            QTRY_VERIFY(removed);
            QCOMPARE(recorder.messages(), QStringList {u"Error while deleting accounts from keychain: -25308"_s});
        }
        NotificationCenter::defaultCenter().removeObserver(observer);
        QVERIFY(!*removed);
        QCOMPARE(notices, 1);
        QVERIFY(QSettings().value(ZVCredentialStorage::kRemovalOwedKey).toBool());

        // The first question of a run (here, of this one) tries again, on the
        // keyring's thread; should the keyring refuse again, the screen hears of it.
        m_backend->removeStatus = KeychainStatus::Success;
        m_backend->calls.clear();
        QVERIFY(!storage.hasToken());
        // The retry runs on the keyring's thread, so the test waits for it before looking at the
        // calls and the flag.
        Keychain::waitForPerformed();
        QCOMPARE(m_backend->calls, (QStringList {u"find"_s, u"remove"_s, u"find"_s}));
        QVERIFY(!QSettings().contains(ZVCredentialStorage::kRemovalOwedKey));
        QVERIFY(!storage.hasToken());
    }

    // The domain's labels are reversed, the application name and "::TokenStore" are added, and an
    // empty domain falls back to zorvel.org. For example, "tools.example.com" with "App" gives
    // "com.example.tools.App::TokenStore".
    void serviceNameFollowsTheProgramsIdentity_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("service");
        QTest::newRow("the program") << u"zorvel.org"_s << u"Zorvel"_s << u"org.zorvel.Zorvel::TokenStore"_s;
        QTest::newRow("three labels") << u"tools.example.com"_s << u"App"_s << u"com.example.tools.App::TokenStore"_s;
        QTest::newRow("no domain") << QString() << u"Zorvel"_s << u"org.zorvel.Zorvel::TokenStore"_s;
    }

    void serviceNameFollowsTheProgramsIdentity()
    {
        QFETCH(QString, domain);
        QFETCH(QString, application);
        QFETCH(QString, service);
        QCoreApplication::setOrganizationDomain(domain);
        QCoreApplication::setApplicationName(application);
        const QString name = ZVCredentialStorage::keychainServiceName();
        // The test identity is put back before the comparison, because a failing QCOMPARE returns
        // from the function and would leave the wrong identity for every later test.
        useOwnIdentity();
        QCOMPARE(name, service);
    }

    // Runs this executable as a child with a session bus that fails or never
    // answers: it must fall back to the file store and say so, within the timeout.
    void unreachableSecretServiceFallsBackToTheFileStore_data()
    {
        QTest::addColumn<bool>("silentBus");
        QTest::newRow("no bus at the address") << false;
        QTest::newRow("a bus that never answers") << true;
    }

    void unreachableSecretServiceFallsBackToTheFileStore()
    {
        QFETCH(bool, silentBus);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // With no server listening, nothing is at the bus path, so connecting fails at once. With
        // the server, connecting succeeds but no answer ever comes, so the child must rely on its
        // timeout.
        QLocalServer silent;
        if (silentBus)
            QVERIFY(silent.listen(dir.filePath(u"silent-bus"_s))); // accepts, never reads or writes

        QProcessEnvironment environment = childEnvironment(dir);
        // In both rows the child's only session bus is the socket path inside dir.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"silent-bus"_s));
        const QString storePath = dir.filePath(u"data/zorvel/keyring.json"_s);

        // Each call starts a fresh child process of this executable on the same environment and
        // data directory, so files kept by one run are seen by the next.
        auto runChild = [&](const QString &action) {
            QProcess child;
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, action});
            // Waits up to 60 seconds; a child still running is killed, and its exit code and
            // output are then of no use.
            const bool finished = child.waitForFinished(60'000);
            if (!finished)
                child.kill();
            return std::tuple {finished, child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()),
                               QString::fromUtf8(child.readAllStandardError())};
        };

        const auto [readFinished, readCode, readOut, readErr] = runChild(u"read"_s);
        QVERIFY2(readFinished, "the child hung on the keyring");
        QCOMPARE(readCode, 0);
        QCOMPARE(readOut.trimmed(), u"no token"_s);
        // The line must report the fallback and end with the exact store path, which is escaped so
        // the path is matched literally.
        const QRegularExpression choice(
            u"Keychain: no Secret Service answered \\(.+\\); using the owner-only file store at "_s
            + QRegularExpression::escape(storePath) + u'$');
        QVERIFY2(readErr.split(u'\n').filter(choice).size() == 1, qPrintable(readErr));
        // Exactly one keyring line in total: the store choice is announced once per run and
        // nothing else is logged.
        QCOMPARE(readErr.count(u"Keychain: "_s), 1);

        if (silentBus)
            return; // each run would wait out the timeout again; the rest does not depend on the bus

        // What one run stores, the next run reads; the token itself never reaches the log.
        const auto [storeFinished, storeCode, storeOut, storeErr] = runChild(u"store"_s);
        QVERIFY(storeFinished);
        QCOMPARE(storeCode, 0);
        // The fixed token text of the "store" action is searched for in stderr to show that the
        // token's value is never logged.
        QVERIFY(!storeErr.contains(u"child-access-token"_s));
        const auto [againFinished, againCode, againOut, againErr] = runChild(u"read"_s);
        QVERIFY(againFinished);
        QCOMPARE(againOut.trimmed(), u"token child-access-token"_s);
        QVERIFY(!againErr.contains(u"child-access-token"_s));
        // The store file's permission bits must be read and write for the owner only, with nothing
        // for group or others.
        QT_STATBUF status;
        QCOMPARE(QT_STAT(QFile::encodeName(storePath).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

private:
    std::shared_ptr<ScriptedBackend> m_backend;
};

// The program's own keyring calls run one at a time, in the order they were
// made, behind the move of a file store an earlier run left: a Logout or a
// sign-in made while the move waits for the keyring is never undone by it.
class tst_TokenStoreOrder : public QObject
{
    Q_OBJECT

private slots:
    // A new temporary directory for every test; emplace deletes the previous one. Here the file
    // store is the one to be moved from, and the gated store stands in for the keyring, whose
    // chosen operation can be held until release().
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_file = std::make_shared<FileKeychainBackend>(m_dir->filePath(u"keyring.json"_s));
        m_keyring = std::make_shared<GatedKeychainBackend>();
        m_service = ZVCredentialStorage::keychainServiceName();
    }
    // Releasing first lets a held operation finish, so waitForPerformed can drain the queue before
    // the default store is restored.
    void cleanup()
    {
        m_keyring->release();
        Keychain::waitForPerformed();
        Keychain::setBackendForTesting(nullptr);
    }

    void logoutDuringTheMove()
    {
        // Token A is written straight into the file store, with the empty account, before the
        // keyring is attached. Attaching then gives the storage a file store left by an earlier
        // run to move.
        QCOMPARE(m_file->add(m_service, QString(), makeToken(u"A"_s, {}, {})->encode()), KeychainStatus::Success);
        m_keyring->hold(u"add"_s);
        Keychain::setBackendForTesting(m_keyring, m_file);
        ZVCredentialStorage &storage = ZVCredentialStorage::sharedCredentialStorage();
        QVERIFY(storage.hasToken()); // the file's token, as the move will leave it

        std::optional<ZVTokenPtr> read;
        std::optional<bool> removed;
        // Queued first: this read waits behind the move. Holding the keyring's add stops the move
        // before A reaches the keyring.
        storage.token([&](const ZVTokenPtr &token) { read = token; });
        QTRY_VERIFY(m_keyring->isHolding()); // the move waits for the keyring
        // Queued behind the read while the move is held. hasToken() already answers false, before
        // any of the queued work runs.
        storage.removeToken([&](bool ok) { removed = ok; });
        QVERIFY(!storage.hasToken());
        m_keyring->release();
        QTRY_VERIFY(read && removed);
        QVERIFY(*read);
        QCOMPARE((*read)->accessToken(), u"A"_s); // asked before the Logout
        QVERIFY(*removed);
        // After release, the move, the read and the Logout run in order: the keyring ends up empty
        // and the file is gone, so the move did not bring A back.
        QVERIFY(m_keyring->items().isEmpty());
        QVERIFY(!m_file->exists());
        QCOMPARE(storage.token(), nullptr);
    }

    void signInDuringTheMoveOutlivesItsOldRemoval()
    {
        // The file remembers a Logout of a run that could not reach the keyring.
        QCOMPARE(m_file->add(m_service, QString(), makeToken(u"old"_s, {}, {})->encode()), KeychainStatus::Success);
        // After the add and the remove, the file store is still there with no item in it, while
        // the keyring still holds "old". The move must carry out this Logout by deleting "old"
        // from the keyring.
        KeychainItemRef item;
        QCOMPARE(m_file->find(m_service, QString(), &item), KeychainStatus::Success);
        QCOMPARE(m_file->remove(item), KeychainStatus::Success);
        QCOMPARE(m_keyring->add(m_service, QString(), makeToken(u"old"_s, {}, {})->encode()), KeychainStatus::Success);
        // The move's deletion of the keyring's "old" item is held, so the sign-in below is queued
        // while the move is still unfinished.
        m_keyring->hold(u"remove"_s);
        Keychain::setBackendForTesting(m_keyring, m_file);
        ZVCredentialStorage &storage = ZVCredentialStorage::sharedCredentialStorage();
        QVERIFY(!storage.hasToken());

        std::optional<bool> stored;
        std::optional<ZVTokenPtr> read;
        // Queued while the move's removal waits; hasToken() becomes true as soon as the store is
        // requested.
        storage.storeToken(makeToken(u"B"_s, {}, {}), [&](bool ok) { stored = ok; });
        QTRY_VERIFY(m_keyring->isHolding()); // the move's removal waits
        // Queued behind the store, so when it finally runs it must see B.
        storage.token([&](const ZVTokenPtr &token) { read = token; });
        QVERIFY(storage.hasToken());
        m_keyring->release();
        // B survives because the old removal ran before the store, and the file is gone because
        // the move finished.
        QTRY_VERIFY(stored && read);
        QVERIFY(*stored);
        QVERIFY(*read);
        QCOMPARE((*read)->accessToken(), u"B"_s);
        QVERIFY(!m_file->exists());
    }

private:
    // Optional so that each init can replace the directory and delete the old one.
    std::optional<QTemporaryDir> m_dir;
    std::shared_ptr<FileKeychainBackend> m_file;
    std::shared_ptr<GatedKeychainBackend> m_keyring;
    QString m_service;
};

// One token store per machine, across runs that alternate between a session
// with the Secret Service and one without (the owner-only file store): each
// run is a child process on the same data directory.
class tst_OneStorePerMachine : public QObject
{
    Q_OBJECT

private slots:
    // Every row needs the real Secret Service for its "keyring" runs, so the whole object is
    // skipped without one.
    void initTestCase()
    {
        if (!SecretServiceKeychainBackend::connect())
            QSKIP("No Secret Service on this session bus (scripts/test starts one)");
    }

    void runsAgreeOnTheToken_data()
    {
        // Each step: "<keyring|file> <store=TOKEN|logout|read>", a read with what it must
        // give ("token A" or "no token"); "moved" asks for the one log line of the move;
        // "no file" checks that the file store is gone.
        QTest::addColumn<QStringList>("steps");
        // The file run stores A. The first keyring run still reads A, moves it into the keyring
        // and deletes the file. After a keyring Logout, neither kind of run finds a token.
        QTest::newRow("file first, then the keyring") << QStringList {u"file store=A"_s,
                                                                      u"file read token A"_s,
                                                                      u"keyring read token A moved"_s,
                                                                      u"no file"_s,
                                                                      u"keyring read token A"_s,
                                                                      u"keyring logout"_s,
                                                                      u"keyring read no token"_s,
                                                                      u"file read no token"_s};
        QTest::newRow("the keyring first, then the file") << QStringList {
            u"keyring store=A"_s, u"file read no token"_s, u"file store=B"_s,       u"keyring read token B moved"_s,
            u"no file"_s,         u"keyring logout"_s,     u"file read no token"_s, u"keyring read no token"_s};
        // The file run's Logout happens while the keyring still holds A. The next keyring run
        // carries that Logout into the keyring as part of the move, so it reads no token.
        QTest::newRow("Logout where the keyring cannot be reached") << QStringList {u"keyring store=A"_s,
                                                                                    u"file store=B"_s,
                                                                                    u"file logout"_s,
                                                                                    u"file read no token"_s,
                                                                                    u"keyring read no token moved"_s,
                                                                                    u"no file"_s,
                                                                                    u"file read no token"_s};
        QTest::newRow("a store in the keyring replaces the file's token")
            << QStringList {u"file store=A"_s,       u"keyring store=C moved"_s, u"no file"_s,
                            u"file read no token"_s, u"keyring read token C"_s,  u"keyring logout"_s};
    }

    void runsAgreeOnTheToken()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storePath = dir.filePath(u"data/zorvel/keyring.json"_s);
        // The keyring of the test session is shared by every run and row, so each row starts by
        // signing out there; a failed start fails the row.
        QVERIFY(run(dir, u"keyring"_s, u"logout"_s).exitCode == 0); // a clean keyring to start from

        for (const QString &step : steps) {
            if (step == "no file"_L1) {
                QVERIFY2(!QFile::exists(storePath), qPrintable(step));
                continue;
            }
            // For example, "keyring read token A moved" gives where "keyring", action "read",
            // moved true, and the expected output "token A" from the words left over.
            QStringList words = step.split(u' ');
            const QString where = words.takeFirst();
            const QString action = words.takeFirst();
            const bool moved = words.removeAll(u"moved"_s) > 0;
            const Result result = run(dir, where, action);
            QVERIFY2(result.finished && result.exitCode == 0, qPrintable(step + u": "_s + result.err));
            if (action == "read"_L1)
                QVERIFY2(result.out.trimmed() == words.join(u' '), qPrintable(step + u": "_s + result.out));
            // A run that moved the file store logs exactly one move line; every other run must log
            // none.
            const qsizetype moveLines = result.err.count(u"Keychain: moved "_s);
            QVERIFY2(moveLines == (moved ? 1 : 0), qPrintable(step + u": "_s + result.err));
        }
        // Signs out again so the session keyring holds nothing from this row; the result is not
        // checked.
        run(dir, u"keyring"_s, u"logout"_s);
    }

private:
    // exitCode starts at -1, and finished stays false until the wait succeeds.
    struct Result
    {
        bool finished = false;
        int exitCode = -1;
        QString out;
        QString err;
    };

    // One run of this executable as a child: "keyring" on this session's bus,
    // "file" on a bus address where nothing listens.
    static Result run(const QTemporaryDir &dir, const QString &where, const QString &action)
    {
        // A "keyring" run keeps this session's bus address. A "file" run gets a path where nothing
        // listens, so its probe fails and it uses the file store inside dir.
        QProcessEnvironment environment = childEnvironment(dir);
        if (where == "file"_L1)
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, action});
        Result result;
        // Same 60-second limit as in the fallback test; a child that hangs is killed.
        result.finished = child.waitForFinished(60'000);
        if (!result.finished)
            child.kill();
        result.exitCode = child.exitCode();
        result.out = QString::fromUtf8(child.readAllStandardOutput());
        result.err = QString::fromUtf8(child.readAllStandardError());
        return result;
    }
};

namespace {
// "store" stores the fixed token the fallback test looks for, "store=X" stores X (mid(6) skips
// "store="), "logout" removes the token, and any other action reads the token and prints it. Only
// a failed store exits with 1.
int runChild(const QString &action)
{
    // The child's session bus is the one the parent chose; the first keyring use probes it.
    if (action == "store"_L1 || action.startsWith("store="_L1)) {
        const QString access = action == "store"_L1 ? u"child-access-token"_s : action.mid(6);
        return ZVCredentialStorage::sharedCredentialStorage().storeToken(makeToken(access, {}, {})) ? 0 : 1;
    }
    if (action == "logout"_L1) {
        ZVCredentialStorage::sharedCredentialStorage().removeToken();
        return 0;
    }
    const ZVTokenPtr token = ZVCredentialStorage::sharedCredentialStorage().token();
    // A token with no access token prints "token " followed by nothing.
    const QByteArray line = token ? "token " + token->accessToken().value_or(QString()).toUtf8() : "no token"_ba;
    std::printf("%s\n", line.constData());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    // The application object and identity are set up before the arguments are read and before a
    // child action runs, so parent and child use the same service name and settings.
    QCoreApplication app(argc, argv);
    useOwnIdentity();
    const QStringList arguments = QCoreApplication::arguments();
    // Child mode only for exactly "--child" and one action; any other arguments go to the test
    // objects.
    if (arguments.size() == 3 && arguments.at(1) == "--child"_L1)
        return runChild(arguments.at(2));

    // Each test object is created in its own scope, so its temporary directories and store
    // connections are gone before the next one starts. The exit status is the sum of the failure
    // counts from each qExec.
    int failures = 0;
    {
        tst_TokenStore store;
        failures += QTest::qExec(&store, argc, argv);
    }
    {
        tst_TokenStoreFailures failuresCase;
        failures += QTest::qExec(&failuresCase, argc, argv);
    }
    {
        tst_TokenStoreOrder order;
        failures += QTest::qExec(&order, argc, argv);
    }
    {
        tst_OneStorePerMachine oneStore;
        failures += QTest::qExec(&oneStore, argc, argv);
    }
    return failures;
}

#include "tst_zvcredentialstorage.moc"
