// The one store of the OAuth token, a single item in the user's keyring, read
// afresh on every call. Also a separate user-name/password store.
#pragma once

#include "Service/ZVToken.h"
#include "ZorvelKit_export.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

// A user name and password (the credential operations).
struct URLCredential
{
    std::optional<QString> user;
    std::optional<QString> password;
    int persistence = 0; // none
};

class ZORVELKIT_EXPORT ZVCredentialStorage
{
public:
    static ZVCredentialStorage &sharedCredentialStorage();

    using TokenHandler = std::function<void(const ZVTokenPtr &token)>;
    // succeeded: the keyring did what was asked.
    using DoneHandler = std::function<void(bool succeeded)>;

    // The program's calls: each runs on the keyring's own thread, one after the
    // other in the order they were made, and its handler runs later on the GUI
    // thread, so nothing of ours runs inside a keyring call, also while one
    // waits for the person to answer an unlock prompt. Failures are reported
    // through AssertionHandler (or the log) and end as "no token" or false.
    void token(TokenHandler handler);
    // False when the new token could not be stored (a refused keyring prompt, a
    // full disk): the old one is gone all the same, so the user is signed out.
    void storeToken(const ZVTokenPtr &token, DoneHandler handler);
    // False when the keyring refused to delete a token item: the sign-in is then
    // owed a removal, counts as gone, and the removal is tried again once in a
    // later run, at its first hasToken() (or first read); a refusal then posts
    // kTokenNotRemovedNotification.
    void removeToken(DoneHandler handler);
    // Whether a token is stored, answered at once without waiting for anybody:
    // from what the calls made and not yet answered will leave, else from the
    // keyring (a locked keyring's item counts as a token).
    bool hasToken() const;

    // The same at once on the calling thread, for tests and tools, after the
    // calls above that were made before have run: every call goes to the
    // keyring; nothing is cached.
    ZVTokenPtr token(); // nullptr: no token stored, or the item is no token archive
    bool storeToken(const ZVTokenPtr &token); // nullptr only removes
    bool removeToken();

    // The user name lives in QSettings ("ZorvelUser"), the password in a keyring
    // item of service "zorvel" and that user as account. Keyring failures are silent.
    URLCredential credential();
    // Replaces the password stored for the same user.
    void setCredential(const URLCredential &credential);
    void removeCredential();

    static ZVTokenPtr tokenFromDefaultKeychain();
    static bool storeTokenInDefaultKeychain(const ZVTokenPtr &token);
    // Deletes every token item; false when one stays.
    static bool removeFromDefaultKeychain();
    // "<reversed organisation domain>.<application name>::TokenStore", e.g.
    // "org.zorvel.Zorvel::TokenStore"; a missing domain or name counts as "zorvel.org" or "Zorvel".
    static QString keychainServiceName();

    static inline const QString kUserDefaultsUserKey = QStringLiteral("ZorvelUser");
    static inline const QString kCredentialService = QStringLiteral("zorvel");
    // Set while a Logout's removal is owed (the keyring refused it).
    static inline const QString kRemovalOwedKey = QStringLiteral("TokenRemovalOwed");

private:
    ZVCredentialStorage() = default;
    // Of the calls made and not run yet: how many change the token, and whether
    // the last of them leaves one (made on the GUI thread).
    std::atomic<int> m_pendingChanges = 0;
    bool m_pendingLeavesToken = false;
};
