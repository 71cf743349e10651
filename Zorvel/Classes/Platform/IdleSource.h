// Where the program learns that the person left the desk and came back: one
// source per kind of desktop, all reporting the same two moments.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class IdleSource : public QObject
{
    Q_OBJECT
public:
    // Away means no input for `thresholdMs`, or a locked screen.
    explicit IdleSource(qint64 thresholdMs, QObject *parent = nullptr);

    qint64 thresholdMs() const { return m_thresholdMs; }
    bool isAway() const { return m_away; }
    // The moment of the last input before the person left; invalid while present.
    const QDateTime &leftAt() const { return m_leftAt; }

    // What the log calls this source.
    virtual QString name() const = 0;
    // Begins to watch; called once.
    virtual void start() = 0;

signals:
    // Emitted once per time away, when it has lasted the threshold.
    void personLeft(const QDateTime &leftAt);
    // The first input after a time away.
    void personReturned(const QDateTime &backAt);

protected:
    // Each emits only on a change from present to away or back.
    void reportLeft(const QDateTime &leftAt);
    void reportReturned(const QDateTime &backAt);

private:
    qint64 m_thresholdMs;
    bool m_away = false;
    QDateTime m_leftAt;
};
