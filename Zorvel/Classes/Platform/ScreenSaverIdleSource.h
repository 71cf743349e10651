// The session's idle time from org.freedesktop.ScreenSaver (KDE and other
// desktops that offer it): GetSessionIdleTime, looked at as rarely as the
// threshold allows; an active screen saver or lock counts as away.
#pragma once

#include "Platform/PollingIdleSource.h"

#include <QDBusConnection>

inline const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");

class ScreenSaverIdleSource final : public PollingIdleSource
{
    Q_OBJECT
public:
    ScreenSaverIdleSource(const QDBusConnection &bus, qint64 thresholdMs, QObject *parent = nullptr);

    // The bus's screen saver tells the idle time (a name alone may leave it unimplemented).
    static bool isAvailable(const QDBusConnection &bus);

    QString name() const override;
    void start() override;

protected:
    void query(std::function<void(std::optional<Look>)> answer) override;

private slots:
    void activeChanged(bool active);

private:
    QDBusConnection m_bus;
    std::optional<QDateTime> m_lockedSince;
};
