/*
 * Keeps the reference service's accounts, tokens, type catalogues and activities in one SQLite
 * database, reached through a named Qt connection that is unique to each instance. open must
 * succeed before any other call: it makes the file owner-only, creates the five tables, and adds
 * the session column to older token tables. Every statement goes through prepare and run, and run
 * records the text of the last failure in m_lastError. Changes with several steps run inside
 * inTransaction, which nests, so seedDemo's addAccount and saveActivity calls commit or roll back
 * as one unit.
 */
#include "ServiceDatabase.h"

#include "DemoData.h"
#include "PasswordHasher.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Shared by all instances so that each gets its own name in Qt's process-wide registry of
// connections.
QAtomicInteger<quint64> connectionCounter;

// Gives the text stored in the kind column; rotateToken, purgeTokens and expireAccessTokens use
// these same words in their SQL.
QString kindName(ServiceDatabase::TokenKind kind)
{
    switch (kind) {
    case ServiceDatabase::TokenKind::Access:
        return u"access"_s;
    case ServiceDatabase::TokenKind::Refresh:
        return u"refresh"_s;
    case ServiceDatabase::TokenKind::Retired:
        return u"retired"_s;
    }
    return {};
}

QVariant optionalValue(const std::optional<qint64> &value)
{
    // An absent value binds as a typed null, so the column stores NULL rather than 0.
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}
} // namespace

// The counter is read once per instance, e.g. the third instance uses "zorvel-service-2".
ServiceDatabase::ServiceDatabase(const QString &path)
    : m_connectionName(u"zorvel-service-%1"_s.arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_path(path)
{ }

ServiceDatabase::~ServiceDatabase()
{
    // Only a connection that open registered is removed; database(name, false) fetches it without
    // opening it again.
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// Walks the absolute path from the root, one piece at a time, asking for mode 0700 on each folder
// it creates. Folders that already exist are accepted as they are, with their mode unchanged.
// Example: "data/x" under /home/u tries /home, /home/u, /home/u/data and /home/u/data/x.
bool ServiceDatabase::createPrivateFolders(const QString &folder, QString *error)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    QString path;
    for (const QString &piece : absolute.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + piece;
        // EEXIST covers a folder that is already there; any other errno stops the walk at that
        // piece and reports it.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = u"cannot create the folder %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

bool ServiceDatabase::open(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = u"cannot open database %1: %2"_s.arg(m_path, why);
        return false;
    };
    // An in-memory database has no file to create or protect.
    if (m_path != ":memory:"_L1) {
        // Created owner-only whatever the umask, and an older file made so: it holds every
        // account's password hash and activities. SQLite gives its journal the file's mode.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        // Also needed for an existing file, whose mode O_CREAT leaves as it was.
        const bool made = ::fchmod(fd, 0600) == 0;
        // errno is saved before close, which may change it.
        const int reason = errno;
        ::close(fd);
        if (!made)
            return fail(u"cannot make it owner-only: %1"_s.arg(QString::fromLocal8Bit(std::strerror(reason))));
    }
    // Registers the connection under this instance's name, which prepare and inTransaction look up
    // later.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    db.setDatabaseName(m_path);
    if (!db.open())
        return fail(db.lastError().text());
    const QStringList schema = {
        u"PRAGMA foreign_keys = ON"_s,
        u"CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " salt BLOB NOT NULL, key BLOB NOT NULL, iterations INTEGER NOT NULL)"_s,
        u"CREATE TABLE IF NOT EXISTS tokens (digest TEXT NOT NULL, kind TEXT NOT NULL,"
        " account_id INTEGER NOT NULL REFERENCES accounts(id), expires_at INTEGER, session TEXT,"
        " PRIMARY KEY (digest, kind))"_s,
        u"CREATE TABLE IF NOT EXISTS types (account_id INTEGER NOT NULL REFERENCES accounts(id), id TEXT NOT NULL,"
        " name TEXT NOT NULL, is_group INTEGER NOT NULL, color INTEGER NOT NULL, sort_order INTEGER NOT NULL,"
        " parent_id TEXT, image_id TEXT NOT NULL, PRIMARY KEY (account_id, id))"_s,
        u"CREATE TABLE IF NOT EXISTS activities (account_id INTEGER NOT NULL REFERENCES accounts(id),"
        " id TEXT NOT NULL, type_id TEXT NOT NULL, comment TEXT NOT NULL, status TEXT NOT NULL, start INTEGER,"
        " last_active INTEGER NOT NULL, PRIMARY KEY (account_id, id))"_s,
        u"CREATE TABLE IF NOT EXISTS intervals (account_id INTEGER NOT NULL, activity_id TEXT NOT NULL,"
        " position INTEGER NOT NULL, id TEXT NOT NULL, from_s INTEGER NOT NULL, to_s INTEGER NOT NULL,"
        " PRIMARY KEY (account_id, activity_id, position),"
        " FOREIGN KEY (account_id, activity_id) REFERENCES activities(account_id, id) ON DELETE CASCADE)"_s,
    };
    // Each statement runs on its own, not in one transaction; IF NOT EXISTS lets an existing
    // database pass through unchanged.
    for (const QString &statement : schema) {
        QSqlQuery query = prepare(statement);
        if (!run(query))
            return fail(m_lastError);
    }
    // Databases from before sessions: their tokens gain the column, with no session.
    QSqlQuery columns = prepare(u"SELECT 1 FROM pragma_table_info('tokens') WHERE name = 'session'"_s);
    if (!run(columns))
        return fail(m_lastError);
    // No row means the column is absent, so the ALTER runs only for an older table.
    if (!columns.next()) {
        QSqlQuery alter = prepare(u"ALTER TABLE tokens ADD COLUMN session TEXT"_s);
        if (!run(alter))
            return fail(m_lastError);
    }
    return true;
}

bool ServiceDatabase::seedDemo(const QString &email, const QString &password, int iterations)
{
    // An existing account makes seeding do nothing, so repeated calls never duplicate the demo
    // activities.
    if (accountId(email))
        return true;
    // addAccount's own transaction joins this one, so a failed activity also undoes the new
    // account and its types.
    return inTransaction([&] {
        if (!addAccount(email, password, iterations, &m_lastError))
            return false;
        // The id is read back by e-mail address, because addAccount returns only success or
        // failure.
        const std::optional<qint64> demo = accountId(email);
        if (!demo)
            return false;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const ActivityRecord &activity : DemoData::activities(now)) {
            if (!saveActivity(*demo, activity))
                return false;
        }
        return true;
    });
}

bool ServiceDatabase::addAccount(const QString &email, const QString &password, int iterations, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Only surrounding whitespace is removed and an @ is required: " a@b " is stored as "a@b",
    // while "ab" fails.
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty() || !trimmed.contains(u'@'))
        return fail(u"not an e-mail address: \"%1\""_s.arg(email));
    if (password.isEmpty())
        return fail(u"the password must not be empty"_s);
    // The lookup ignores case through the column's NOCASE collation, so "A@B" counts as an
    // existing "a@b".
    if (accountId(trimmed))
        return fail(u"an account for %1 exists already"_s.arg(trimmed));

    const PasswordHasher::Hash hash = PasswordHasher::hash(password, iterations);
    const bool done = inTransaction([&] {
        QSqlQuery insert = prepare(u"INSERT INTO accounts (email, salt, key, iterations) VALUES (?, ?, ?, ?)"_s);
        if (!run(insert, {trimmed, hash.salt, hash.key, hash.iterations}))
            return false;
        // lastInsertId is the new row's rowid, which is its INTEGER PRIMARY KEY. Types are seeded
        // in the same transaction, so a failure there also removes the account row.
        return seedTypes(insert.lastInsertId().toLongLong(), trimmed);
    });
    // m_lastError holds the reason from the failing statement or from the commit.
    return done ? true : fail(m_lastError);
}

bool ServiceDatabase::removeAccount(const QString &email, QString *error)
{
    const std::optional<qint64> account = accountId(email);
    if (!account) {
        if (error)
            *error = u"there is no account %1"_s.arg(email.trimmed());
        return false;
    }
    const bool done = inTransaction([&] {
        // intervals are deleted before activities, and every child table before accounts, because
        // foreign keys are on and an account row can only go once nothing refers to it.
        for (const QString &table : {u"intervals"_s, u"activities"_s, u"types"_s, u"tokens"_s}) {
            QSqlQuery remove = prepare(u"DELETE FROM %1 WHERE account_id = ?"_s.arg(table));
            if (!run(remove, {*account}))
                return false;
        }
        QSqlQuery remove = prepare(u"DELETE FROM accounts WHERE id = ?"_s);
        return run(remove, {*account});
    });
    if (!done && error)
        *error = m_lastError;
    return done;
}

bool ServiceDatabase::setPassword(const QString &email, const QString &password, int iterations, QString *error)
{
    const std::optional<qint64> account = accountId(email);
    // One check covers both failures, and the message tells which one it was.
    if (!account || password.isEmpty()) {
        if (error)
            *error = account ? u"the password must not be empty"_s : u"there is no account %1"_s.arg(email.trimmed());
        return false;
    }
    const PasswordHasher::Hash hash = PasswordHasher::hash(password, iterations);
    const bool done = inTransaction([&] {
        QSqlQuery update = prepare(u"UPDATE accounts SET salt = ?, key = ?, iterations = ? WHERE id = ?"_s);
        // A new password also deletes every token of the account, ending all its sessions; both
        // changes happen or neither does.
        return run(update, {hash.salt, hash.key, hash.iterations, *account}) && removeTokensOfAccount(*account);
    });
    if (!done && error)
        *error = m_lastError;
    return done;
}

std::optional<ServiceDatabase::Credentials> ServiceDatabase::credentials(const QString &email)
{
    // The address is trimmed as addAccount stored it, and NOCASE makes the match ignore case.
    QSqlQuery query = prepare(u"SELECT id, salt, key, iterations FROM accounts WHERE email = ?"_s);
    if (!run(query, {email.trimmed()}) || !query.next())
        return std::nullopt;
    return Credentials {query.value(0).toLongLong(),
                        {query.value(1).toByteArray(), query.value(2).toByteArray(), query.value(3).toInt()}};
}

std::optional<qint64> ServiceDatabase::accountId(const QString &email)
{
    QSqlQuery query = prepare(u"SELECT id FROM accounts WHERE email = ?"_s);
    if (!run(query, {email.trimmed()}) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

bool ServiceDatabase::storeToken(const QString &digest, TokenKind kind, qint64 accountId,
                                 std::optional<qint64> expiresAtMs, const QString &session)
{
    // INSERT OR REPLACE overwrites a row with the same digest and kind, taking the new account,
    // expiry and session.
    QSqlQuery query = prepare(
        u"INSERT OR REPLACE INTO tokens (digest, kind, account_id, expires_at, session) VALUES (?, ?, ?, ?, ?)"_s);
    return run(query, {digest, kindName(kind), accountId, optionalValue(expiresAtMs), session});
}

std::optional<ServiceDatabase::TokenRecord> ServiceDatabase::token(const QString &digest, TokenKind kind)
{
    QSqlQuery query = prepare(u"SELECT account_id, expires_at, session FROM tokens WHERE digest = ? AND kind = ?"_s);
    if (!run(query, {digest, kindName(kind)}) || !query.next())
        return std::nullopt;
    TokenRecord record;
    record.accountId = query.value(0).toLongLong();
    // A NULL expires_at stays an empty optional; purgeTokens never deletes such a row.
    if (!query.value(1).isNull())
        record.expiresAtMs = query.value(1).toLongLong();
    // A token from before sessions has NULL here, which reads back as an empty string.
    record.session = query.value(2).toString();
    return record;
}

bool ServiceDatabase::removeToken(const QString &digest, TokenKind kind)
{
    QSqlQuery query = prepare(u"DELETE FROM tokens WHERE digest = ? AND kind = ?"_s);
    return run(query, {digest, kindName(kind)});
}

bool ServiceDatabase::rotateToken(const QString &usedDigest, const QString &nextDigest, qint64 accountId,
                                  qint64 expiresAtMs, const QString &session)
{
    // The used refresh token is kept as 'retired' rather than deleted, and its successor is stored
    // in the same transaction. A digest that is not a live refresh token changes no row, which is
    // not treated as an error.
    return inTransaction([&] {
        QSqlQuery retire = prepare(u"UPDATE tokens SET kind = 'retired' WHERE digest = ? AND kind = 'refresh'"_s);
        return run(retire, {usedDigest}) && storeToken(nextDigest, TokenKind::Refresh, accountId, expiresAtMs, session);
    });
}

bool ServiceDatabase::removeSession(const QString &session)
{
    QSqlQuery query = prepare(u"DELETE FROM tokens WHERE session = ?"_s);
    return run(query, {session});
}

bool ServiceDatabase::purgeTokens(qint64 nowMs, qint64 accessGraceMs)
{
    // Access tokens outlive their expiry by accessGraceMs, and the other kinds only until now.
    // Example: with now 10000 and grace 3000, an access token expiring at 6999 is deleted and one
    // at 7000 is kept, while a refresh token at 9999 is deleted.
    QSqlQuery query = prepare(u"DELETE FROM tokens WHERE expires_at IS NOT NULL"
                              " AND expires_at < (CASE kind WHEN 'access' THEN ? ELSE ? END)"_s);
    return run(query, {nowMs - accessGraceMs, nowMs});
}

bool ServiceDatabase::removeTokensOfAccount(qint64 accountId)
{
    QSqlQuery query = prepare(u"DELETE FROM tokens WHERE account_id = ?"_s);
    return run(query, {accountId});
}

bool ServiceDatabase::expireAccessTokens(qint64 nowMs)
{
    // Every access token that is still valid or has no expiry now expires at nowMs. Tokens that
    // have already expired keep their earlier time, so purgeTokens' grace counts from their real
    // expiry.
    QSqlQuery query = prepare(
        u"UPDATE tokens SET expires_at = ? WHERE kind = 'access' AND (expires_at IS NULL OR expires_at > ?)"_s);
    return run(query, {nowMs, nowMs});
}

QList<TypeRecord> ServiceDatabase::types(qint64 accountId, bool *ok)
{
    // rowid order gives the types back in the order they were inserted, which is the order of the
    // DemoData list that seeded them.
    QSqlQuery query = prepare(u"SELECT id, name, is_group, color, sort_order, parent_id, image_id FROM types"
                              " WHERE account_id = ? ORDER BY rowid"_s);
    QList<TypeRecord> result;
    *ok = run(query, {accountId});
    // ok must point to a bool; it is written before anything is read.
    if (!*ok)
        return result;
    while (query.next()) {
        TypeRecord type;
        type.id = query.value(0).toString();
        type.name = query.value(1).toString();
        type.group = query.value(2).toBool();
        type.color = query.value(3).toInt();
        type.order = query.value(4).toInt();
        // A NULL parent_id marks a top-level type.
        if (!query.value(5).isNull())
            type.parentId = query.value(5).toString();
        type.imageId = query.value(6).toString();
        result.append(type);
    }
    return result;
}

bool ServiceDatabase::hasType(qint64 accountId, const QString &typeId, bool *ok)
{
    QSqlQuery query = prepare(u"SELECT 1 FROM types WHERE account_id = ? AND id = ?"_s);
    *ok = run(query, {accountId, typeId});
    return *ok && query.next();
}

QList<ActivityRecord> ServiceDatabase::currentActivities(qint64 accountId, qint64 cutoffSeconds, bool *ok)
{
    // Lists activities that are not stopped, plus stopped ones active at or after the cutoff.
    // "start IS NOT NULL" is 0 for an activity without a start, so those come first, then the rest
    // by start, with ties in insertion order.
    QSqlQuery query = prepare(u"SELECT id, type_id, comment, status, start FROM activities"
                              " WHERE account_id = ? AND (status <> 'stopped' OR last_active >= ?)"
                              " ORDER BY start IS NOT NULL, start, rowid"_s);
    QList<ActivityRecord> result;
    *ok = run(query, {accountId, cutoffSeconds});
    if (!*ok)
        return result;
    while (query.next()) {
        ActivityRecord activity;
        activity.id = query.value(0).toString();
        activity.typeId = query.value(1).toString();
        activity.comment = query.value(2).toString();
        activity.status = query.value(3).toString();
        if (!query.value(4).isNull())
            activity.start = query.value(4).toLongLong();
        result.append(activity);
    }

    // Spans are read one activity at a time in position order, which restores the list order
    // saveActivity wrote.
    QSqlQuery spans = prepare(u"SELECT id, from_s, to_s FROM intervals WHERE account_id = ? AND activity_id = ?"
                              " ORDER BY position"_s);
    for (ActivityRecord &activity : result) {
        // A failure here throws away every row read so far and reports it through ok.
        if (!run(spans, {accountId, activity.id})) {
            *ok = false;
            return {};
        }
        while (spans.next())
            activity.intervals.append(
                {spans.value(0).toString(), spans.value(1).toLongLong(), spans.value(2).toLongLong()});
    }
    return result;
}

bool ServiceDatabase::hasActivity(qint64 accountId, const QString &id, bool *ok)
{
    QSqlQuery query = prepare(u"SELECT 1 FROM activities WHERE account_id = ? AND id = ?"_s);
    *ok = run(query, {accountId, id});
    return *ok && query.next();
}

std::optional<ServiceDatabase::Usage> ServiceDatabase::usage(qint64 accountId, qint64 cutoffSeconds,
                                                             const QString &exceptId)
{
    // An SQLite comparison yields 0 or 1, so this SUM counts the rows that currentActivities would
    // list. COALESCE turns the NULL that SUM gives for no rows into 0.
    const QString listed = u"COALESCE(SUM(a.status <> 'stopped' OR a.last_active >= ?), 0)"_s;
    QSqlQuery activities
        = prepare(u"SELECT COUNT(*), %1 FROM activities a WHERE a.account_id = ? AND a.id <> ?"_s.arg(listed));
    QSqlQuery intervals = prepare(u"SELECT COUNT(*), %1 FROM intervals i JOIN activities a"
                                  " ON a.account_id = i.account_id AND a.id = i.activity_id"
                                  " WHERE i.account_id = ? AND i.activity_id <> ?"_s.arg(listed));
    // The cutoff binds first because its placeholder in listed comes before those of the WHERE
    // clause. exceptId leaves one activity and its spans out of every count.
    if (!run(activities, {cutoffSeconds, accountId, exceptId}) || !activities.next()
        || !run(intervals, {cutoffSeconds, accountId, exceptId}) || !intervals.next())
        return std::nullopt;
    // The fields are filled in as all activities, all intervals, listed activities, listed
    // intervals.
    return Usage {activities.value(0).toLongLong(), intervals.value(0).toLongLong(), activities.value(1).toLongLong(),
                  intervals.value(1).toLongLong()};
}

bool ServiceDatabase::saveActivity(qint64 accountId, const ActivityRecord &activity)
{
    return inTransaction([&] {
        // Old spans are removed first and then every span is written again, so a shorter list
        // leaves none behind.
        QSqlQuery clear = prepare(u"DELETE FROM intervals WHERE account_id = ? AND activity_id = ?"_s);
        QSqlQuery upsert
            = prepare(u"INSERT INTO activities (account_id, id, type_id, comment, status, start, last_active)"
                      " VALUES (?, ?, ?, COALESCE(?, ''), ?, ?, ?) ON CONFLICT (account_id, id) DO UPDATE SET"
                      " type_id = excluded.type_id, comment = excluded.comment, status = excluded.status,"
                      " start = excluded.start, last_active = excluded.last_active"_s);
        if (!run(clear, {accountId, activity.id})
            || !run(upsert,
                    {accountId, activity.id, activity.typeId, activity.comment, activity.status,
                     optionalValue(activity.start), activity.lastActive()}))
            return false;
        QSqlQuery insert = prepare(u"INSERT INTO intervals (account_id, activity_id, position, id, from_s, to_s)"
                                   " VALUES (?, ?, ?, ?, ?, ?)"_s);
        for (qsizetype i = 0; i < activity.intervals.size(); ++i) {
            const ActivityRecord::Interval &interval = activity.intervals[i];
            // The list index becomes the position that currentActivities sorts by.
            if (!run(insert, {accountId, activity.id, static_cast<qint64>(i), interval.id, interval.from, interval.to}))
                return false;
        }
        return true;
    });
}

QSqlQuery ServiceDatabase::prepare(const QString &statement) const
{
    // The connection is looked up by name, so this works only after open has registered it.
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    // A statement that does not prepare fails when it is run, with the reason.
    query.prepare(statement);
    return query;
}

bool ServiceDatabase::run(QSqlQuery &query, const QVariantList &values)
{
    // Values are bound in order, one for each ? placeholder. On failure the driver's message goes
    // to m_lastError, which the methods that report errors pass on.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

bool ServiceDatabase::seedTypes(qint64 accountId, const QString &email)
{
    QSqlQuery insert
        = prepare(u"INSERT INTO types (account_id, id, name, is_group, color, sort_order, parent_id, image_id)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (const TypeRecord &type : DemoData::typesForAccount(email)) {
        // A top-level type binds a typed null, so parent_id stores NULL.
        const QVariant parentId = type.parentId ? QVariant(*type.parentId) : QVariant(QMetaType::fromType<QString>());
        if (!run(insert, {accountId, type.id, type.name, type.group, type.color, type.order, parentId, type.imageId}))
            return false;
    }
    return true;
}

// Nested calls join the outer transaction, so that seeding the demo account is
// one unit even though adding an account is one by itself.
bool ServiceDatabase::inTransaction(const std::function<bool()> &work)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    // Inside an outer transaction the work only runs, and its result is handed back. The outermost
    // call rolls everything back if its own work then returns false.
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        const bool done = work();
        --m_transactionDepth;
        return done;
    }
    // If the transaction cannot begin, the depth stays 0 and the work does not run.
    if (!db.transaction()) {
        m_lastError = db.lastError().text();
        return false;
    }
    ++m_transactionDepth;
    const bool done = work();
    --m_transactionDepth;
    if (done && db.commit())
        return true;
    // A failed commit records its own reason; failed work keeps the reason its statement already
    // stored.
    if (done)
        m_lastError = db.lastError().text();
    db.rollback();
    return false;
}
