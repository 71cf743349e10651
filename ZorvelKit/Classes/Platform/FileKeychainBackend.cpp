/*
 * Stores keyring items in one JSON file, loading the whole file on each call and, for every
 * change, writing the whole file anew through save. The methods that touch the file take m_mutex
 * first, so each load-modify-save runs alone within the process; load and save themselves assume
 * it is held. A change that fails to save leaves the old file as it was, and an unreadable file
 * reads as empty rather than failing a call.
 */
#include "Platform/FileKeychainBackend.h"

#include "Platform/Keychain.h"
#include "Platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>

#include <QStandardPaths>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Owner read, write and search only (0700) for the directory; the file gets owner read and write
// (0600).
constexpr QFileDevice::Permissions kDirectoryPermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

FileKeychainBackend::FileKeychainBackend(QString path)
    : m_path(std::move(path))
{ }

QString FileKeychainBackend::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/zorvel/keyring.json"_s;
}

QString FileKeychainBackend::description() const
{
    return u"the owner-only file store at "_s + m_path;
}

// Takes the first match in file order; without an account any account of the service matches. The
// reference carries copies of the names, so read later looks them up again.
qint32 FileKeychainBackend::find(const QString &service, const std::optional<QString> &account, KeychainItemRef *item)
{
    std::lock_guard lock(m_mutex);
    for (const Item &stored : load().items) {
        if (stored.service == service && (!account || stored.account == *account)) {
            *item = KeychainItemRef {stored.service, stored.account, nullptr};
            return KeychainStatus::Success;
        }
    }
    return KeychainStatus::ItemNotFound;
}

// Needs the exact service and account pair, as find returned it.
qint32 FileKeychainBackend::read(const KeychainItemRef &item, QByteArray *data)
{
    std::lock_guard lock(m_mutex);
    for (const Item &stored : load().items) {
        if (stored.service == item.service && stored.account == item.account) {
            *data = stored.data;
            return KeychainStatus::Success;
        }
    }
    return KeychainStatus::ItemNotFound;
}

// Replaces any entry with the same pair, so the file never holds two, and drops a remembered
// removal of that pair so it cannot later delete the new secret; the entry moves to the end.
qint32 FileKeychainBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    Content content = load();
    content.items.removeIf([&](const Item &stored) { return stored.service == service && stored.account == account; });
    content.removals.removeIf(
        [&](const Removal &removal) { return removal.service == service && removal.account == account; });
    content.items.append(Item {service, account, data});
    return save(content);
}

// Nothing to remove returns ItemNotFound without writing the file.
qint32 FileKeychainBackend::remove(const KeychainItemRef &item)
{
    std::lock_guard lock(m_mutex);
    Content content = load();
    const auto removed = content.items.removeIf(
        [&](const Item &stored) { return stored.service == item.service && stored.account == item.account; });
    if (removed == 0)
        return KeychainStatus::ItemNotFound;
    // Taken out before appending, so the same pair is remembered once however often it is removed.
    content.removals.removeIf(
        [&](const Removal &removal) { return removal.service == item.service && removal.account == item.account; });
    content.removals.append(Removal {item.service, item.account});
    return save(content);
}

bool FileKeychainBackend::exists() const
{
    return QFileInfo::exists(m_path);
}

QList<FileKeychainBackend::Item> FileKeychainBackend::items()
{
    std::lock_guard lock(m_mutex);
    return load().items;
}

QList<FileKeychainBackend::Removal> FileKeychainBackend::removals()
{
    std::lock_guard lock(m_mutex);
    return load().removals;
}

// Unlike remove, leaves "removed" alone; a missing file is reported as ItemNotFound without
// creating one.
qint32 FileKeychainBackend::discard(const QString &service, const std::optional<QString> &account)
{
    std::lock_guard lock(m_mutex);
    if (!exists())
        return KeychainStatus::ItemNotFound;
    Content content = load();
    const auto removed = content.items.removeIf(
        [&](const Item &stored) { return stored.service == service && (!account || stored.account == *account); });
    if (removed == 0)
        return KeychainStatus::ItemNotFound;
    return save(content);
}

bool FileKeychainBackend::removeFile()
{
    std::lock_guard lock(m_mutex);
    // True when the file is already gone.
    return !exists() || QFile::remove(m_path);
}

// Every failure path goes through unreadable and gives an empty Content, so callers see no items
// rather than an error.
FileKeychainBackend::Content FileKeychainBackend::load()
{
    QFile file(m_path);
    if (!file.exists())
        return {};

    auto unreadable = [this](const QString &why) {
        // Once per store: every token check reads the file, and one line is enough to explain it.
        if (!m_reportedUnreadable)
            qCWarning(lcKeyring).noquote()
                << u"Keychain: the file store at %1 cannot be read (%2); it counts as empty until the next change replaces it"_s
                       .arg(m_path, why);
        // Cleared again only by a successful save, so a file that breaks later is reported once
        // more.
        m_reportedUnreadable = true;
        return Content {};
    };

    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    // The size is checked before reading, and the read asks for one byte past the limit, so a file
    // that grew after the check is still refused.
    if (file.size() > kMaximumFileSize)
        return unreadable(u"larger than %1 bytes"_s.arg(kMaximumFileSize));
    const QByteArray bytes = file.read(kMaximumFileSize + 1);
    if (bytes.size() > kMaximumFileSize)
        return unreadable(u"larger than %1 bytes"_s.arg(kMaximumFileSize));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unreadable(parseError.errorString());
    // object() of a non-object document is empty, so value() is safe here; the isObject test below
    // still rejects it.
    const QJsonValue itemsValue = document.object().value("items"_L1);
    if (!document.isObject() || !itemsValue.isArray())
        return unreadable(u"no list of items"_s);

    Content content;
    bool skipped = false;
    for (const QJsonValue &value : itemsValue.toArray()) {
        const QJsonObject object = value.toObject();
        const QJsonValue service = object.value("service"_L1);
        const QJsonValue account = object.value("account"_L1);
        const QJsonValue data = object.value("data"_L1);
        // A bad entry is skipped while the other items stay readable.
        if (!service.isString() || !account.isString() || !data.isString()) {
            skipped = true;
            continue;
        }
        auto decoded
            = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            skipped = true;
            continue;
        }
        content.items.append(Item {service.toString(), account.toString(), *decoded});
    }
    // Older files have no list of removals; a malformed entry is one the keyring keeps.
    for (const QJsonValue &value : document.object().value("removed"_L1).toArray()) {
        const QJsonValue service = value.toObject().value("service"_L1);
        const QJsonValue account = value.toObject().value("account"_L1);
        if (service.isString() && account.isString())
            content.removals.append(Removal {service.toString(), account.toString()});
    }
    if (skipped)
        unreadable(u"some items are malformed and are left out"_s);
    return content;
}

// Writes the whole content; callers pass everything load returned plus their change, so nothing
// else survives.
qint32 FileKeychainBackend::save(const Content &content)
{
    const QString directory = QFileInfo(m_path).absolutePath();
    // A failure to create or tighten the directory stops the save before any secret is written.
    if (!QDir().mkpath(directory)) {
        qCWarning(lcKeyring).noquote() << "Keychain: cannot create" << directory;
        return KeychainStatus::IOError;
    }
    // Tighten a directory that someone else created more openly.
    if (QFile::permissions(directory) != kDirectoryPermissions
        && !QFile::setPermissions(directory, kDirectoryPermissions)) {
        qCWarning(lcKeyring).noquote() << "Keychain: cannot make" << directory << "private to its owner";
        return KeychainStatus::IOError;
    }

    QJsonArray array;
    for (const Item &item : content.items)
        array.append(QJsonObject {{"service"_L1, item.service},
                                  {"account"_L1, item.account},
                                  {"data"_L1, QString::fromLatin1(item.data.toBase64())}});
    QJsonObject root {{"items"_L1, array}};
    // The key is left out when empty, matching older files that never had it.
    if (!content.removals.isEmpty()) {
        QJsonArray removed;
        for (const Removal &removal : content.removals)
            removed.append(QJsonObject {{"service"_L1, removal.service}, {"account"_L1, removal.account}});
        root.insert("removed"_L1, removed);
    }
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // The temporary file must be owner-only before any secret is written into it,
    // and the rename keeps its mode. QSaveFile applies the default mode when it
    // commits a new file, so the process mask is narrowed for the write as well.
    const mode_t previousMask = ::umask(077);
    // Restores the caller's mask on every return, failed or not.
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    QSaveFile file(m_path);
    auto failed = [&] {
        qCWarning(lcKeyring).noquote() << u"Keychain: cannot write the file store at %1 (%2)"_s.arg(m_path,
                                                                                                    file.errorString());
        return KeychainStatus::IOError;
    };
    // An uncommitted QSaveFile removes its temporary file when it goes away.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kFilePermissions) || file.write(bytes) != bytes.size()
        || !file.commit())
        return failed();
    // Applied again to the final path, in case a file already there kept a looser mode.
    if (!QFile::setPermissions(m_path, kFilePermissions))
        return failed();
    m_reportedUnreadable = false;
    return KeychainStatus::Success;
}
