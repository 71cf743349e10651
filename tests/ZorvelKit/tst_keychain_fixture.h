// A keyring in memory whose calls a test can hold, as a person holds an
// unlock prompt: for the order of keyring calls made while one waits.
#pragma once

#include "Platform/Keychain.h"

#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>

// Keeps items in memory under one string key per service and account, records the kind of every
// call in the order made, and can make one armed call kind block on a semaphore until the test
// releases it.
class GatedKeychainBackend final : public KeychainBackend
{
public:
    // The next call of this kind ("find", "read", "add", "remove") waits until
    // release() (at most 10 s), then runs.
    void hold(const QString &call)
    {
        // Arming is one-shot and holds one kind only: a second hold() before the call arrives
        // replaces the first, and enter() disarms it once a matching call starts.
        QMutexLocker lock(&m_mutex);
        m_held = call;
    }
    // Adds a permit to the semaphore. If it comes before the held call arrives, the permit waits
    // and that call passes at once. A spare permit can also let a later held call through without
    // waiting.
    void release() { m_gate.release(); }
    // Whether a held call is waiting now.
    bool isHolding() const
    {
        QMutexLocker lock(&m_mutex);
        return m_holding;
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QMap<QString, QByteArray> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

    QString description() const override { return QStringLiteral("a gated store in memory"); }
    qint32 find(const QString &service, const std::optional<QString> &account, KeychainItemRef *item) override
    {
        // The call is recorded, and may block, before the mutex is taken, so calls(), items() and
        // isHolding() still answer while it waits.
        enter(QStringLiteral("find"));
        QMutexLocker lock(&m_mutex);
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
            // Keys are "service\naccount", so the split gives the service at index 0 and the
            // account at index 1.
            const QStringList key = it.key().split(u'\n');
            // With no account, the first match in QMap key order wins. For example, "s\na" and
            // "s\nb" with service "s" give account "a".
            if (key.at(0) == service && (!account || key.at(1) == *account)) {
                *item = KeychainItemRef {key.at(0), key.at(1), nullptr};
                return KeychainStatus::Success;
            }
        }
        return KeychainStatus::ItemNotFound;
    }
    qint32 read(const KeychainItemRef &item, QByteArray *data) override
    {
        enter(QStringLiteral("read"));
        QMutexLocker lock(&m_mutex);
        const auto it = m_items.constFind(key(item.service, item.account));
        if (it == m_items.cend())
            return KeychainStatus::ItemNotFound;
        *data = *it;
        return KeychainStatus::Success;
    }
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override
    {
        enter(QStringLiteral("add"));
        QMutexLocker lock(&m_mutex);
        // insert() overwrites data already stored for the same service and account, so a repeated
        // add still succeeds.
        m_items.insert(key(service, account), data);
        return KeychainStatus::Success;
    }
    qint32 remove(const KeychainItemRef &item) override
    {
        enter(QStringLiteral("remove"));
        QMutexLocker lock(&m_mutex);
        // QMap::remove() returns how many entries it erased; zero maps to ItemNotFound.
        return m_items.remove(key(item.service, item.account)) ? KeychainStatus::Success : KeychainStatus::ItemNotFound;
    }

private:
    static QString key(const QString &service, const QString &account) { return service + u'\n' + account; }
    void enter(const QString &call)
    {
        bool held = false;
        {
            // Recording the call and checking the armed kind under one lock means only one call
            // can claim a hold.
            QMutexLocker lock(&m_mutex);
            m_calls.append(call);
            held = m_held == call;
            if (held) {
                m_held.clear();
                // This is set before blocking, so isHolding() is true for the whole wait.
                m_holding = true;
            }
        }
        if (held) {
            // The result of tryAcquire is ignored: after 10 000 ms without release() the call goes
            // on as if it had been released.
            m_gate.tryAcquire(1, 10'000);
            QMutexLocker lock(&m_mutex);
            m_holding = false;
        }
    }

    mutable QMutex m_mutex;
    QSemaphore m_gate;
    QString m_held;
    bool m_holding = false;
    QStringList m_calls;
    QMap<QString, QByteArray> m_items;
};
