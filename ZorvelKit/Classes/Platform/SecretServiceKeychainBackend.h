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
    // wait this long for the person's answer, on the calling thread (the
    // program calls from the keyring's own thread, Keychain::perform), between
    // the notifications kKeychainWillWaitForPersonNotification and
    // kKeychainDidWaitForPersonNotification. A dismissed prompt is a refusal.
    static constexpr std::chrono::milliseconds kPromptTimeout {10 * 60 * 1000};

    // Runs a call that may show a prompt, given the cancellable that ends it
    // (after kPromptTimeout, or at cancelWaits()). No event loop runs meanwhile.
    static qint32 waitForPerson(const std::function<qint32(GCancellable *)> &call);
    // Ends every wait for a person, now and from now on: the program is quitting.
    static void cancelWaits();

    QString description() const override;
    qint32 find(const QString &service, const std::optional<QString> &account, KeychainItemRef *item) override;
    qint32 read(const KeychainItemRef &item, QByteArray *data) override;
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override;
    qint32 remove(const KeychainItemRef &item) override;
    qint32 peek(const KeychainItemRef &item, std::optional<QByteArray> *data) override;

private:
    // service: the connected SecretService object, kept alive by this backend.
    explicit SecretServiceKeychainBackend(std::shared_ptr<void> service);

    std::shared_ptr<void> m_service;
};
