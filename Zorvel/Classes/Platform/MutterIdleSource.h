// GNOME's idle monitor (org.gnome.Mutter.IdleMonitor on the session bus): a
// watch that fires when the person has been idle for the threshold, then one
// that fires at their first input. Nothing is polled. GNOME's screen shield
// (org.gnome.ScreenSaver) makes a lock count as away until it ends.
#pragma once

#include "Platform/IdleSource.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

inline const QString kMutterIdleMonitorService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
inline const QString kMutterIdleMonitorPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");

class MutterIdleSource final : public IdleSource
{
    Q_OBJECT
public:
    MutterIdleSource(const QDBusConnection &bus, qint64 thresholdMs, QObject *parent = nullptr);

    static bool isAvailable(const QDBusConnection &bus);

    QString name() const override;
    void start() override;

private slots:
    void watchFired(uint id);
    void lockChanged(bool locked);

private:
    // Watches live in the compositor: a restarted one has none of ours.
    void addIdleWatch();
    // Calls `method`; the watch's id goes to `id` (0 until it is known).
    void addWatch(const QString &method, const QVariantList &arguments, uint *id);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_serviceWatcher;
    uint m_idleWatch = 0;
    uint m_activeWatch = 0;
    bool m_locked = false;
};
