// org.freedesktop.ScreenSaver through a test bus that offers it: the idle
// time read at a look (the probe is in tst_idlemonitor), and a lock that counts as away until it ends.
#include "Platform/Clock.h"
#include "Platform/ScreenSaverIdleSource.h"
#include "TestBus.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
class FakeScreenSaver final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    uint idleMs = 0;
    bool active = false;

public slots:
    uint GetSessionIdleTime() { return idleMs; }
    bool GetActive() { return active; }

signals:
    void ActiveChanged(bool active);
};
} // namespace

class tst_ScreenSaverIdleSource : public QObject
{
    Q_OBJECT
private slots:
    void idleTimeAndLock();
};

void tst_ScreenSaverIdleSource::idleTimeAndLock()
{
    TestBus bus;
    QVERIFY2(bus.isRunning(), "dbus-daemon");
    QDBusConnection desktop = bus.connect(u"desktop"_s);
    const QDBusConnection app = bus.connect(u"app"_s);
    FakeScreenSaver saver;
    QVERIFY(desktop.registerObject(u"/org/freedesktop/ScreenSaver"_s, &saver,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    const auto stop = qScopeGuard([] { Clock::setNowForTesting(std::nullopt); });
    QVERIFY(desktop.registerService(kScreenSaverService));

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    Clock::setNowForTesting(now);
    ScreenSaverIdleSource source(app, 60'000);
    QSignalSpy left(&source, &IdleSource::personLeft);
    QSignalSpy back(&source, &IdleSource::personReturned);

    // Idle past the threshold at the first look: gone since the last input.
    saver.idleMs = 70'000;
    source.start();
    QTRY_COMPARE(left.size(), 1);
    QCOMPARE(left.takeFirst().first().toDateTime(), now.addSecs(-70));
    QCOMPARE(source.lookTimer()->interval(), 60'000);

    // The screen saver's news makes the source look at once: input 5 s ago.
    saver.idleMs = 5'000;
    emit saver.ActiveChanged(false);
    QTRY_COMPARE(back.size(), 1);
    QCOMPARE(back.takeFirst().first().toDateTime(), now.addSecs(-5));

    // Locked a moment after the last input: away at once, and input on the lock
    // screen is no return.
    saver.idleMs = 1'000;
    saver.active = true;
    emit saver.ActiveChanged(true);
    QTRY_COMPARE(left.size(), 1);
    QCOMPARE(left.takeFirst().first().toDateTime(), now.addSecs(-1));
    Clock::setNowForTesting(now.addSecs(600));
    saver.idleMs = 200;
    emit saver.ActiveChanged(true);
    QTest::qWait(200);
    QCOMPARE(back.size(), 0);

    // Unlocked: back at the input that unlocked it.
    saver.active = false;
    emit saver.ActiveChanged(false);
    QTRY_COMPARE(back.size(), 1);
    QCOMPARE(back.first().first().toDateTime(), now.addSecs(600).addMSecs(-200));
}

QTEST_GUILESS_MAIN(tst_ScreenSaverIdleSource)
#include "tst_screensaveridlesource.moc"
