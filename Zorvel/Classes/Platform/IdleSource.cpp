/*
 * Tracks whether the person is away, so that personLeft and personReturned alternate: a repeated
 * report of either kind is dropped.
 */
#include "Platform/IdleSource.h"

#include "Platform/Log.h"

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
    qCInfo(lcZorvel).noquote() << "Idle time: away since" << leftAt.toString(Qt::ISODate);
    emit personLeft(leftAt);
}

void IdleSource::reportReturned(const QDateTime &backAt)
{
    if (!m_away)
        return;
    m_away = false;
    // Reset on return, so no stale departure time stays after the person is back.
    m_leftAt = QDateTime();
    qCInfo(lcZorvel).noquote() << "Idle time: back at" << backAt.toString(Qt::ISODate);
    emit personReturned(backAt);
}
