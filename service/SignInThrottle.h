// Slows down guessing at the password grant: after a few failures for one account, or from one
// client address, each further attempt must wait twice as long as the one before.
#pragma once

#include <QHash>
#include <QString>

class SignInThrottle final
{
public:
    struct Rule
    {
        int freeFailures = 5; // failures allowed before the first wait
        qint64 firstWaitMs = 1000; // doubled with each further failure
        qint64 longestWaitMs = 15 * 60 * 1000;
    };

    SignInThrottle(Rule perAccount, Rule perAddress);

    // Milliseconds until an attempt for this account from this address may be tried; 0: now.
    qint64 wait(const QString &email, const QString &address, qint64 nowMs) const;
    void failed(const QString &email, const QString &address, qint64 nowMs);
    void succeeded(const QString &email);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    qint64 waitFor(const QString &key, const Rule &rule, qint64 nowMs) const;
    void forgetOld(qint64 nowMs);

    Rule m_perAccount;
    Rule m_perAddress;
    QHash<QString, Entry> m_entries; // "account:EMAIL" and "address:ADDRESS"
};
