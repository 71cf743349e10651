// The keyring through the desktop's Secret Service (libsecret). A call that may
// put up the desktop's unlock or create-keyring prompt waits for the person.
#pragma once

#include "Platform/KeychainBackend.h"

#include <chrono>
#include <functional>

typedef struct _GCancellable GCancellable;

// Items carry the attributes "service" and "account" and match by attributes
// alone, whatever schema stored them. New items go into the default collection;
// their secret is the raw bytes, with the content type "application/octet-stream".
class SecretServiceKeychainBackend final : public KeychainBackend
{
public:
    // nullptr when no Secret Service answers within kConnectTimeout; whyNot then says why.
    static std::shared_ptr<SecretServiceKeychainBackend> connect(QString *whyNot = nullptr);

    // The first connection: a session without a Secret Service must fall back quickly.
    static constexpr std::chrono::milliseconds kConnectTimeout {5000};
    // Calls that cannot prompt (search, reading an unlocked item) run on the
    // caller's thread and end after this.
    static constexpr std::chrono::milliseconds kCallTimeout {5000};
    // Calls that may prompt (unlock, store into the default collection, delete)
    // wait this long for the person's answer. They run on a worker thread while
    // the GUI thread keeps serving its events, between the notifications
    // kKeychainWillWaitForPersonNotification and kKeychainDidWaitForPersonNotification.
    // A dismissed prompt is a refusal.
    static constexpr std::chrono::milliseconds kPromptTimeout {10 * 60 * 1000};

    // Runs a call that may show a prompt, given the cancellable that ends it
    // (after kPromptTimeout, or when the application quits meanwhile). On the
    // GUI thread the call runs on a worker and the thread keeps serving its
    // events; elsewhere it runs on the calling thread.
    static qint32 waitForPerson(const std::function<qint32(GCancellable *)> &call);

    QString description() const override;
    qint32 find(const QString &service, const std::optional<QString> &account, KeychainItemRef *item) override;
    qint32 read(const KeychainItemRef &item, QByteArray *data) override;
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override;
    qint32 remove(const KeychainItemRef &item) override;

private:
    // service: the connected SecretService object, kept alive by this backend.
    explicit SecretServiceKeychainBackend(std::shared_ptr<void> service);

    std::shared_ptr<void> m_service;
};
