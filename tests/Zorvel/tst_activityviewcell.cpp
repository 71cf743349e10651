// Tests of the activity row: elapsed time against a controlled clock, buttons
// per state, clicks reaching the delegate, the tick observation and a 2x PNG.
#include "UI/Controllers/ActivityViewCell.h"

#include "Extensions/QColor+Extension.h"
#include "Extensions/QImage+Extension.h"
#include "Platform/Clock.h"
#include "Platform/FrameLayout.h"
#include "Platform/Images.h"
#include "Platform/Log.h"
#include "Platform/TextView.h"
#include "UI/Controllers/ActivitiesController.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QtTest>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A fixed instant that init() pins the clock to, so every elapsed value is computed against the
// same moment. For example, a start 360000 ms before it is 10:00:00, six minutes earlier.
const QDateTime kNow = QDateTime(QDate(2024, 3, 1), QTime(10, 6, 0), Qt::UTC);

// An activity with closed intervals of the given lengths (seconds, fractions kept)
// and, when given, a start that many milliseconds before kNow.
ActivityPtr makeActivity(ActivityState state, const QList<double> &intervalSeconds, std::optional<qint64> startMsAgo)
{
    // Each call gets a fresh upper-case GUID, so two activities made here never compare equal by
    // identifier.
    auto activity = std::make_shared<Activity>();
    activity->setGuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    activity->setState(state);
    QList<IntervalPtr> intervals;
    // Closed intervals begin thirty days before kNow and each one starts a day after the previous
    // one. They never overlap each other or the open period from the start.
    QDateTime from = kNow.addDays(-30);
    for (double seconds : intervalSeconds) {
        auto interval = std::make_shared<Interval>();
        interval->setFrom(from);
        // Lengths become milliseconds here; the qint64 cast drops anything below a millisecond,
        // while fractions of a second survive for the cell to handle.
        interval->setTo(from.addMSecs(qint64(seconds * 1000)));
        intervals.append(interval);
        from = from.addDays(1);
    }
    activity->setIntervals(intervals);
    if (startMsAgo)
        activity->setStart(kNow.addMSecs(-*startMsAgo));
    return activity;
}

// Keeps every callback as a name and its activity, in two lists appended in step. Tests can then
// check both which call arrived and about which activity.
struct RecordingDelegate final : ActivityViewCellDelegate
{
    QStringList calls;
    QList<ActivityPtr> activities;
    void didStopActivity(const ActivityPtr &a) override { record(u"stop"_s, a); }
    void didPauseActivity(const ActivityPtr &a) override { record(u"pause"_s, a); }
    void didResumeActivity(const ActivityPtr &a) override { record(u"resume"_s, a); }
    void record(const QString &call, const ActivityPtr &a)
    {
        calls.append(call);
        activities.append(a);
    }
};

// QTest data columns cannot hold std::optional, so this value stands for "no start" in the tables.
// Each test turns it into std::nullopt before building the activity.
constexpr qint64 kNoStart = std::numeric_limits<qint64>::min();

// Plays the part of the screen's timer. The tests read labels right after this returns, so they
// depend on observers being called during the post.
void tick()
{
    NotificationCenter::defaultCenter().postNotification(kTimerTickNotification);
}

QString pngDirectory()
{
    // The folder sits beside the test binary's directory. mkpath creates it when absent, so the
    // save in renderRowsAt2x does not fail on a fresh build tree.
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"../png"_s);
    QDir().mkpath(path);
    return path;
}

} // namespace

class tst_ActivityViewCell : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init and cleanup around every test function and every data row. Each one
    // therefore starts at kNow, and a clock moved by one test does not leak into the next.
    void init() { Clock::setNowForTesting(kNow); }
    void cleanup() { Clock::setNowForTesting(std::nullopt); }

    void elapsedTime_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<double>>("intervals");
        QTest::addColumn<qint64>("startMsAgo"); // kNoStart: none
        QTest::addColumn<QString>("expected");

        // States travel through an int column and are cast back with ActivityState(state) in the
        // test.
        const int running = ActivityStateRunning, paused = ActivityStatePaused, stopped = ActivityStateStopped;
        // Each interval is cut to whole seconds before summing: 60.9 gives 60 and 59.9 gives 59,
        // which makes 119 s, shown as 00:01:59. Summing first would give 120.8 s, shown as
        // 00:02:00.
        QTest::newRow("intervals truncated one by one")
            << paused << QList<double> {60.9, 59.9} << kNoStart << u"00:01:59"_s;
        QTest::newRow("running without start: intervals only")
            << running << QList<double> {60.9, 59.9} << kNoStart << u"00:01:59"_s;
        // 3661700 ms is 1 h, 1 min and 1.7 s; the fraction is dropped, giving 01:01:01.
        QTest::newRow("running, started 1:01:01.7 ago")
            << running << QList<double> {} << qint64(3661700) << u"01:01:01"_s;
        // 60, 30.5 and 10.999 s sum to 101.499 s, which would show 00:01:41. Truncated one by one
        // they give 60 + 30 + 10 = 100 s, shown as 00:01:40.
        QTest::newRow("running adds its open period to the intervals")
            << running << QList<double> {60, 30.5} << qint64(10999) << u"00:01:40"_s;
        // 360000 s is exactly 100 h, so the hours field widens past two digits.
        QTest::newRow("hours take more than two digits")
            << stopped << QList<double> {360000} << kNoStart << u"100:00:00"_s;
        QTest::newRow("nothing yet") << running << QList<double> {} << qint64(0) << u"00:00:00"_s;
        // Paused at 10:05:30 after starting at 10:00:00, looked at 10:06:00: the last
        // running period lies in the interval and is not counted again from start.
        QTest::newRow("paused counts its intervals only")
            << paused << QList<double> {330} << qint64(360000) << u"00:05:30"_s;
        // The start 360000 ms ago is ignored for a stopped activity just as for a paused one. Only
        // the 330 s interval counts, shown as 00:05:30.
        QTest::newRow("stopped counts its intervals only")
            << stopped << QList<double> {330} << qint64(360000) << u"00:05:30"_s;
        // A start ahead of this machine's clock: the part keeps its sign.
        QTest::newRow("start in the future") << running << QList<double> {} << qint64(-5300) << u"00:00:-05"_s;
    }
    // One fresh cell per row. The label is read straight after setupWithActivity, with no tick, so
    // setup itself must fill in the time.
    void elapsedTime()
    {
        QFETCH(int, state);
        QFETCH(QList<double>, intervals);
        QFETCH(qint64, startMsAgo);
        QFETCH(QString, expected);

        ActivityViewCell cell;
        cell.setupWithActivity(makeActivity(ActivityState(state), intervals,
                                            startMsAgo == kNoStart ? std::nullopt : std::optional<qint64>(startMsAgo)));
        QCOMPARE(cell.timerLabel()->text(), expected);
    }

    // A running activity started 360000 ms ago shows 00:06:00 and gains one second per tick.
    // Paused and stopped ones hold their 330 s interval at 00:05:30.
    void ticksAdvanceOnlyWhileRunning_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("afterTenTicks");
        QTest::newRow("running") << int(ActivityStateRunning) << u"00:06:00"_s << u"00:06:10"_s;
        QTest::newRow("paused") << int(ActivityStatePaused) << u"00:05:30"_s << u"00:05:30"_s;
        QTest::newRow("stopped") << int(ActivityStateStopped) << u"00:05:30"_s << u"00:05:30"_s;
    }
    void ticksAdvanceOnlyWhileRunning()
    {
        QFETCH(int, state);
        QFETCH(QString, before);
        QFETCH(QString, afterTenTicks);

        // Started at 10:00:00; paused or stopped ones closed an interval at 10:05:30.
        const QList<double> intervals = state == ActivityStateRunning ? QList<double> {} : QList<double> {330};
        ActivityViewCell cell;
        cell.setupWithActivity(makeActivity(ActivityState(state), intervals, 360000));
        QCOMPARE(cell.timerLabel()->text(), before);
        // The clock moves before each tick, so each tick sees a time one second later than the one
        // before.
        for (int second = 1; second <= 10; ++second) {
            Clock::setNowForTesting(kNow.addSecs(second));
            tick();
        }
        QCOMPARE(cell.timerLabel()->text(), afterTenTicks);
    }

    // The screen's tick, as its precise timer fires it: each firing late by some
    // milliseconds (or a little early), the next one set from that moment. A
    // start comes from the service in whole seconds.
    void scheduledTicksShowEverySecondOnce_data()
    {
        QTest::addColumn<int>("firstTickMsIntoSecond"); // where the screen was built
        QTest::addColumn<QList<int>>("lateness"); // per firing, repeated
        QTest::newRow("on time") << 0 << QList<int> {0};
        QTest::newRow("built mid-second, firing late") << 437 << QList<int> {3, 17, 1, 40, 0, 25};
        QTest::newRow("built just before a second, now and then early") << 990 << QList<int> {-2, 12, -1, 30, 5};
    }
    void scheduledTicksShowEverySecondOnce()
    {
        QFETCH(int, firstTickMsIntoSecond);
        QFETCH(QList<int>, lateness);

        // Running, no closed intervals, started six minutes before kNow.
        const ActivityPtr activity = makeActivity(ActivityStateRunning, {}, 360000); // 00:06:00 at kNow
        // The cell is built at the first firing, firstTickMsIntoSecond milliseconds past kNow.
        QDateTime fired = kNow.addMSecs(firstTickMsIntoSecond);
        Clock::setNowForTesting(fired);
        ActivityViewCell cell;
        cell.setupWithActivity(activity);
        // The label is parsed as a time of day, which works while the hours stay below 24; here
        // they stay at 00.
        QTime shown = QTime::fromString(cell.timerLabel()->text(), u"HH:mm:ss"_s);
        for (int i = 0; i < 60; ++i) {
            // Each firing comes at the delay the controller schedules from the previous firing,
            // plus that row's lateness. The lateness list repeats through i % lateness.size(), so
            // negative entries make a firing early.
            fired = fired.addMSecs(ActivitiesController::msecsToNextTick(fired) + lateness[i % lateness.size()]);
            Clock::setNowForTesting(fired);
            tick();
            const QTime now = QTime::fromString(cell.timerLabel()->text(), u"HH:mm:ss"_s);
            // Across 60 firings the label must move by exactly one second each time. A skipped
            // second or a repeated one both fail here.
            QVERIFY2(shown.secsTo(now) == 1,
                     qPrintable(u"tick %1 went from %2 to %3"_s.arg(i).arg(shown.toString(), now.toString())));
            shown = now;
        }
    }

    // The frame line of every tick is off unless a person turns it on: twenty
    // running rows would otherwise write well over a million lines a day.
    void tickLogsTheFrameOnlyWhenTurnedOn()
    {
        // Static because the handler is a captureless lambda: only such a lambda converts to the
        // plain function pointer that qInstallMessageHandler takes.
        static QStringList lines;
        lines.clear();
        // The previous handler is kept and put back after the cell's scope, so the rest of the run
        // logs as before.
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
                  lines.append(QString::fromUtf8(context.category) + u' ' + message);
              });
        {
            // A cell with no activity still answers the tick. The stale text must be replaced by
            // 00:00:00 while nothing is logged.
            ActivityViewCell cell;
            cell.timerLabel()->setText(u"stale"_s);
            tick();
            QCOMPARE(cell.timerLabel()->text(), u"00:00:00"_s);
            QCOMPARE(lines, QStringList());

            // Turns on only the debug level of the zorvel.timer category for one tick. The empty
            // rules afterwards drop that override again.
            QLoggingCategory::setFilterRules(u"zorvel.timer.debug=true"_s);
            tick();
            QLoggingCategory::setFilterRules(QString());
        }
        qInstallMessageHandler(previous);
        // Exactly one line is expected, from the second tick: the category, then the timer label's
        // frame, the same frame the layout test checks.
        QCOMPARE(lines, QStringList {u"zorvel.timer Timer label: {{50, 0}, {100, 35}}"_s});
    }

    void buttonsPerState_data()
    {
        // With previous set, the cell is first set up with that state, then reused for the checked
        // one. The reuse must reset the buttons left visible or hidden by its last use.
        QTest::addColumn<int>("previous"); // the state of the cell's last use; -1: a new cell
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("resume");
        const int none = -1, running = ActivityStateRunning, paused = ActivityStatePaused,
                  stopped = ActivityStateStopped;
        QTest::newRow("running") << none << running << true << false;
        QTest::newRow("paused") << none << paused << false << true;
        QTest::newRow("stopped") << none << stopped << false << false;
        QTest::newRow("paused, reused for running") << paused << running << true << false;
        QTest::newRow("running, reused for paused") << running << paused << false << true;
        QTest::newRow("running, reused for stopped") << running << stopped << false << false;
        QTest::newRow("paused, reused for stopped") << paused << stopped << false << false;
    }
    void buttonsPerState()
    {
        QFETCH(int, previous);
        QFETCH(int, state);
        QFETCH(bool, pause);
        QFETCH(bool, resume);

        ActivityViewCell cell;
        if (previous >= 0)
            cell.setupWithActivity(makeActivity(ActivityState(previous), {}, 0));
        cell.setupWithActivity(makeActivity(ActivityState(state), {}, 0));
        // isVisibleTo(&cell) judges visibility relative to the cell, so the check works on a cell
        // that was never shown.
        QCOMPARE(cell.pauseButton()->isVisibleTo(&cell), pause);
        QCOMPARE(cell.resumeButton()->isVisibleTo(&cell), resume);
        QVERIFY(cell.stopButton()->isVisibleTo(&cell));
    }

    void buttonsCallTheDelegate_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("state");
        QTest::newRow("stop a running one") << u"Stop"_s << int(ActivityStateRunning);
        QTest::newRow("stop a paused one") << u"Stop"_s << int(ActivityStatePaused);
        QTest::newRow("pause") << u"Pause"_s << int(ActivityStateRunning);
        QTest::newRow("resume") << u"Resume"_s << int(ActivityStatePaused);
    }
    void buttonsCallTheDelegate()
    {
        QFETCH(QString, button);
        QFETCH(int, state);

        // Declared before the cell, so the cell is destroyed first and never outlives the delegate
        // it points at.
        RecordingDelegate delegate;
        ActivityViewCell cell;
        cell.setDelegate(&delegate);
        // The first setup is always running; the row's state comes with the second, reused setup.
        cell.setupWithActivity(makeActivity(ActivityStateRunning, {}, 0));
        // Reused for another activity: the click is about the one shown now.
        const ActivityPtr current = makeActivity(ActivityState(state), {}, 0);
        cell.setupWithActivity(current);
        // Shown because isVisible() in the search below is false for widgets that were never
        // shown.
        cell.show();

        QPushButton *target = nullptr;
        // Pause and resume share one frame, so the button is found by accessible name among the
        // visible ones only.
        for (QPushButton *candidate : cell.findChildren<QPushButton *>())
            if (candidate->accessibleName() == button && candidate->isVisible())
                target = candidate;
        QVERIFY2(target, "no visible button of that accessible name");
        QTest::mouseClick(target, Qt::LeftButton);

        // The recorded call is the button's name in lower case: "Stop" is expected as "stop".
        QCOMPARE(delegate.calls, QStringList {button.toLower()});
        QCOMPARE(delegate.activities.constFirst(), current);
        // The activity keeps its state after the click; changing it is left to the delegate.
        QCOMPARE(current->state(), ActivityState(state)); // the cell itself changes nothing
    }

    // A screen reader reads a row as one item: type, elapsed time, state.
    void accessibleText_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("startMsAgo");
        QTest::addColumn<QString>("expected");
        // 3730400 ms is 1 h, 2 min and 10.4 s, shown as 01:02:10.
        QTest::newRow("running") << int(ActivityStateRunning) << qint64(3730400) << u"Coding, 01:02:10, running"_s;
        // Paused and stopped rows have no start and one closed 60 s interval, giving 00:01:00.
        QTest::newRow("paused") << int(ActivityStatePaused) << kNoStart << u"Coding, 00:01:00, paused"_s;
        QTest::newRow("stopped") << int(ActivityStateStopped) << kNoStart << u"Coding, 00:01:00, stopped"_s;
    }
    void accessibleText()
    {
        QFETCH(int, state);
        QFETCH(qint64, startMsAgo);
        QFETCH(QString, expected);
        ActivityViewCell cell;
        // The first part of the accessible text comes from the type label's string, set here
        // before the activity.
        cell.typeLabel()->setString(u"Coding"_s);
        cell.setupWithActivity(makeActivity(ActivityState(state),
                                            state == ActivityStateRunning ? QList<double> {} : QList<double> {60},
                                            startMsAgo == kNoStart ? std::nullopt : std::optional(startMsAgo)));
        QCOMPARE(cell.accessibleText(), expected);
    }

    // The time changes as text that is read when asked for, not announced every second.
    void tickIsNotAnnounced()
    {
        static QList<QAccessible::Event> events;
        events.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent *event) { events.append(event->type()); });
        // Accessibility is switched on so that widgets report updates to the installed handler.
        QAccessible::setActive(true);
        ActivityViewCell cell;
        cell.typeLabel()->setString(u"Coding"_s);
        cell.setupWithActivity(makeActivity(ActivityStateRunning, {}, 5000));
        cell.show();
        // Events from setup and show are dropped, so only what the tick produces is checked.
        events.clear();
        // Started 5 s before kNow and looked at one second later, the time reads 00:00:06.
        Clock::setNowForTesting(kNow.addSecs(1));
        tick();
        // The handler is removed before the checks: a failing QCOMPARE returns at once and would
        // otherwise leave it installed.
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        QCOMPARE(cell.accessibleText(), u"Coding, 00:00:06, running"_s);
        QVERIFY(!events.contains(QAccessible::NameChanged));
        QVERIFY(!events.contains(QAccessible::DescriptionChanged));
    }

    // With no activity, each of the three handlers must skip the delegate even though one is set.
    void clicksWithoutActivityOrDelegateDoNothing()
    {
        RecordingDelegate delegate;
        ActivityViewCell cell;
        cell.setDelegate(&delegate);
        cell.onStop();
        cell.onPause();
        cell.onResume();
        QVERIFY(delegate.calls.isEmpty());

        // With an activity but no delegate, a stop click has nowhere to go and must simply return.
        cell.setDelegate(nullptr);
        cell.setupWithActivity(makeActivity(ActivityStateRunning, {}, 0));
        cell.onStop(); // must not crash
    }

    void observesTheTickFromConstructionToDestruction()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // Counted relative to the starting value, because other observers of the tick may already
        // be registered.
        const int before = center.observerCount(kTimerTickNotification);
        // Heap cells are used so the test decides the moment each one is destroyed.
        auto *first = new ActivityViewCell;
        auto *second = new ActivityViewCell;
        QCOMPARE(center.observerCount(kTimerTickNotification), before + 2);
        delete first;
        QCOMPARE(center.observerCount(kTimerTickNotification), before + 1);
        second->setupWithActivity(makeActivity(ActivityStateRunning, {}, 0));
        Clock::setNowForTesting(kNow.addSecs(3));
        tick(); // the destroyed cell is not called, the living one still is
        // Started at kNow and looked at three seconds later, the time reads 00:00:03.
        QCOMPARE(second->timerLabel()->text(), u"00:00:03"_s);
        delete second;
        QCOMPARE(center.observerCount(kTimerTickNotification), before);
    }

    void layout()
    {
        QWidget parent;
        parent.resize(500, 200);
        // The requested width of 320 and height of 99 are not kept: the cell's frame comes out 400
        // by 50 at the given origin.
        ActivityViewCell cell({10, 20, 320, 99}, &parent);
        QCOMPARE(FrameLayout::frame(&cell), (QRectF {10, 20, 400, 50}));
        // The content view covers the whole cell; every subview below is its child.
        QCOMPARE(cell.contentView()->geometry(), cell.rect());

        const struct
        {
            QWidget *view;
            QRectF frame;
        } expected[] = {
            {cell.typeLabel(), {50, 35, 100, 15}},   {cell.typeImageView(), {0, 0, 50, 50}},
            {cell.timerLabel(), {50, 0, 100, 35}},   {cell.pauseButton(), {210, 2, 46, 46}},
            {cell.resumeButton(), {210, 2, 46, 46}}, {cell.stopButton(), {260, 2, 46, 46}},
        };
        // Pause and resume share one frame, so which of them shows depends only on visibility.
        for (const auto &[view, frame] : expected) {
            QCOMPARE(view->parentWidget(), cell.contentView());
            QCOMPARE(FrameLayout::frame(view), frame);
        }
        // The resume button, made after the pause button, lies above it.
        const QObjectList order = cell.contentView()->children();
        QVERIFY(order.indexOf(cell.resumeButton()) > order.indexOf(cell.pauseButton()));

        // Pixel sizes, not point sizes, so the fonts do not vary with the screen's resolution.
        QCOMPARE(cell.typeLabel()->font().pixelSize(), 12);
        QCOMPARE(cell.timerLabel()->font().pixelSize(), 18);
        QCOMPARE(cell.pauseButton()->accessibleName(), u"Pause"_s);
        QCOMPARE(cell.resumeButton()->accessibleName(), u"Resume"_s);
        QCOMPARE(cell.stopButton()->accessibleName(), u"Stop"_s);
        // The button's accessible name is the failure message, so a failure names the button
        // missing its icon.
        for (QPushButton *button : {cell.pauseButton(), cell.resumeButton(), cell.stopButton()})
            QVERIFY2(!button->icon().isNull(), qPrintable(button->accessibleName()));
    }

    void typeImageFitsTheView()
    {
        ActivityViewCell cell;
        cell.setTypeImage(Images::image(u"code"_s));
        // The bundled image fits the view at 35 by 35 device-independent points.
        QCOMPARE(cell.typeImageView()->pixmap().deviceIndependentSize(), QSizeF(35, 35));
        QImage large(200, 100, QImage::Format_ARGB32_Premultiplied);
        large.fill(Qt::black);
        cell.setTypeImage(large);
        // A 200 by 100 image is scaled to fit the 50-point view with its aspect kept: 50 by 25.
        QCOMPARE(cell.typeImageView()->pixmap().deviceIndependentSize(), QSizeF(50, 25));
        // Passing no image clears the view, so a reused row does not keep the last type's picture.
        cell.setTypeImage(std::nullopt); // a reused row with a type without image
        QVERIFY(cell.typeImageView()->pixmap().isNull());
    }

    // Draws a running and a paused row at 2x for a person to look at, and checks
    // that the button images landed where the buttons are.
    void renderRowsAt2x()
    {
        QWidget panel;
        panel.resize(320, 100);
        panel.setAutoFillBackground(true);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
        panel.setPalette(palette);

        // Without a parent window, this row sits at y 50 under the other one.
        ActivityViewCell running({0, 50, 320, 50}, &panel);
        // The cell gives itself a 400-point width (see layout), so it is resized back to the
        // panel's width.
        running.resize(320, 50);
        running.setTypeImage(
            Extension::imageTintedWithColor(Images::image(u"code"_s, {}, 2), Extension::colorWithRGB(0x2e86c1)));
        running.typeLabel()->setString(u"Code review"_s);
        running.setupWithActivity(makeActivity(ActivityStateRunning, {1200}, 3661700));

        ActivityViewCell paused({0, 0, 320, 50}, &panel);
        paused.resize(320, 50);
        paused.setTypeImage(
            Extension::imageTintedWithColor(Images::image(u"meeting"_s, {}, 2), Extension::colorWithRGB(0xe04f2f)));
        paused.typeLabel()->setString(u"Meeting"_s);
        paused.setupWithActivity(makeActivity(ActivityStatePaused, {330}, 360000));
        panel.show();

        // Twice the panel's size with a device pixel ratio of 2: the panel draws in points, each
        // point covering 2 by 2 pixels.
        QPixmap pixmap(panel.size() * 2);
        pixmap.setDevicePixelRatio(2);
        // Filled transparent first, so areas the panel leaves unpainted do not hold uninitialised
        // pixels.
        pixmap.fill(Qt::transparent);
        panel.render(&pixmap);
        const QString path = pngDirectory() + u"/activity-rows.png"_s;
        QVERIFY(pixmap.save(path));
        qInfo("wrote %s", qPrintable(path));

        // In Qt's top-left pixels at 2x: the first row's stop disc centre is at (283, 25) points.
        const QImage image = pixmap.toImage();
        // Points are doubled into pixels: y is 2 × 25 + 2 × 10 = 70, ten points below the disc's
        // centre.
        const QColor stopCentreEdge = image.pixelColor(2 * 283, 2 * 25 + 2 * 10); // inside the disc, below the square
        QVERIFY2(stopCentreEdge.red() > 180 && stopCentreEdge.green() < 100, qPrintable(stopCentreEdge.name()));
        const QColor pauseDisc = image.pixelColor(2 * 233, 2 * (25 + 12));
        QVERIFY2(pauseDisc.red() > 200 && pauseDisc.blue() < 80, qPrintable(pauseDisc.name())); // amber
        const QColor resumeDisc = image.pixelColor(2 * 233, 2 * (75 + 12));
        QVERIFY2(resumeDisc.green() > 140 && resumeDisc.red() < 100, qPrintable(resumeDisc.name())); // green
    }
};

// QTEST_MAIN builds the application object and runs each private slot above in order, with its
// data rows.
QTEST_MAIN(tst_ActivityViewCell)
#include "tst_activityviewcell.moc"
