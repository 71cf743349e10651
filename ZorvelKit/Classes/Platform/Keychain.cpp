#include "Platform/Keychain.h"

#include "Platform/FileKeychainBackend.h"
#include "Platform/Log.h"
#include "Platform/SecretServiceKeychainBackend.h"

#include <mutex>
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

// The file store beside the chosen Secret Service, when there is one to keep clear.
std::shared_ptr<FileKeychainBackend> leftFile()
{
    BackendState &s = state();
    std::lock_guard lock(s.mutex);
    return s.forced ? nullptr : s.leftFile;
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
        if (s.forced)
            return s.forced;
        if (!s.chosen)
            s.chosen = chooseBackend(s);
        chosen = s.chosen;
        if (std::exchange(s.leftFileToMove, false))
            fileToMove = s.leftFile;
    }
    // Outside the lock: the move may wait for an unlock prompt, and the program's
    // own keyring calls go on meanwhile.
    if (fileToMove)
        moveFileIntoKeyring(*chosen, *fileToMove);
    return chosen;
}

void Keychain::setBackendForTesting(std::shared_ptr<KeychainBackend> backend)
{
    BackendState &s = state();
    std::lock_guard lock(s.mutex);
    s.forced = std::move(backend);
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
