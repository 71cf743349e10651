#include "Platform/Keychain.h"

#include "Platform/FileKeychainBackend.h"
#include "Platform/Log.h"
#include "Platform/SecretServiceKeychainBackend.h"

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
struct BackendState
{
    std::mutex mutex;
    std::shared_ptr<KeychainBackend> chosen;
    std::shared_ptr<KeychainBackend> forced;
    // With the Secret Service chosen: the file store that an earlier run without
    // one may have left, to be moved over once and kept clear afterwards.
    std::shared_ptr<FileKeychainBackend> leftFile;
    bool leftFileToMove = false;
    // Until the move has run, a peek answers from the file first.
    bool moving = false;
    // The same for a forced store.
    std::shared_ptr<FileKeychainBackend> forcedLeftFile;
    bool forcedLeftFileToMove = false;

    std::shared_ptr<FileKeychainBackend> &left() { return forced ? forcedLeftFile : leftFile; }
    bool &leftToMove() { return forced ? forcedLeftFileToMove : leftFileToMove; }
};

BackendState &state()
{
    static BackendState s;
    return s;
}

std::shared_ptr<KeychainBackend> chooseBackend(BackendState &s)
{
    QString whyNot;
    if (auto secretService = SecretServiceKeychainBackend::connect(&whyNot)) {
        qCInfo(lcKeyring).noquote() << "Keychain: using the Secret Service";
        s.leftFile = std::make_shared<FileKeychainBackend>(FileKeychainBackend::defaultPath());
        s.leftFileToMove = s.leftFile->exists();
        return secretService;
    }
    auto file = std::make_shared<FileKeychainBackend>(FileKeychainBackend::defaultPath());
    qCInfo(lcKeyring).noquote() << u"Keychain: no Secret Service answered (%1); using the owner-only file store at %2"_s
                                       .arg(whyNot, file->path());
    return file;
}

// How long the end of the program waits for keyring calls asked for before it.
constexpr std::chrono::seconds kQuitGrace {5};

// The keyring's own thread: jobs run one at a time in the order they were
// posted, so a Logout's removal can never overtake, or be overtaken by, a store
// or a move posted before it.
class KeychainThread
{
public:
    void post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }
    // Returns once every job posted so far has run.
    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    }
    // Runs what was posted, then ends the thread; later posts start it again.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_running = true;
            }
            job();
            {
                std::lock_guard lock(m_mutex);
                m_running = false;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Never destroyed: the application's end stops it (see Keychain::perform),
// while the state its jobs use still exists.
KeychainThread &keychainThread()
{
    static KeychainThread *thread = new KeychainThread;
    return *thread;
}

void stopAtExit()
{
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!stopped.wait_for(lock, kQuitGrace, [&] { return done; }))
            SecretServiceKeychainBackend::cancelWaits();
    });
    keychainThread().stop();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    stopped.notify_one();
    watchdog.join();
}

// One store per machine: what a run without a Secret Service stored goes into
// the keyring, and what it deleted goes from there too; then the file goes.
void moveFileIntoKeyring(KeychainBackend &keyring, FileKeychainBackend &file)
{
    bool moved = true;
    for (const FileKeychainBackend::Removal &removal : file.removals()) {
        KeychainItemRef item;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const qint32 found = keyring.find(removal.service, removal.account, &item);
            if (found == KeychainStatus::ItemNotFound)
                break;
            if (found != KeychainStatus::Success || keyring.remove(item) != KeychainStatus::Success) {
                moved = false;
                break;
            }
        }
    }
    const QList<FileKeychainBackend::Item> items = file.items();
    for (const FileKeychainBackend::Item &item : items)
        moved = keyring.add(item.service, item.account, item.data) == KeychainStatus::Success && moved;
    if (moved && file.removeFile()) {
        qCInfo(lcKeyring).noquote()
            << u"Keychain: moved %1 item(s) from the file store at %2 into the Secret Service and deleted the file"_s
                   .arg(items.size())
                   .arg(file.path());
    } else {
        qCWarning(lcKeyring).noquote()
            << u"Keychain: the file store at %1 could not be moved into the Secret Service; a later run tries again"_s
                   .arg(file.path());
    }
}

// The store in use, chosen on the first call; the caller holds s.mutex.
std::shared_ptr<KeychainBackend> chosenLocked(BackendState &s)
{
    if (!s.forced && !s.chosen)
        s.chosen = chooseBackend(s);
    return s.forced ? s.forced : s.chosen;
}

// The file store beside the chosen Secret Service, when there is one to keep clear.
std::shared_ptr<FileKeychainBackend> leftFile()
{
    BackendState &s = state();
    std::lock_guard lock(s.mutex);
    return s.left();
}
} // namespace

std::shared_ptr<KeychainBackend> Keychain::backend()
{
    BackendState &s = state();
    std::shared_ptr<KeychainBackend> chosen;
    std::shared_ptr<FileKeychainBackend> fileToMove;
    {
        // The probe may take up to its timeout; callers arriving meanwhile wait for
        // its answer rather than probing a second time.
        std::lock_guard lock(s.mutex);
        chosen = chosenLocked(s);
        if (std::exchange(s.leftToMove(), false)) {
            fileToMove = s.left();
            s.moving = true;
        }
    }
    // Outside the lock, as it may wait for an unlock prompt. The program's own
    // calls all run on the keyring's thread, behind it.
    if (fileToMove) {
        moveFileIntoKeyring(*chosen, *fileToMove);
        std::lock_guard lock(s.mutex);
        s.moving = false;
    }
    return chosen;
}

void Keychain::setBackendForTesting(std::shared_ptr<KeychainBackend> backend,
                                    std::shared_ptr<FileKeychainBackend> leftFile)
{
    BackendState &s = state();
    std::lock_guard lock(s.mutex);
    s.forced = std::move(backend);
    s.forcedLeftFile = s.forced ? std::move(leftFile) : nullptr;
    s.forcedLeftFileToMove = s.forcedLeftFile && s.forcedLeftFile->exists();
}

void Keychain::perform(std::function<Continuation()> job)
{
    // The thread ends with the application, before anything its jobs use goes.
    // What was asked before (a Logout just before Quit) still runs; a call that
    // waits for a person after kQuitGrace is withdrawn with its prompt.
    if (QCoreApplication::instance()) {
        [[maybe_unused]] static const bool registered = (qAddPostRoutine(&stopAtExit), true);
    }
    keychainThread().post([job = std::move(job)] {
        backend(); // the first job moves a left file store, before anything else touches the keyring
        Continuation continuation = job();
        if (continuation && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(continuation), Qt::QueuedConnection);
    });
}

void Keychain::waitForPerformed()
{
    keychainThread().waitUntilIdle();
}

qint32 Keychain::peekGenericPassword(const QString &service, std::optional<QByteArray> *data)
{
    if (service.isEmpty() || !data)
        return KeychainStatus::Param;
    BackendState &s = state();
    std::shared_ptr<KeychainBackend> chosen;
    std::shared_ptr<FileKeychainBackend> unmoved;
    {
        std::lock_guard lock(s.mutex);
        chosen = chosenLocked(s);
        if (s.leftToMove() || s.moving)
            unmoved = s.left();
    }
    KeychainItemRef item;
    if (unmoved) {
        // What the move will make of the keyring: the file's item replaces the
        // keyring's, and what the file removed is gone from it.
        if (unmoved->find(service, std::nullopt, &item) == KeychainStatus::Success) {
            QByteArray bytes;
            const qint32 status = unmoved->read(item, &bytes);
            if (status == KeychainStatus::Success)
                *data = bytes;
            return status;
        }
        for (const FileKeychainBackend::Removal &removal : unmoved->removals())
            if (removal.service == service)
                return KeychainStatus::ItemNotFound;
    }
    const qint32 found = chosen->find(service, std::nullopt, &item);
    if (found != KeychainStatus::Success)
        return found;
    return chosen->peek(item, data);
}

qint32 Keychain::findGenericPassword(const QString &service, KeychainItemRef *item)
{
    if (service.isEmpty() || !item)
        return KeychainStatus::Param;
    return backend()->find(service, std::nullopt, item);
}

qint32 Keychain::findGenericPassword(const QString &service, const QString &account, KeychainItemRef *item)
{
    if (service.isEmpty() || !item)
        return KeychainStatus::Param;
    return backend()->find(service, account, item);
}

qint32 Keychain::copyContent(const KeychainItemRef &item, QByteArray *data)
{
    if (item.service.isEmpty() || !data)
        return KeychainStatus::Param;
    return backend()->read(item, data);
}

qint32 Keychain::addGenericPassword(const QString &service, const QString &account, const QByteArray &data)
{
    if (service.isEmpty())
        return KeychainStatus::Param;
    const qint32 status = backend()->add(service, account, data);
    if (status == KeychainStatus::Success) {
        if (const auto file = leftFile())
            file->discard(service, account);
    }
    return status;
}

qint32 Keychain::deleteItem(const KeychainItemRef &item)
{
    if (item.service.isEmpty())
        return KeychainStatus::Param;
    const qint32 status = backend()->remove(item);
    // Whatever the keyring said: a token the file kept must not outlive a Logout.
    if (const auto file = leftFile())
        file->discard(item.service, item.account);
    return status;
}

void Keychain::discardLeftovers(const QString &service)
{
    if (const auto file = leftFile())
        file->discard(service, std::nullopt);
}
