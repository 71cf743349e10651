// The keyring for machines without a Secret Service: one JSON file readable by
// its owner alone, under $XDG_DATA_HOME/zorvel/, replaced atomically on each change.
#pragma once

#include "Platform/KeychainBackend.h"

#include <QList>
#include <mutex>

// The file is {"items": [{"service": …, "account": …, "data": <base64>}],
// "removed": [{"service": …, "account": …}]}. A missing, corrupt or unreadable
// file counts as a store without items; the next change replaces it.
//
// "removed" remembers what a run without a Secret Service deleted, so that the
// keyring, which that run could not reach, forgets the same items when the
// store moves there (a Logout must not come undone). A later add of the same
// service and account takes its entry out again.
class FileKeychainBackend final : public KeychainBackend
{
public:
    explicit FileKeychainBackend(QString path);

    struct Item
    {
        QString service;
        QString account;
        QByteArray data;
    };
    struct Removal
    {
        QString service;
        QString account;
    };

    // <generic data location>/zorvel/keyring.json
    static QString defaultPath();
    const QString &path() const { return m_path; }

    QString description() const override;
    qint32 find(const QString &service, const std::optional<QString> &account, KeychainItemRef *item) override;
    qint32 read(const KeychainItemRef &item, QByteArray *data) override;
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override;
    qint32 remove(const KeychainItemRef &item) override;

    // Whether the file is there at all, whatever it holds.
    bool exists() const;
    // Everything the file holds, for moving it into another store.
    QList<Item> items();
    QList<Removal> removals();
    // Takes the items of the service (and account, when given) out without
    // remembering the removal: another store holds the truth now.
    qint32 discard(const QString &service, const std::optional<QString> &account);
    // Deletes the file.
    bool removeFile();

    // A file larger than this is not ours to read.
    static constexpr qint64 kMaximumFileSize = 1024 * 1024;

private:
    struct Content
    {
        QList<Item> items;
        QList<Removal> removals;
    };

    Content load();
    qint32 save(const Content &content);

    const QString m_path;
    // One read-modify-write at a time within the process.
    std::mutex m_mutex;
    bool m_reportedUnreadable = false;
};
