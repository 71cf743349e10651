#include "Platform/IdleSource.h"

IdleSource::IdleSource(qint64 thresholdMs, QObject *parent)
    : QObject(parent)
    , m_thresholdMs(thresholdMs)
{ }

void IdleSource::reportLeft(const QDateTime &leftAt)
{
    if (m_away)
        return;
    m_away = true;
    m_leftAt = leftAt;
    emit personLeft(leftAt);
}

void IdleSource::reportReturned(const QDateTime &backAt)
{
    if (!m_away)
        return;
    m_away = false;
    m_leftAt = QDateTime();
    emit personReturned(backAt);
}
