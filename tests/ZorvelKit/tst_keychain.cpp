// The keyring layer: both stores answer the same statuses for the same calls,
// the file store keeps its file private and survives a corrupt one, and the process's choice of store.
#include "Platform/FileKeychainBackend.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretServiceKeychainBackend.h"
#include "Service/ZVCredentialStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qplatformdefs.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// Unique to this test, so that parallel tests never meet its items.
const QString kService = u"org.zorvel.tst_keychain::Items"_s;

// Finds the item by service, and by account when one is given, then copies its content. status
// ends as the find's failure or the copy's result, and a failed find returns an empty array.
QByteArray readItem(const QString &service, const std::optional<QString> &account, qint32 *status)
{
    KeychainItemRef item;
    *status = account ? Keychain::findGenericPassword(service, *account, &item)
                      : Keychain::findGenericPassword(service, &item);
    if (*status != KeychainStatus::Success)
        return {};
    QByteArray data;
    *status = Keychain::copyContent(item, &data);
    return data;
}

// Deletes every item of the service; returns how many there were.
int clearService(const QString &service)
{
    int count = 0;
    KeychainItemRef item;
    // Stops at the first find or delete that fails, or after 100 deletions, so a delete that never
    // removes its item cannot loop forever.
    while (count < 100 && Keychain::findGenericPassword(service, &item) == KeychainStatus::Success
           && Keychain::deleteItem(item) == KeychainStatus::Success)
        ++count;
    return count;
}

// Returns only the nine permission bits. A failed stat gives mode_t(-1), which matches neither
// 0700 nor 0600.
mode_t modeOf(const QString &path)
{
    QT_STATBUF status {};
    if (QT_STAT(QFile::encodeName(path).constData(), &status) != 0)
        return mode_t(-1);
    return status.st_mode & 0777;
}

QtMessageHandler g_previousHandler = nullptr;
QStringList g_keychainLines;
// Records only lines that start with "Keychain: ", and passes every message on to the previous
// handler so normal output is kept.
void recordKeychainLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith("Keychain: "_L1))
        g_keychainLines.append(message);
    g_previousHandler(type, context, message);
}
} // namespace

// Runs first, before any test forces a store: the process makes its own choice.
class tst_KeychainChoice : public QObject
{
    Q_OBJECT

private slots:
    // Must run before anything sets a testing backend, which main ensures by running this class
    // first.
    void choiceIsMadeOnceAndLogged()
    {
        g_keychainLines.clear();
        // The handler is installed only around the two backend() calls, so only the choice's own
        // log lines are recorded.
        g_previousHandler = qInstallMessageHandler(recordKeychainLines);
        const auto first = Keychain::backend();
        const auto second = Keychain::backend();
        qInstallMessageHandler(g_previousHandler);

        QVERIFY(first);
        QCOMPARE(second, first);
        // One line across two calls shows that the choice is made once and then reused.
        QCOMPARE(g_keychainLines.size(), 1);
        // Both outcomes pass, each with its own log line, so the test holds with or without a
        // Secret Service on the bus.
        if (dynamic_cast<SecretServiceKeychainBackend *>(first.get())) {
            QCOMPARE(g_keychainLines.first(), u"Keychain: using the Secret Service"_s);
            // Where a Secret Service answers, nothing of the keyring lands in a file.
            QCOMPARE(Keychain::addGenericPassword(kService, u"choice"_s, "secret"_ba), KeychainStatus::Success);
            QVERIFY(!QFile::exists(FileKeychainBackend::defaultPath()));
            QCOMPARE(clearService(kService), 1);
        } else {
            QVERIFY2(g_keychainLines.first().startsWith("Keychain: no Secret Service answered"_L1),
                     qPrintable(g_keychainLines.first()));
        }
    }
};

class tst_Keychain : public QObject
{
    Q_OBJECT

private slots:
    // Every test of tst_Keychain runs once per row: first against the file store, then against the
    // Secret Service.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("file") << u"file"_s;
        QTest::newRow("secret-service") << u"secret-service"_s;
    }

    // Installs this row's store, then empties kService so left-overs from earlier tests or runs
    // are not counted.
    void init()
    {
        QFETCH_GLOBAL(QString, store);
        if (store == "file"_L1) {
            QVERIFY(m_dir.isValid());
            // m_dir lives as long as the class, so successive tests share this file; clearing
            // kService keeps them apart.
            Keychain::setBackendForTesting(std::make_shared<FileKeychainBackend>(m_dir.filePath(u"keyring.json"_s)));
        } else {
            // The connection is made once and reused. If none can be made, the test is skipped
            // rather than failed.
            if (!m_secretService)
                m_secretService = SecretServiceKeychainBackend::connect();
            if (!m_secretService)
                QSKIP("No Secret Service on this session bus (scripts/test starts one)");
            Keychain::setBackendForTesting(m_secretService);
        }
        clearService(kService);
    }

    void cleanup()
    {
        // Items are removed while this row's store is still installed, before the testing store is
        // unset.
        clearService(kService);
        Keychain::setBackendForTesting(nullptr);
    }

    void missingItemIsItemNotFoundForEveryCall()
    {
        qint32 status = 0;
        // Covers both find overloads, with and without an account.
        readItem(kService, std::nullopt, &status);
        QCOMPARE(status, KeychainStatus::ItemNotFound);
        readItem(kService, u"nobody"_s, &status);
        QCOMPARE(status, KeychainStatus::ItemNotFound);
        // A reference to an item that is not (or no longer) there.
        const KeychainItemRef stale {kService, u"nobody"_s, nullptr};
        QByteArray data;
        QCOMPARE(Keychain::copyContent(stale, &data), KeychainStatus::ItemNotFound);
        QCOMPARE(Keychain::deleteItem(stale), KeychainStatus::ItemNotFound);
    }

    void dataReadsBackByteForByte_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty account, text") << QString() << "{\"accessToken\":\"x\"}"_ba;
        QTest::newRow("no data") << u"someone"_s << QByteArray();
        // The explicit length 6 keeps the embedded NUL bytes; without it the constructor would
        // stop at the first NUL. The account is non-ASCII.
        QTest::newRow("NUL and high bytes") << u"b\u00e9n"_s << QByteArray("\x00\x01\xff\xfe\x80\x00", 6);
        QTest::newRow("large") << u"big"_s << QByteArray(64 * 1024, 'z');
    }

    void dataReadsBackByteForByte()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, data);
        QCOMPARE(Keychain::addGenericPassword(kService, account, data), KeychainStatus::Success);

        KeychainItemRef item;
        // A find without an account returns the single item, and its account must be the one
        // stored, even when empty.
        QCOMPARE(Keychain::findGenericPassword(kService, &item), KeychainStatus::Success);
        QCOMPARE(item.account, account);
        QByteArray read;
        QCOMPARE(Keychain::copyContent(item, &read), KeychainStatus::Success);
        QCOMPARE(read, data);
        QCOMPARE(Keychain::deleteItem(item), KeychainStatus::Success);
        QCOMPARE(Keychain::findGenericPassword(kService, &item), KeychainStatus::ItemNotFound);
    }

    void accountsAndServicesAreMatchedExactly()
    {
        QCOMPARE(Keychain::addGenericPassword(kService, u"alice"_s, "alice's"_ba), KeychainStatus::Success);
        QCOMPARE(Keychain::addGenericPassword(kService, u"bob"_s, "bob's"_ba), KeychainStatus::Success);
        // Adding for the same account again replaces, never duplicates.
        QCOMPARE(Keychain::addGenericPassword(kService, u"bob"_s, "bob's new"_ba), KeychainStatus::Success);

        qint32 status = 0;
        QCOMPARE(readItem(kService, u"alice"_s, &status), "alice's"_ba);
        QCOMPARE(readItem(kService, u"bob"_s, &status), "bob's new"_ba);
        // "ali" is a prefix of "alice" and must not match it.
        readItem(kService, u"ali"_s, &status);
        QCOMPARE(status, KeychainStatus::ItemNotFound);
        // Service names must match in full: a longer one and a shorter one both find nothing.
        readItem(kService + u"2"_s, std::nullopt, &status);
        QCOMPARE(status, KeychainStatus::ItemNotFound);
        readItem(kService.chopped(1), std::nullopt, &status);
        QCOMPARE(status, KeychainStatus::ItemNotFound);

        // Two items, because bob's second add replaced his first.
        QCOMPARE(clearService(kService), 2);
    }

    void secretServiceItemIsVisibleToOtherTools()
    {
        QFETCH_GLOBAL(QString, store);
        if (store != "secret-service"_L1)
            QSKIP("the Secret Service's own item attributes");
        const QString tool = QStandardPaths::findExecutable(u"secret-tool"_s);
        if (tool.isEmpty())
            QSKIP("secret-tool is not installed");

        QCOMPARE(Keychain::addGenericPassword(kService, u"ours"_s, "stored by us"_ba), KeychainStatus::Success);
        QProcess lookup;
        // secret-tool looks items up by the attributes service and account, so ours must carry
        // exactly those.
        lookup.start(tool, {u"lookup"_s, u"service"_s, kService, u"account"_s, u"ours"_s});
        QVERIFY(lookup.waitForFinished(10'000));
        QCOMPARE(lookup.readAllStandardOutput(), "stored by us"_ba);

        // And an item another tool stored under the service is ours to find, read and delete.
        QCOMPARE(clearService(kService), 1);
        QProcess storing;
        // secret-tool store reads the secret from standard input, hence the write followed by
        // closeWriteChannel.
        storing.start(tool, {u"store"_s, u"--label=theirs"_s, u"service"_s, kService, u"account"_s, u"theirs"_s});
        QVERIFY(storing.waitForStarted());
        storing.write("stored by them");
        storing.closeWriteChannel();
        QVERIFY(storing.waitForFinished(10'000));
        QVERIFY2(storing.exitCode() == 0, storing.readAllStandardError().constData());
        qint32 status = 0;
        const QByteArray theirs = readItem(kService, std::nullopt, &status);
        // The status first: empty data alone cannot tell a missing item from an empty secret.
        QCOMPARE(status, KeychainStatus::Success);
        QCOMPARE(theirs, "stored by them"_ba);
        QCOMPARE(clearService(kService), 1);
    }

private:
    // Holds keyring.json for the file row.
    QTemporaryDir m_dir;
    // Kept across the tests of the secret-service row, so the connection is made only once.
    std::shared_ptr<KeychainBackend> m_secretService;
};

// What only the file store has: its file and directory, and what it makes of a bad file.
class tst_FileKeychainBackend : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // emplace destroys the previous directory and makes a new one, so each test starts with no
        // file.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        // The file lies in a subdirectory that does not exist yet, so the store has to create it.
        m_path = m_dir->filePath(u"zorvel/keyring.json"_s);
        m_store = std::make_shared<FileKeychainBackend>(m_path);
    }

    void fileAndDirectoryAreOwnerOnly_data()
    {
        QTest::addColumn<bool>("directoryExists");
        QTest::newRow("new directory") << false;
        QTest::newRow("directory made by someone else, open to all") << true;
    }

    void fileAndDirectoryAreOwnerOnly()
    {
        QFETCH(bool, directoryExists);
        const QString directory = QFileInfo(m_path).absolutePath();
        if (directoryExists) {
            QVERIFY(QDir().mkpath(directory));
            // Opening the directory to all first shows that the store changes the mode of an
            // existing directory, not only of one it makes.
            QVERIFY(::chmod(QFile::encodeName(directory).constData(), 0777) == 0);
        }
        // Even with a process umask that takes nothing away.
        const mode_t previousMask = ::umask(0);
        const qint32 status = m_store->add(u"s"_s, u"a"_s, "secret"_ba);
        ::umask(previousMask);
        QCOMPARE(status, KeychainStatus::Success);
        QCOMPARE(modeOf(directory), mode_t(0700));
        QCOMPARE(modeOf(m_path), mode_t(0600));
        // No temporary file is left beside it.
        QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden), QStringList {u"keyring.json"_s});
    }

    void corruptFileReadsAsNoItemAndIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("accountsLeft");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("not JSON") << "\x00\xff garbage"_ba << QStringList();
        QTest::newRow("truncated") << "{\"items\": [{\"service\": \"s\", \"acc"_ba << QStringList();
        QTest::newRow("a list at the top") << "[{\"service\": \"s\"}]"_ba << QStringList();
        QTest::newRow("items of the wrong kind") << "{\"items\": 5}"_ba << QStringList();
        // Invalid base64 data and a numeric account each drop only their own item; "good"
        // survives.
        QTest::newRow("one bad item beside a good one")
            << "{\"items\": [{\"service\": \"s\", \"account\": \"bad\", \"data\": \"!!not base64!!\"},"
               " {\"service\": \"s\", \"account\": 7, \"data\": \"\"},"
               " {\"service\": \"s\", \"account\": \"good\", \"data\": \"b2xk\"}]}"_ba
            << QStringList {u"good"_s};
        // Past kMaximumFileSize the whole file counts as unreadable, even though it starts with a
        // valid item, so "good" is lost.
        QTest::newRow("larger than a store can be")
            << "{\"items\": [{\"service\": \"s\", \"account\": \"good\", \"data\": \"b2xk\"}], \"pad\": \""_ba
                + QByteArray(FileKeychainBackend::kMaximumFileSize, 'x') + "\"}"
            << QStringList();
    }

    void corruptFileReadsAsNoItemAndIsReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, accountsLeft);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        if (!content.isEmpty() || accountsLeft.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Keychain: the file store at .* cannot be read"_s));
        KeychainItemRef item;
        const qint32 found = m_store->find(u"s"_s, u"bad"_s, &item);
        QCOMPARE(found, KeychainStatus::ItemNotFound);
        // Said once, not on every read.
        QCOMPARE(m_store->find(u"s"_s, u"bad"_s, &item), KeychainStatus::ItemNotFound);

        // The add writes a readable store over the corrupt content.
        QCOMPARE(m_store->add(u"s"_s, u"new"_s, "new"_ba), KeychainStatus::Success);
        QStringList accounts;
        // Drains the service and records accounts in the order find returns them: survivors first,
        // then "new".
        while (m_store->find(u"s"_s, std::nullopt, &item) == KeychainStatus::Success) {
            accounts.append(item.account);
            QCOMPARE(m_store->remove(item), KeychainStatus::Success);
        }
        accountsLeft.append(u"new"_s);
        QCOMPARE(accounts, accountsLeft);
    }

    void unusablePathFailsWithoutCrashing()
    {
        // A directory where the file belongs: nothing can be read and nothing written.
        QVERIFY(QDir().mkpath(m_path));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Keychain: the file store at .* cannot be read"_s));
        KeychainItemRef item;
        QCOMPARE(m_store->find(u"s"_s, std::nullopt, &item), KeychainStatus::ItemNotFound);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Keychain: cannot write the file store at "_s));
        // With a directory at the file path, writing reports IOError.
        QCOMPARE(m_store->add(u"s"_s, u"a"_s, "x"_ba), KeychainStatus::IOError);
    }

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
    std::shared_ptr<FileKeychainBackend> m_store;
};

// A call that may show a desktop prompt waits for the person without stopping
// the program: the GUI thread goes on serving its events, and whoever grabs the
// pointer or keyboard hears when to let go.
class tst_WaitingForPerson : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // The tokens are kept so cleanup can remove both observers before the test object goes
        // away.
        m_tokens = {center.addObserver(kKeychainWillWaitForPersonNotification,
                                       [this](const QString &) { m_notices.append(u"will"_s); }),
                    center.addObserver(kKeychainDidWaitForPersonNotification,
                                       [this](const QString &) { m_notices.append(u"did"_s); })};
        m_notices.clear();
    }
    void cleanup()
    {
        for (const NotificationCenter::Token token : m_tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
    }

    // The program's keyring calls run on the keyring's own thread: the caller
    // goes on at once, nothing of ours runs inside the call (no event loop is
    // spun for it), and the continuation comes back on the GUI thread.
    void callsNeverNestAnEventLoop()
    {
        QSemaphore personAnswered;
        bool timerFired = false;
        QList<int> order;
        QThread *continuationThread = nullptr;
        // A zero-delay timer queued before the calls; it must not fire before the checks below,
        // which shows that perform ran no event loop.
        QTimer::singleShot(0, [&] { timerFired = true; });
        Keychain::perform([&]() -> Keychain::Continuation {
            // Runs on the keyring thread and blocks there until the test releases the semaphore.
            // After 10 s without a release the status is NotAvailable.
            const qint32 status = SecretServiceKeychainBackend::waitForPerson([&](GCancellable *) {
                return personAnswered.tryAcquire(1, 10'000) ? KeychainStatus::Success : KeychainStatus::NotAvailable;
            });
            // status is captured by value because it is a local of the worker lambda. The rest by
            // reference stays valid because the test waits for the continuation with QTRY.
            return [&, status] {
                order.append(status);
                continuationThread = QThread::currentThread();
            };
        });
        // A second call waits its turn behind the first.
        Keychain::perform([&]() -> Keychain::Continuation {
            return [&] {
                order.append(1);
            };
        });
        QVERIFY(!timerFired);
        QVERIFY(order.isEmpty());
        // The "will" notice arrives while the call is still blocked waiting for the person.
        QTRY_COMPARE(m_notices, QStringList {u"will"_s}); // the prompt may take the grab now
        QVERIFY(order.isEmpty());
        personAnswered.release();
        // Success, then 1: the continuations run in the order the calls were made.
        QTRY_COMPARE(order, (QList<int> {KeychainStatus::Success, 1}));
        QCOMPARE(continuationThread, QThread::currentThread());
        QCOMPARE(m_notices, (QStringList {u"will"_s, u"did"_s}));
    }

    // On the real Secret Service, unlocked: a store and a removal answer later,
    // and no event of the program is served inside either call.
    void anUnlockedKeyringAnswersWithoutNesting()
    {
        if (!SecretServiceKeychainBackend::connect())
            QSKIP("No Secret Service on this session bus (scripts/test starts one)");
        Keychain::setBackendForTesting(SecretServiceKeychainBackend::connect());
        ZVCredentialStorage &storage = ZVCredentialStorage::sharedCredentialStorage();
        auto token = std::make_shared<ZVToken>();
        token->setAccessToken(u"nesting"_s);
        bool timerFired = false;
        std::optional<bool> stored;
        std::optional<bool> removed;
        QTimer::singleShot(0, [&] { timerFired = true; });
        // storeToken returns before anything is stored; its callback comes later.
        storage.storeToken(token, [&](bool ok) { stored = ok; });
        QVERIFY(!timerFired);
        // hasToken reflects queued calls at once, before they reach the store.
        QVERIFY(storage.hasToken()); // what the queued store will leave
        storage.removeToken([&](bool ok) { removed = ok; });
        QVERIFY(!timerFired);
        QVERIFY(!storage.hasToken());
        // Neither callback has run yet; both calls are still queued behind each other.
        QVERIFY(!stored && !removed);
        QTRY_VERIFY(stored && removed);
        QVERIFY(*stored && *removed);
        QVERIFY(!storage.hasToken());
        Keychain::setBackendForTesting(nullptr);
    }

    void otherThreadsSimplyWait()
    {
        qint32 status = 0;
        std::thread other([&] {
            // Off the GUI thread, waitForPerson just blocks the calling thread until the work
            // returns.
            status
                = SecretServiceKeychainBackend::waitForPerson([](GCancellable *) { return KeychainStatus::Success; });
        });
        other.join();
        QCOMPARE(status, KeychainStatus::Success);
        // The notices are the GUI thread's, queued there.
        QVERIFY(m_notices.isEmpty());
        QTRY_COMPARE(m_notices, (QStringList {u"will"_s, u"did"_s}));
    }

private:
    QList<NotificationCenter::Token> m_tokens;
    QStringList m_notices;
};

// Runs the four classes in turn in one process. tst_KeychainChoice goes first, so the process
// picks its own store before any test sets one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Set before any test runs, since QStandardPaths locations derive from these names.
    QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
    QCoreApplication::setApplicationName(u"tst_keychain"_s);
    int failures = 0;
    {
        tst_KeychainChoice choice;
        failures += QTest::qExec(&choice, argc, argv);
    }
    {
        tst_Keychain keychain;
        failures += QTest::qExec(&keychain, argc, argv);
    }
    {
        tst_FileKeychainBackend file;
        failures += QTest::qExec(&file, argc, argv);
    }
    {
        tst_WaitingForPerson waiting;
        failures += QTest::qExec(&waiting, argc, argv);
    }
    // Sum of the failure counts of all four classes, so any failure gives a nonzero exit code.
    return failures;
}

#include "tst_keychain.moc"
