// Which idle source the program takes: the choice as a table of what the
// session offers, and what a test bus of our own makes the probes find.
#include "Platform/IdleMonitor.h"
#include "Platform/IdleSource.h"
#include "Platform/MutterIdleSource.h"
#include "Platform/ScreenSaverIdleSource.h"
#include "TestBus.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
// Exports GetSessionIdleTime and GetActive under the screen saver's D-Bus interface; it always
// reports zero idle time and an inactive saver.
class FakeScreenSaver final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    uint GetSessionIdleTime() { return 0; }
    bool GetActive() { return false; }
};

// Exports AddIdleWatch under Mutter's idle monitor interface and answers every watch with id 1.
class FakeIdleMonitor final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public slots:
    uint AddIdleWatch(quint64) { return 1; }
};
} // namespace

// Lets IdleMonitor::Kind be the type of a QTest data column.
Q_DECLARE_METATYPE(IdleMonitor::Kind)

class tst_IdleMonitor : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void probes_data();
    void probes();
};

// The five flags follow the order of the Offers initializer in choice(); each row gives the kind
// that must win, e.g. GNOME on X11 offers both Mutter and the screen saver, and Mutter wins.
void tst_IdleMonitor::choice_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("mutter");
    QTest::addColumn<bool>("kwinIdle");
    QTest::addColumn<bool>("screenSaver");
    QTest::addColumn<bool>("x");
    QTest::addColumn<IdleMonitor::Kind>("kind");
    using K = IdleMonitor::Kind;
    QTest::newRow("GNOME on Wayland") << true << true << false << false << true << K::Mutter;
    QTest::newRow("GNOME on X11") << false << true << false << true << true << K::Mutter;
    // Watches before looks.
    QTest::newRow("KDE on Wayland") << true << false << true << true << true << K::WaylandIdle;
    QTest::newRow("KDE on X11") << false << false << false << true << true << K::ScreenSaver;
    QTest::newRow("sway") << true << false << true << false << true << K::WaylandIdle;
    QTest::newRow("a bare X11 session") << false << false << false << false << true << K::XScreenSaver;
    // Through Xwayland the X server counts X input alone.
    QTest::newRow("Wayland, Xwayland alone") << true << false << false << false << true << K::None;
    QTest::newRow("nothing") << false << false << false << false << false << K::None;
}

void tst_IdleMonitor::choice()
{
    QFETCH(bool, wayland);
    QFETCH(bool, mutter);
    QFETCH(bool, kwinIdle);
    QFETCH(bool, screenSaver);
    QFETCH(bool, x);
    QFETCH(IdleMonitor::Kind, kind);
    // The braced list fills Offers in declaration order, so the column order must match it.
    QCOMPARE(IdleMonitor::choose({wayland, mutter, kwinIdle, screenSaver, x}), kind);
}

// "both" expects the screen saver to be reported absent even though it is offered, and the GNOME
// source to be created.
void tst_IdleMonitor::probes_data()
{
    QTest::addColumn<QStringList>("offered"); // what the test bus holds
    QTest::addColumn<bool>("mutter");
    QTest::addColumn<bool>("screenSaver");
    QTest::addColumn<QString>("created"); // the source's name; empty: none
    QTest::newRow("nothing") << QStringList {} << false << false << QString();
    QTest::newRow("GNOME") << QStringList {u"mutter"_s} << true << false << u"GNOME"_s;
    QTest::newRow("a screen saver") << QStringList {u"screensaver"_s} << false << true << u"screen saver"_s;
    // A name that does not tell the idle time is no source.
    QTest::newRow("a screen saver's name alone") << QStringList {u"screensaver name"_s} << false << false << QString();
    QTest::newRow("both") << QStringList {u"mutter"_s, u"screensaver"_s} << true << false << u"GNOME"_s;
}

void tst_IdleMonitor::probes()
{
    QFETCH(QStringList, offered);
    QFETCH(bool, mutter);
    QFETCH(bool, screenSaver);
    QFETCH(QString, created);

    // A private bus, so the probes never see the session the tests run in.
    TestBus bus;
    QVERIFY2(bus.isRunning(), "dbus-daemon");
    // The desktop connection exports the fakes and owns the service names; the app connection is
    // the one the probes use.
    QDBusConnection desktop = bus.connect(u"desktop"_s);
    const QDBusConnection app = bus.connect(u"app"_s);
    // The probes wait for their answer, as a desktop in another process would give it.
    QThread thread;
    FakeScreenSaver saver;
    FakeIdleMonitor monitor;
    // The fakes answer on their own thread, while the probe's blocking call holds the main thread.
    saver.moveToThread(&thread);
    monitor.moveToThread(&thread);
    thread.start();
    // Runs on every exit, including the early return of a failing QVERIFY, so the thread is always
    // stopped before its QThread object is destroyed.
    const auto stop = qScopeGuard([&] {
        bus.disconnect(u"desktop"_s);
        thread.quit();
        thread.wait();
    });
    // "mutter" exports the monitor and owns its name; any other offer owns the screen saver's
    // name, and only "screensaver" also exports the object behind it.
    for (const QString &offer : offered) {
        if (offer == u"mutter"_s) {
            QVERIFY(desktop.registerObject(kMutterIdleMonitorPath, &monitor, QDBusConnection::ExportAllSlots));
            QVERIFY(desktop.registerService(kMutterIdleMonitorService));
        } else {
            if (offer == u"screensaver"_s)
                QVERIFY(
                    desktop.registerObject(u"/org/freedesktop/ScreenSaver"_s, &saver, QDBusConnection::ExportAllSlots));
            QVERIFY(desktop.registerService(kScreenSaverService));
        }
    }

    // Probes through the app connection, as the program would.
    const IdleMonitor::Offers offers = IdleMonitor::current(app);
    QCOMPARE(offers.mutterIdleMonitor, mutter);
    QCOMPARE(offers.screenSaver, screenSaver);
    // The offscreen platform has no X server.
    QVERIFY(!offers.xScreenSaver);
    const std::unique_ptr<IdleSource> source = IdleMonitor::create(app, 60'000);
    // A source must exist exactly when the row names one, and its name must contain that row's
    // text.
    QCOMPARE(bool(source), !created.isEmpty());
    if (source)
        QVERIFY2(source->name().contains(created), qPrintable(source->name()));
}

QTEST_MAIN(tst_IdleMonitor)
#include "tst_idlemonitor.moc"
