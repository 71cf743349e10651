// Generic-password items in the user's keyring: find by service, read data,
// add and delete, each answering a status (0, -25300 item not found, or a failure).
#pragma once

#include "Platform/KeychainBackend.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FileKeychainBackend;

// Statuses of every Keychain call. Failures are negative and stable, so that
// log lines and reports can name them by number.
namespace KeychainStatus {
inline constexpr qint32 Success = 0;
// No item matches.
inline constexpr qint32 ItemNotFound = -25300;
// The keyring is locked, or its unlock prompt was dismissed or not answered in time.
inline constexpr qint32 InteractionNotAllowed = -25308;
// The store did not answer or failed in a way that has no better status.
inline constexpr qint32 NotAvailable = -25291;
// The file store could not be written.
inline constexpr qint32 IOError = -36;
// An argument was not usable (an empty service, no place for the result).
inline constexpr qint32 Param = -50;
} // namespace KeychainStatus

// Posted on the GUI thread before a keyring call starts to wait for a person's
// answer to a desktop prompt, and after the last such call ended. Whoever holds
// the pointer or keyboard grab must let go in between, or nobody can answer.
// For a call on the keyring's own thread (Keychain::perform) both arrive queued.
inline const QString kKeychainWillWaitForPersonNotification = QStringLiteral("KeychainWillWaitForPersonNotification");
inline const QString kKeychainDidWaitForPersonNotification = QStringLiteral("KeychainDidWaitForPersonNotification");

// The store is chosen once per process, at first use: the Secret Service when
// one answers, else the owner-only file store; the choice is logged once. One
// store per machine: with the Secret Service chosen, what a file store left by
// an earlier run holds moves into the keyring (its removals too) and the file
// goes; every later add or delete also clears the item from such a file.
class Keychain final
{
public:
    Keychain() = delete;

    // The first item with the service, of any account.
    static qint32 findGenericPassword(const QString &service, KeychainItemRef *item);
    // The item with exactly this service and account.
    static qint32 findGenericPassword(const QString &service, const QString &account, KeychainItemRef *item);
    static qint32 copyContent(const KeychainItemRef &item, QByteArray *data);
    // An existing item of the same service and account is replaced.
    static qint32 addGenericPassword(const QString &service, const QString &account, const QByteArray &data);
    static qint32 deleteItem(const KeychainItemRef &item);
    // Clears every item of the service from a file store left beside the Secret
    // Service, also when the keyring itself holds none (nothing otherwise).
    static void discardLeftovers(const QString &service);

    // Whether the service has an item, asked without waiting for anybody: the
    // item's data, or an empty optional when the item exists but its keyring is
    // locked. Never moves a file store; answers as if the pending move had run.
    static qint32 peekGenericPassword(const QString &service, std::optional<QByteArray> *data);

    // Runs `job` on the keyring's own thread, after every job posted before it;
    // the continuation it returns (if any) then runs on the GUI thread. The GUI
    // thread never waits for the keyring this way, and no event loop of ours
    // runs inside a keyring call. The first job moves a left file store.
    using Continuation = std::function<void()>;
    static void perform(std::function<Continuation()> job);
    // Blocks until every job performed so far has run (not their continuations):
    // for callers that want the keyring at once, after what was asked of it before.
    static void waitForPerformed();

    // The store in use; makes the choice if nobody has yet, and moves a file
    // store that an earlier run left (sync callers; the program's own calls
    // run through perform).
    static std::shared_ptr<KeychainBackend> backend();
    // Forces a store for tests; nullptr goes back to the process's own choice.
    // A leftFile makes the forced store play the Secret Service beside a file
    // store that an earlier run left, to be moved at the next call.
    static void setBackendForTesting(std::shared_ptr<KeychainBackend> backend,
                                     std::shared_ptr<FileKeychainBackend> leftFile = nullptr);
};
