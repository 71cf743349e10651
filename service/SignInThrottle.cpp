#include "SignInThrottle.h"

using namespace Qt::StringLiterals;

namespace {
// Keys of e-mail addresses that were never accounts count as well, so that a wait tells nothing
// about which accounts exist; the table is swept once it grows this large.
constexpr qsizetype kSweepAbove = 10000;

QString accountKey(const QString &email)
{
    return u"account:"_s + email.trimmed().toCaseFolded();
}

QString addressKey(const QString &address)
{
    return u"address:"_s + address;
}
} // namespace

SignInThrottle::SignInThrottle(Rule perAccount, Rule perAddress)
    : m_perAccount(perAccount)
    , m_perAddress(perAddress)
{ }

qint64 SignInThrottle::waitFor(const QString &key, const Rule &rule, qint64 nowMs) const
{
    const auto entry = m_entries.constFind(key);
    if (entry == m_entries.cend() || entry->failures < rule.freeFailures)
        return 0;
    const int doublings = qMin(entry->failures - rule.freeFailures, 30);
    const qint64 wait = qMin(rule.firstWaitMs << doublings, rule.longestWaitMs);
    return qMax<qint64>(0, entry->lastMs + wait - nowMs);
}

qint64 SignInThrottle::wait(const QString &email, const QString &address, qint64 nowMs) const
{
    return qMax(waitFor(accountKey(email), m_perAccount, nowMs), waitFor(addressKey(address), m_perAddress, nowMs));
}

void SignInThrottle::failed(const QString &email, const QString &address, qint64 nowMs)
{
    if (m_entries.size() > kSweepAbove)
        forgetOld(nowMs);
    const qint64 longest = qMax(m_perAccount.longestWaitMs, m_perAddress.longestWaitMs);
    for (const QString &key : {accountKey(email), addressKey(address)}) {
        Entry &entry = m_entries[key];
        if (nowMs - entry.lastMs > longest) // quiet for longer than any wait: start afresh
            entry.failures = 0;
        ++entry.failures;
        entry.lastMs = nowMs;
    }
}

void SignInThrottle::succeeded(const QString &email)
{
    m_entries.remove(accountKey(email));
}

// A key whose last failure lies longer ago than the longest wait starts afresh.
void SignInThrottle::forgetOld(qint64 nowMs)
{
    const qint64 longest = qMax(m_perAccount.longestWaitMs, m_perAddress.longestWaitMs);
    m_entries.removeIf([&](const auto &entry) { return nowMs - entry.value().lastMs > longest; });
}
