// The reference service's storage: accounts with password hashes, token digests,
// each account's types and activities, in one SQLite database per service.
#pragma once

#include "ActivityRecord.h"
#include "PasswordHasher.h"
#include "TypeRecord.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class QSqlQuery;

class ServiceDatabase final
{
public:
    explicit ServiceDatabase(const QString &path);
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase &) = delete;
    ServiceDatabase &operator=(const ServiceDatabase &) = delete;

    // Opens the file (created owner-only, an existing one made so) and creates the schema.
    bool open(QString *error);
    // Creates the missing folders of a path owner-only (0700); existing ones are left as they are.
    static bool createPrivateFolders(const QString &folder, QString *error);

    // Adds the demo account with its types and two activities, unless it exists.
    bool seedDemo(const QString &email, const QString &password, int iterations);

    // A new account receives the standard type catalogue.
    bool addAccount(const QString &email, const QString &password, int iterations, QString *error);
    // The account with everything it holds.
    bool removeAccount(const QString &email, QString *error);
    // A new password ends every session of the account.
    bool setPassword(const QString &email, const QString &password, int iterations, QString *error);
    struct Credentials
    {
        qint64 accountId = 0;
        PasswordHasher::Hash hash;
    };
    std::optional<Credentials> credentials(const QString &email);
    std::optional<qint64> accountId(const QString &email);

    // A retired refresh token was replaced by rotation; kept until it would have expired, so that
    // a copy used again is recognised, also after a restart.
    enum class TokenKind { Access, Refresh, Retired };
    struct TokenRecord
    {
        qint64 accountId = 0;
        std::optional<qint64> expiresAtMs;
        QString session; // the sign-in the token descends from
    };
    bool storeToken(const QString &digest, TokenKind kind, qint64 accountId, std::optional<qint64> expiresAtMs,
                    const QString &session);
    std::optional<TokenRecord> token(const QString &digest, TokenKind kind);
    bool expireAccessTokens(qint64 nowMs);
    bool removeToken(const QString &digest, TokenKind kind);
    // Retires a refresh token and stores its successor, as one step.
    bool rotateToken(const QString &usedDigest, const QString &nextDigest, qint64 accountId, qint64 expiresAtMs,
                     const QString &session);
    // Every token of one sign-in, or of an account: its sessions end.
    bool removeSession(const QString &session);
    bool removeTokensOfAccount(qint64 accountId);
    // Refresh and retired tokens past their expiry, access tokens past it by more than accessGraceMs.
    bool purgeTokens(qint64 nowMs, qint64 accessGraceMs);

    QList<TypeRecord> types(qint64 accountId, bool *ok);
    bool hasType(qint64 accountId, const QString &typeId, bool *ok);

    // Running and paused activities, and those active at or after cutoffSeconds, by start.
    QList<ActivityRecord> currentActivities(qint64 accountId, qint64 cutoffSeconds, bool *ok);
    bool hasActivity(qint64 accountId, const QString &id, bool *ok);
    // What the account holds besides the activity `exceptId`, and how much of it a listing with
    // this cutoff shows.
    struct Usage
    {
        qint64 activities = 0;
        qint64 intervals = 0;
        qint64 listedActivities = 0;
        qint64 listedIntervals = 0;
    };
    std::optional<Usage> usage(qint64 accountId, qint64 cutoffSeconds, const QString &exceptId);
    // Inserts or replaces the activity with its intervals, all or nothing.
    bool saveActivity(qint64 accountId, const ActivityRecord &activity);

    QString lastError() const { return m_lastError; }

private:
    // The one way to the database: a statement prepared on this connection,
    // run with its values bound in order; a failure's reason goes to lastError.
    QSqlQuery prepare(const QString &statement) const;
    bool run(QSqlQuery &query, const QVariantList &values = {});
    bool seedTypes(qint64 accountId, const QString &email);
    bool inTransaction(const std::function<bool()> &work);

    QString m_connectionName;
    QString m_path;
    QString m_lastError;
    int m_transactionDepth = 0;
};
