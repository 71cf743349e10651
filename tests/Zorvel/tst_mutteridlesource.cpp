// GNOME's idle monitor through a test bus that offers its interface: the
// watches the source asks for, and what their firing means.
#include "Platform/Clock.h"
#include "Platform/MutterIdleSource.h"
#include "TestBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// org.gnome.Mutter.IdleMonitor as the compositor offers it, on a connection of its own.
class FakeIdleMonitor final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    QList<quint64> idleWatches; // their intervals, in the order asked
    int activeWatches = 0;
    uint lastIdleId = 0;
    uint lastActiveId = 0;

    quint64 idletime = 0;

public slots:
    quint64 GetIdletime() { return idletime; }
    uint AddIdleWatch(quint64 interval)
    {
        idleWatches.append(interval);
        return lastIdleId = m_next++;
    }
    uint AddUserActiveWatch()
    {
        ++activeWatches;
        return lastActiveId = m_next++;
    }
    void RemoveWatch(uint) { }

signals:
    void WatchFired(uint id);

private:
    uint m_next = 1;
};
} // namespace

class tst_MutterIdleSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void watchesMarkLeavingAndReturn();
    void aRestartedMonitorIsWatchedAgain();
    void aLockIsAwayUntilItEnds();

private:
    void offer();
    void withdraw();

    TestBus m_bus;
    QDBusConnection m_compositor {QString()};
    QDBusConnection m_app {QString()};
    FakeIdleMonitor m_monitor;
};

void tst_MutterIdleSource::initTestCase()
{
    QVERIFY2(m_bus.isRunning(), "dbus-daemon");
    m_compositor = m_bus.connect(u"compositor"_s);
    m_app = m_bus.connect(u"app"_s);
    QVERIFY(m_compositor.isConnected() && m_app.isConnected());
    QVERIFY(m_compositor.registerObject(kMutterIdleMonitorPath, &m_monitor,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
}

void tst_MutterIdleSource::cleanup()
{
    withdraw();
    Clock::setNowForTesting(std::nullopt);
}

void tst_MutterIdleSource::offer()
{
    QVERIFY(m_compositor.registerService(kMutterIdleMonitorService));
}

void tst_MutterIdleSource::withdraw()
{
    m_compositor.unregisterService(kMutterIdleMonitorService);
}

void tst_MutterIdleSource::watchesMarkLeavingAndReturn()
{
    QVERIFY(!MutterIdleSource::isAvailable(m_app));
    offer();
    QVERIFY(MutterIdleSource::isAvailable(m_app));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    Clock::setNowForTesting(now);

    MutterIdleSource source(m_app, 600'000);
    QSignalSpy left(&source, &IdleSource::personLeft);
    QSignalSpy back(&source, &IdleSource::personReturned);
    m_monitor.idleWatches.clear();
    source.start();
    QTRY_COMPARE(m_monitor.idleWatches, QList<quint64> {600'000});
    const uint idleWatch = m_monitor.lastIdleId;

    // Another program's watch is none of ours.
    emit m_monitor.WatchFired(idleWatch + 100);
    QTest::qWait(100);
    QCOMPARE(left.size(), 0);

    // Idle for the threshold: the last input was that long ago; then one watch for the return.
    emit m_monitor.WatchFired(idleWatch);
    QTRY_COMPARE(left.size(), 1);
    QCOMPARE(left.first().first().toDateTime(), now.addSecs(-600));
    QTRY_COMPARE(m_monitor.activeWatches, 1);
    QCOMPARE(back.size(), 0);

    Clock::setNowForTesting(now.addSecs(3600));
    emit m_monitor.WatchFired(m_monitor.lastActiveId);
    QTRY_COMPARE(back.size(), 1);
    QCOMPARE(back.first().first().toDateTime(), now.addSecs(3600));
    // The idle watch stays and fires again at the next time away.
    emit m_monitor.WatchFired(idleWatch);
    QTRY_COMPARE(left.size(), 2);
    QTRY_COMPARE(m_monitor.activeWatches, 2);
}

void tst_MutterIdleSource::aRestartedMonitorIsWatchedAgain()
{
    offer();
    MutterIdleSource source(m_app, 60'000);
    m_monitor.idleWatches.clear();
    source.start();
    QTRY_COMPARE(m_monitor.idleWatches.size(), 1);
    // A compositor that comes back has forgotten every watch.
    withdraw();
    offer();
    QTRY_COMPARE(m_monitor.idleWatches.size(), 2);
    QSignalSpy left(&source, &IdleSource::personLeft);
    emit m_monitor.WatchFired(m_monitor.lastIdleId);
    QTRY_COMPARE(left.size(), 1);
}

void tst_MutterIdleSource::aLockIsAwayUntilItEnds()
{
    offer();
    QVERIFY(m_compositor.registerService(u"org.gnome.ScreenSaver"_s));
    const auto shield = [this](bool locked) {
        QDBusMessage signal
            = QDBusMessage::createSignal(u"/org/gnome/ScreenSaver"_s, u"org.gnome.ScreenSaver"_s, u"ActiveChanged"_s);
        signal << locked;
        QVERIFY(m_compositor.send(signal));
    };
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    Clock::setNowForTesting(now);
    MutterIdleSource source(m_app, 600'000);
    QSignalSpy left(&source, &IdleSource::personLeft);
    QSignalSpy back(&source, &IdleSource::personReturned);
    m_monitor.idleWatches.clear();
    source.start();
    QTRY_COMPARE(m_monitor.idleWatches.size(), 1);

    // Locked two minutes after the last input: away since that input.
    m_monitor.idletime = 120'000;
    shield(true);
    QTRY_COMPARE(left.size(), 1);
    QCOMPARE(left.first().first().toDateTime(), now.addSecs(-120));
    // The threshold passes under the lock; a bump on the lock screen is no return.
    const int activeWatches = m_monitor.activeWatches;
    emit m_monitor.WatchFired(m_monitor.lastIdleId);
    QTRY_COMPARE(m_monitor.activeWatches, activeWatches + 1);
    emit m_monitor.WatchFired(m_monitor.lastActiveId);
    QTest::qWait(100);
    QCOMPARE(back.size(), 0);

    Clock::setNowForTesting(now.addSecs(1800));
    shield(false);
    QTRY_COMPARE(back.size(), 1);
    QCOMPARE(back.first().first().toDateTime(), now.addSecs(1800));
    QCOMPARE(left.size(), 1);
    m_compositor.unregisterService(u"org.gnome.ScreenSaver"_s);
}

QTEST_GUILESS_MAIN(tst_MutterIdleSource)
#include "tst_mutteridlesource.moc"
