#include "Service/ZVCredentialStorage.h"

#include "Platform/Assertion.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Service/ZVClient.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {
// Whether this run has tried an owed removal again.
std::atomic<bool> g_owedRemovalTried = false;

const QString kSourceFile = u"ZorvelKit/Classes/Service/ZVCredentialStorage"_s;
// The account store's name, after the "::" of the token item's service.
const QString kServiceSuffix = u"TokenStore"_s;

void reportInternalError(const QString &operation, const QString &format, qint32 status)
{
    AssertionHandler::handleFailure(u"ZVCredentialStorage::"_s + operation, kSourceFile, format.arg(status));
}

// Absent unless the stored value is a string.
std::optional<QString> userFromSettings(const QSettings &settings)
{
    const QVariant value = settings.value(ZVCredentialStorage::kUserDefaultsUserKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
} // namespace

ZVCredentialStorage &ZVCredentialStorage::sharedCredentialStorage()
{
    // A function-local static is initialised once, even on concurrent first calls.
    static ZVCredentialStorage storage;
    return storage;
}

ZVTokenPtr ZVCredentialStorage::token()
{
    Keychain::waitForPerformed();
    return tokenFromDefaultKeychain();
}

bool ZVCredentialStorage::storeToken(const ZVTokenPtr &token)
{
    Keychain::waitForPerformed();
    return storeTokenInDefaultKeychain(token);
}

bool ZVCredentialStorage::removeToken()
{
    Keychain::waitForPerformed();
    return removeFromDefaultKeychain();
}

void ZVCredentialStorage::token(TokenHandler handler)
{
    Keychain::perform([handler = std::move(handler)]() -> Keychain::Continuation {
        ZVTokenPtr token = tokenFromDefaultKeychain();
        return [handler, token] {
            if (handler)
                handler(token);
        };
    });
}

void ZVCredentialStorage::storeToken(const ZVTokenPtr &token, DoneHandler handler)
{
    ++m_pendingChanges;
    m_pendingLeavesToken = token != nullptr;
    Keychain::perform([this, token, handler = std::move(handler)]() -> Keychain::Continuation {
        const bool stored = storeTokenInDefaultKeychain(token);
        --m_pendingChanges;
        return [handler, stored] {
            if (handler)
                handler(stored);
        };
    });
}

void ZVCredentialStorage::removeToken(DoneHandler handler)
{
    ++m_pendingChanges;
    m_pendingLeavesToken = false;
    Keychain::perform([this, handler = std::move(handler)]() -> Keychain::Continuation {
        const bool removed = removeFromDefaultKeychain();
        --m_pendingChanges;
        return [handler, removed] {
            if (handler)
                handler(removed);
        };
    });
}

bool ZVCredentialStorage::hasToken() const
{
    if (m_pendingChanges > 0)
        return m_pendingLeavesToken;
    if (QSettings().value(kRemovalOwedKey).toBool()) {
        // The first question of a run tries the owed removal again, behind
        // whatever was asked of the keyring before.
        if (!g_owedRemovalTried.exchange(true))
            Keychain::perform([]() -> Keychain::Continuation {
                if (removeFromDefaultKeychain())
                    return {};
                return [] {
                    NotificationCenter::defaultCenter().postNotification(kTokenNotRemovedNotification);
                };
            });
        return false;
    }
    std::optional<QByteArray> data;
    if (Keychain::peekGenericPassword(keychainServiceName(), &data) != KeychainStatus::Success)
        return false;
    // A locked item is taken at its word; reading it waits for the person.
    return !data || ZVToken::decode(*data) != nullptr;
}

QString ZVCredentialStorage::keychainServiceName()
{
    // The program's identifier is its organisation domain reversed, then its name.
    QString domain = QCoreApplication::organizationDomain();
    if (domain.isEmpty())
        domain = u"zorvel.org"_s;
    QStringList labels = domain.split(u'.', Qt::SkipEmptyParts);
    std::reverse(labels.begin(), labels.end());
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = u"Zorvel"_s;
    return labels.join(u'.') + u'.' + name + u"::"_s + kServiceSuffix;
}

ZVTokenPtr ZVCredentialStorage::tokenFromDefaultKeychain()
{
    if (QSettings().value(kRemovalOwedKey).toBool()) {
        // A Logout the keyring refused: signed out all the same, and the
        // removal is tried again once a run.
        if (!g_owedRemovalTried.exchange(true))
            removeFromDefaultKeychain();
        return nullptr;
    }
    KeychainItemRef item;
    const qint32 status = Keychain::findGenericPassword(keychainServiceName(), &item);
    if (status == KeychainStatus::ItemNotFound)
        return nullptr;
    if (status != KeychainStatus::Success) {
        reportInternalError(u"tokenFromDefaultKeychain"_s,
                            u"Unexpected error while fetching accounts from keychain: %1"_s, status);
        return nullptr;
    }
    QByteArray archive;
    if (const qint32 readStatus = Keychain::copyContent(item, &archive); readStatus != KeychainStatus::Success) {
        qCWarning(lcKeyring).noquote() << u"Error from SecKeychainItemCopyContent: %1"_s.arg(readStatus);
        return nullptr;
    }
    return ZVToken::decode(archive);
}

bool ZVCredentialStorage::storeTokenInDefaultKeychain(const ZVTokenPtr &token)
{
    // An old token the keyring keeps would be found again in place of the new one.
    if (!removeFromDefaultKeychain())
        return false;
    // Nothing to archive: the removal above already leaves the user signed out.
    if (!token)
        return true;
    const qint32 status = Keychain::addGenericPassword(keychainServiceName(), QString(), token->encode());
    if (status != KeychainStatus::Success) {
        reportInternalError(u"storeTokenInDefaultKeychain"_s, u"Error while storing accounts in keychain: %1"_s,
                            status);
        return false;
    }
    return true;
}

bool ZVCredentialStorage::removeFromDefaultKeychain()
{
    const QString service = keychainServiceName();
    // Every item of the service goes, whichever account it carries; a store that
    // keeps finding one after deleting it ends the loop.
    qint32 status = KeychainStatus::ItemNotFound;
    for (int attempt = 0; attempt < 16; ++attempt) {
        KeychainItemRef item;
        status = Keychain::findGenericPassword(service, &item);
        if (status != KeychainStatus::Success)
            break;
        status = Keychain::deleteItem(item);
        // A refusal (a dismissed prompt) ends it; any other failure may be an
        // item that went meanwhile, which the next find tells.
        if (status == KeychainStatus::InteractionNotAllowed)
            break;
    }
    // A file store left by a run without a Secret Service may hold a token the
    // keyring does not: a Logout must not leave it for a later run to find.
    Keychain::discardLeftovers(service);
    QSettings settings;
    if (status == KeychainStatus::ItemNotFound) {
        settings.remove(kRemovalOwedKey);
        return true;
    }
    if (status == KeychainStatus::Success)
        status = KeychainStatus::NotAvailable; // still there after every attempt
    reportInternalError(u"removeFromDefaultKeychain"_s, u"Error while deleting accounts from keychain: %1"_s, status);
    settings.setValue(kRemovalOwedKey, true);
    return false;
}

URLCredential ZVCredentialStorage::credential()
{
    URLCredential credential;
    credential.user = userFromSettings(QSettings());

    KeychainItemRef item;
    QByteArray data;
    if (Keychain::findGenericPassword(kCredentialService, credential.user.value_or(QString()), &item)
            == KeychainStatus::Success
        && Keychain::copyContent(item, &data) == KeychainStatus::Success && !data.isEmpty())
        credential.password = QString::fromUtf8(data);
    return credential;
}

void ZVCredentialStorage::setCredential(const URLCredential &credential)
{
    QSettings settings;
    if (credential.user)
        settings.setValue(kUserDefaultsUserKey, *credential.user);
    else
        settings.remove(kUserDefaultsUserKey);
    // The add replaces an earlier item of the same user; its status is not reported.
    Keychain::addGenericPassword(kCredentialService, credential.user.value_or(QString()),
                                 credential.password.value_or(QString()).toUtf8());
}

void ZVCredentialStorage::removeCredential()
{
    QSettings settings;
    const QString user = userFromSettings(settings).value_or(QString());
    settings.remove(kUserDefaultsUserKey);
    // Every item of that user goes; a store that keeps failing ends the loop.
    KeychainItemRef item;
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (Keychain::findGenericPassword(kCredentialService, user, &item) != KeychainStatus::Success
            || Keychain::deleteItem(item) != KeychainStatus::Success)
            break;
    }
}
