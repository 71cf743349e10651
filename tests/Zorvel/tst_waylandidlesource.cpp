// The compositor's idle protocol against a real compositor (sway offers
// org_kde_kwin_idle): the timeout's idle and resumed events. Runs where
// WAYLAND_DISPLAY names a compositor that offers the protocol, else skips.
#include "Platform/Clock.h"
#include "Platform/WaylandIdleSource.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class tst_WaylandIdleSource : public QObject
{
    Q_OBJECT
private slots:
    void idleAndResumed();
};

void tst_WaylandIdleSource::idleAndResumed()
{
    if (!WaylandIdleSource::isAvailable())
        QSKIP("no Wayland compositor with org_kde_kwin_idle here (WAYLAND_DISPLAY)");
    // A headless compositor has no input: the seat stays idle until the
    // protocol's own simulated activity.
    WaylandIdleSource source(500);
    QVERIFY(source.isConnected());
    QSignalSpy left(&source, &IdleSource::personLeft);
    QSignalSpy back(&source, &IdleSource::personReturned);
    QElapsedTimer clock;
    clock.start();
    source.start();
    QTRY_COMPARE(left.size(), 1);
    QVERIFY2(clock.elapsed() >= 400, "idle before the timeout");
    const QDateTime leftAt = left.first().first().toDateTime();
    QVERIFY(qAbs(leftAt.msecsTo(Clock::now().addMSecs(-500))) < 1000);

    source.simulateUserActivity();
    QTRY_COMPARE(back.size(), 1);
    // The timeout runs anew from that activity.
    QTRY_COMPARE(left.size(), 2);
}

QTEST_GUILESS_MAIN(tst_WaylandIdleSource)
#include "tst_waylandidlesource.moc"
