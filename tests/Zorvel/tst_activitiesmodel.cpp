// The activities screen's model without widgets or a server: group navigation,
// loading and its failures, starting and changing activities, and logout. The
// test answers the service client's requests itself, in the order it chooses.
#include "Platform/Clock.h"
#include "UI/Controllers/ActivitiesModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The name that names() gives the model's own "go back" entry, so expected lists can mix it with
// the names of real types.
const QString kUp = u"^"_s;

// Holds each request until the test answers it.
struct FakeService
{
    // Handlers are appended in call order and stay pending until a test calls one; load() answers
    // the newest with takeLast(), the other tests the oldest with takeFirst().
    QList<ZVClient::TypesHandler> typeRequests;
    QList<ZVClient::ActivitiesHandler> activityRequests;
    // Each post keeps the activity object the model sent, so tests can inspect the very record
    // that was sent and later call its answer.
    QList<std::pair<ActivityPtr, ZVClient::ErrorHandler>> posts;
    QList<std::pair<ActivityPtr, ZVClient::ErrorHandler>> puts;
    // Counts logout calls only; the logout handler is dropped and never called.
    int logouts = 0;

    // Each lambda captures this, so the FakeService must outlive the model; every test declares it
    // before the model, so it is destroyed after the model.
    ActivitiesModel::Service seam()
    {
        // Positional brace initialisation: the five lambdas must follow the member order of
        // ActivitiesModel::Service (types, activities, post, put, logout).
        return {
            [this](ZVClient::TypesHandler handler) { typeRequests.append(std::move(handler)); },
            [this](ZVClient::ActivitiesHandler handler) { activityRequests.append(std::move(handler)); },
            [this](const ActivityPtr &activity, ZVClient::ErrorHandler handler) {
                posts.append({activity, std::move(handler)});
            },
            [this](const ActivityPtr &activity, ZVClient::ErrorHandler handler) {
                puts.append({activity, std::move(handler)});
            },
            [this](ZVClient::LogoutHandler) { ++logouts; },
        };
    }
};

// Tests compare only the text against errorText(); the other two fields are fixed.
Error failure(const QString &text)
{
    return Error(u"test"_s, 1, text);
}

// Guid and name are the same string, so findTypeById(u"A"_s) and names() refer to the same item.
// An absent parent differs from an empty one.
ActivityTypePtr plainType(const QString &name, const std::optional<QString> &parent = std::nullopt)
{
    auto type = std::make_shared<ActivityType>();
    type->setGuid(name);
    type->setName(name);
    type->setParentGuid(parent);
    return type;
}

// Children are optional: std::nullopt (as for E) differs from an empty list, and navigation checks
// that such a group still opens.
ActivityTypePtr group(const QString &name, const std::optional<QList<ActivityTypePtr>> &children,
                      const std::optional<QString> &parent = std::nullopt)
{
    auto group = std::make_shared<ActivityTypeGroup>();
    group->setGuid(name);
    group->setName(name);
    group->setParentGuid(parent);
    group->setChildren(children);
    return group;
}

// Roots A, G1 (B, G2 (C)), D, E (children absent), H (F; its parent id names no type).
QList<ActivityTypePtr> rootTypes()
{
    // G2 is built first because G1 lists it among its children; each child's parent id points back
    // up to its group.
    const ActivityTypePtr g2 = group(u"G2"_s, QList {plainType(u"C"_s, u"G2"_s)}, u"G1"_s);
    // G1 gets an empty parent id rather than none, and H's parent id names no type, which gives
    // navigation two ways back that differ from a plain root.
    return {plainType(u"A"_s), group(u"G1"_s, QList {plainType(u"B"_s, u"G1"_s), g2}, u""_s), plainType(u"D"_s),
            group(u"E"_s, std::nullopt), group(u"H"_s, QList {plainType(u"F"_s, u"H"_s)}, u"missing"_s)};
}

// Depth-first order: each group is followed at once by all its descendants, so G1 is followed by
// B, G2 and C. E adds nothing after itself, and F follows H.
const QStringList kTopLevel {u"A"_s, u"G1"_s, u"B"_s, u"G2"_s, u"C"_s, u"D"_s, u"E"_s, u"H"_s, u"F"_s};

// The type id is always A; awayTexts overrides it with setTypeId. The comment "note" lets
// changes() check that a change keeps it.
ActivityPtr activity(const QString &guid, ActivityState state, const std::optional<QDateTime> &start)
{
    auto activity = std::make_shared<Activity>();
    activity->setGuid(guid);
    activity->setTypeId(u"A"_s);
    activity->setState(state);
    activity->setStart(start);
    activity->setComment(u"note"_s);
    return activity;
}

// The up entry is recognised by pointer identity with ActivityType::upType(), not by name. Every
// other item contributes its name.
QStringList names(const QList<ActivityTypePtr> &types)
{
    QStringList result;
    for (const ActivityTypePtr &type : types)
        result.append(type == ActivityType::upType() ? kUp : type->name());
    return result;
}

// Gives -1 when no shown item has that name, which navigation() reports through QVERIFY2 before
// selecting.
qint64 indexOfName(const QList<ActivityTypePtr> &types, const QString &name)
{
    return names(types).indexOf(name);
}

// Builds a UTC time on one fixed day from "hh:mm:ss", so times compare simply: at("10:05:30") is
// 330 seconds after at("10:00:00").
QDateTime at(const QString &time)
{
    return QDateTime::fromString(u"2026-03-02T"_s + time + u"Z"_s, Qt::ISODate);
}

// Accepts only the bare 36-character form in upper case; a braced 38-character form or a
// lower-case one fails, even though QUuid would parse both.
bool isUuid(const QString &text)
{
    return text.size() == 36 && text == text.toUpper() && !QUuid::fromString(text).isNull();
}

} // namespace

class tst_ActivitiesModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so a clock fixed by one test never reaches the next.
    void cleanup() { Clock::setNowForTesting(std::nullopt); }

    void navigation_data();
    void navigation();
    void loading_data();
    void loading();
    void startingAnActivity();
    void startingFails();
    void changes_data();
    void changes();
    void changeAnswers_data();
    void changeAnswers();
    void logoutDropsTheAnswersOfThePreviousAccount();
    void oneChangeAtATime();
    void aChangesFailureIsNotHiddenByAnEarlierLoad();
    void awayTexts_data();
    void awayTexts();
    void discardingTimeAway_data();
    void discardingTimeAway();
    void discardingWaitsForEveryAnswer_data();
    void discardingWaitsForEveryAnswer();

private:
    // A model with rootTypes() and one activity loaded, at the top level.
    void load(ActivitiesModel &model, FakeService &service, const QList<ActivityPtr> &activities = {});
    // One running activity loaded, and the group G1 open.
    ActivityPtr loadRunningActivityAndOpenGroup(ActivitiesModel &model, FakeService &service);
};

// Types are answered before activities, because the model asks for activities only once the types
// are in. A failing QVERIFY here returns from this helper only, though the test is still marked
// failed.
void tst_ActivitiesModel::load(ActivitiesModel &model, FakeService &service, const QList<ActivityPtr> &activities)
{
    model.loadData();
    QVERIFY(!service.typeRequests.isEmpty());
    // takeLast() answers the newest request, so a load still pending from earlier in a test stays
    // unanswered.
    service.typeRequests.takeLast()(rootTypes(), std::nullopt);
    QVERIFY(!service.activityRequests.isEmpty());
    service.activityRequests.takeLast()(activities, std::nullopt);
    QCOMPARE(model.status(), ActivitiesModel::Status::Shown);
}

// The activity runs from 10:00 with type A, and G1 stays open so tests can see whether an answer
// takes the screen back to the top level.
ActivityPtr tst_ActivitiesModel::loadRunningActivityAndOpenGroup(ActivitiesModel &model, FakeService &service)
{
    const ActivityPtr subject = activity(u"one"_s, ActivityStateRunning, at(u"10:00:00"_s));
    load(model, service, {subject});
    // Selecting a group opens it and sends nothing.
    model.selectTypeAtIndex(indexOfName(model.activityTypesShown(), u"G1"_s));
    return subject;
}

void tst_ActivitiesModel::navigation_data()
{
    QTest::addColumn<QStringList>("selected"); // names picked in turn from the shown items; "^" is "Go back"
    QTest::addColumn<QString>("parentGroup"); // empty at the top level
    QTest::addColumn<QStringList>("shown");

    // At the top level there is no up entry, and the list is the flattened kTopLevel.
    QTest::newRow("top level lists every type, depth first") << QStringList {} << QString() << kTopLevel;
    QTest::newRow("root group") << QStringList {u"G1"_s} << u"G1"_s << QStringList {kUp, u"B"_s, u"G2"_s};
    QTest::newRow("nested group") << QStringList {u"G1"_s, u"G2"_s} << u"G2"_s << QStringList {kUp, u"C"_s};
    // G2 is listed flat at the top level, so it can be opened directly.
    QTest::newRow("nested group opened from the top level")
        << QStringList {u"G2"_s} << u"G2"_s << QStringList {kUp, u"C"_s};
    QTest::newRow("back from a nested group to its parent")
        << QStringList {u"G1"_s, u"G2"_s, kUp} << u"G1"_s << QStringList {kUp, u"B"_s, u"G2"_s};
    // Going back follows G2's parent id to G1, not the path taken, so G1 opens even though it was
    // never visited.
    QTest::newRow("back from a nested group reached from the top level")
        << QStringList {u"G2"_s, kUp} << u"G1"_s << QStringList {kUp, u"B"_s, u"G2"_s};
    // An empty parent id counts as the top level.
    QTest::newRow("back from a root group with an empty parent id")
        << QStringList {u"G1"_s, kUp} << QString() << kTopLevel;
    QTest::newRow("back twice to the top level") << QStringList {u"G1"_s, u"G2"_s, kUp, kUp} << QString() << kTopLevel;
    QTest::newRow("group without a children list") << QStringList {u"E"_s} << u"E"_s << QStringList {kUp};
    // With a parent id that names no type, going back leaves no parent group, but the list shows
    // only the up entry rather than the top level; a second up reaches the top level.
    QTest::newRow("back from a group whose parent is unknown")
        << QStringList {u"H"_s, kUp} << QString() << QStringList {kUp};
    QTest::newRow("back from there to the top level") << QStringList {u"H"_s, kUp, kUp} << QString() << kTopLevel;
}

void tst_ActivitiesModel::navigation()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, parentGroup);
    QFETCH(QStringList, shown);

    FakeService service;
    ActivitiesModel model(service.seam());
    load(model, service);
    // The spies are created after load(), so they count only the signals from navigation.
    QSignalSpy contents(&model, &ActivitiesModel::contentsChanged);
    QSignalSpy status(&model, &ActivitiesModel::statusChanged);

    for (const QString &name : std::as_const(selected)) {
        const qint64 index = indexOfName(model.activityTypesShown(), name);
        QVERIFY2(index >= 0, qPrintable(name));
        model.selectTypeAtIndex(index);
    }

    QCOMPARE(model.parentGroup() ? model.parentGroup()->name() : QString(), parentGroup);
    QCOMPARE(names(model.activityTypesShown()), shown);
    // At the top level the shown list shares its data with activityTypes(), so equal constData()
    // proves it is the same list and not a copy. The row whose list is only the up entry is
    // excluded.
    if (!model.parentGroup() && shown == kTopLevel) // the top level is the very list of every type
        QCOMPARE(model.activityTypesShown().constData(), model.activityTypes().constData());
    // Each selection, up included, emits contentsChanged once. Status never changes, and no post
    // goes out, because only groups are selected.
    QCOMPARE(contents.size(), selected.size());
    QCOMPARE(status.size(), 0);
    QVERIFY(service.posts.isEmpty());

    // Outside the section nothing happens, and a load returns to the top level.
    model.selectTypeAtIndex(-1);
    model.selectTypeAtIndex(model.activityTypesShown().size());
    QCOMPARE(contents.size(), selected.size());
    // The parent group is cleared as soon as the load starts, before any answer.
    model.loadData();
    QVERIFY(!model.parentGroup());
}

void tst_ActivitiesModel::loading_data()
{
    QTest::addColumn<bool>("typesFail");
    QTest::addColumn<bool>("activitiesFail");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("both arrive") << false << false << QString();
    QTest::newRow("types fail") << true << false << u"types refused"_s;
    QTest::newRow("activities fail") << false << true << u"activities refused"_s;
}

void tst_ActivitiesModel::loading()
{
    QFETCH(bool, typesFail);
    QFETCH(bool, activitiesFail);
    QFETCH(QString, errorText);

    FakeService service;
    ActivitiesModel model(service.seam());
    // Stale types, activities and an open group are set beforehand, to show what a failed load
    // keeps and what it drops.
    const ActivityPtr previous = activity(u"old"_s, ActivityStateStopped, at(u"09:00:00"_s));
    model.setActivityTypes({plainType(u"Z"_s)});
    model.setActivityTypesShown(model.activityTypes());
    model.setActivities({previous});
    // group() returns the base pointer; setParentGroup() needs the group type, hence the cast.
    model.setParentGroup(std::static_pointer_cast<ActivityTypeGroup>(group(u"X"_s, QList<ActivityTypePtr> {})));
    QSignalSpy contents(&model, &ActivitiesModel::contentsChanged);
    QSignalSpy status(&model, &ActivitiesModel::statusChanged);

    model.loadData();
    QVERIFY(!model.parentGroup());
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);
    QCOMPARE(service.typeRequests.size(), 1);
    // Exactly one of the result and the error is set, as the service does.
    service.typeRequests.takeFirst()(typesFail ? std::nullopt : std::optional(rootTypes()),
                                     typesFail ? std::optional(failure(u"types refused"_s)) : std::nullopt);
    // The types are taken at once, the collection asked only when the activities are in too.
    QCOMPARE(names(model.activityTypes()), typesFail ? QStringList {u"Z"_s} : kTopLevel);
    QCOMPARE(names(model.activityTypesShown()), names(model.activityTypes()));
    QCOMPARE(contents.size(), 0);
    // After a types failure no activities request is made, so the load ends there.
    QCOMPARE(service.activityRequests.size(), typesFail ? 0 : 1);

    const ActivityPtr fresh = activity(u"new"_s, ActivityStateRunning, at(u"10:00:00"_s));
    // When the types failed there is no activities handler to call.
    if (!typesFail)
        service.activityRequests.takeFirst()(activitiesFail ? std::nullopt : std::optional(QList {fresh}),
                                             activitiesFail ? std::optional(failure(u"activities refused"_s))
                                                            : std::nullopt);

    const bool failed = typesFail || activitiesFail;
    QCOMPARE(model.status(), failed ? ActivitiesModel::Status::Failed : ActivitiesModel::Status::Shown);
    QCOMPARE(model.errorText(), errorText);
    // A failed load keeps the activities held before it; only a full success replaces them.
    QCOMPARE(model.activities(), QList {failed ? previous : fresh});
    // contentsChanged fires once, only after both answers arrive, and never on failure.
    QCOMPARE(contents.size(), failed ? 0 : 1);
    // Two status signals: Loading when the load starts, then Shown or Failed.
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).at(0).value<ActivitiesModel::Status>(), ActivitiesModel::Status::Loading);
}

void tst_ActivitiesModel::startingAnActivity()
{
    FakeService service;
    ActivitiesModel model(service.seam());
    load(model, service);
    // The clock is fixed so the new activity's start time can be compared exactly.
    Clock::setNowForTesting(at(u"11:12:13"_s));
    model.selectTypeAtIndex(indexOfName(model.activityTypesShown(), u"G1"_s));
    QSignalSpy status(&model, &ActivitiesModel::statusChanged);

    // Selecting a plain type (not a group) starts an activity of that type straight away with a
    // post.
    model.selectTypeAtIndex(indexOfName(model.activityTypesShown(), u"B"_s));
    QCOMPARE(service.posts.size(), 1);
    const ActivityPtr posted = service.posts.first().first;
    QVERIFY(isUuid(posted->guid()));
    QCOMPARE(posted->typeId(), u"B"_s);
    QCOMPARE(posted->state(), ActivityStateRunning);
    QCOMPARE(posted->start(), at(u"11:12:13"_s));
    // The comment must be an empty but non-null QString; the two are distinct in Qt.
    QVERIFY(!posted->comment().isNull());
    QVERIFY(posted->comment().isEmpty());
    QVERIFY(posted->intervals().isEmpty());
    // The screen lists it only once the service does, and stays in the group until then.
    QVERIFY(model.activities().isEmpty());
    QCOMPARE(model.parentGroup()->name(), u"G1"_s);
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);

    // A saved post starts a reload at once, which clears the open group before any answer.
    service.posts.takeFirst().second(std::nullopt);
    QCOMPARE(service.typeRequests.size(), 1);
    QVERIFY(!model.parentGroup());
    service.typeRequests.takeFirst()(rootTypes(), std::nullopt);
    service.activityRequests.takeFirst()(QList {posted}, std::nullopt);
    QCOMPARE(model.activities(), QList {posted});
    QCOMPARE(names(model.activityTypesShown()), kTopLevel);
    QList<ActivitiesModel::Status> seen;
    for (const QList<QVariant> &signal : std::as_const(status))
        seen.append(signal.at(0).value<ActivitiesModel::Status>());
    // The overlay stays from the start until the load that shows it.
    QCOMPARE(
        seen,
        (QList {ActivitiesModel::Status::Loading, ActivitiesModel::Status::Loading, ActivitiesModel::Status::Shown}));
}

void tst_ActivitiesModel::startingFails()
{
    FakeService service;
    ActivitiesModel model(service.seam());
    load(model, service);
    model.selectTypeAtIndex(indexOfName(model.activityTypesShown(), u"A"_s));
    // A refused post shows its text and triggers no reload, so the list stays as it was.
    service.posts.takeFirst().second(failure(u"not saved"_s));
    QCOMPARE(model.status(), ActivitiesModel::Status::Failed);
    QCOMPARE(model.errorText(), u"not saved"_s);
    QVERIFY(service.typeRequests.isEmpty());
    QVERIFY(model.activities().isEmpty());
}

void tst_ActivitiesModel::changes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("intervalTo"); // invalid: no interval added
    QTest::addColumn<QDateTime>("startAfter");
    QTest::addColumn<int>("stateAfter");

    // With the clock at 10:05:30, stopping or pausing a running activity closes one span from
    // 10:00:00 to 10:05:30, and its start stays 10:00:00.
    const QDateTime start = at(u"10:00:00"_s);
    const QDateTime now = at(u"10:05:30"_s);
    const QDateTime none;
    for (const auto &[action, state] :
         {std::pair {u"stop"_s, ActivityStateStopped}, std::pair {u"pause"_s, ActivityStatePaused}}) {
        QTest::addRow("%s running", qPrintable(action))
            << action << int(ActivityStateRunning) << now << now << start << int(state);
        // A paused or stopped activity has no open span, so it gets no interval, only the new
        // state.
        QTest::addRow("%s paused", qPrintable(action))
            << action << int(ActivityStatePaused) << now << none << start << int(state);
        QTest::addRow("%s stopped", qPrintable(action))
            << action << int(ActivityStateStopped) << now << none << start << int(state);
        // The span closes at its start, never before it.
        QTest::addRow("%s running, clock behind the start", qPrintable(action))
            << action << int(ActivityStateRunning) << at(u"09:59:00"_s) << start << start << int(state);
    }
    // Resume always moves the start to now (10:05:30) and adds no span, from any state. Rows are
    // named by the state's integer value.
    for (const ActivityState before : {ActivityStateRunning, ActivityStatePaused, ActivityStateStopped})
        QTest::addRow("resume from %d", int(before))
            << u"resume"_s << int(before) << now << none << now << int(ActivityStateRunning);
}

void tst_ActivitiesModel::changes()
{
    QFETCH(QString, action);
    QFETCH(int, stateBefore);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, intervalTo);
    QFETCH(QDateTime, startAfter);
    QFETCH(int, stateAfter);

    FakeService service;
    ActivitiesModel model(service.seam());
    const QDateTime start = at(u"10:00:00"_s);
    const ActivityPtr subject = activity(u"one"_s, ActivityState(stateBefore), start);
    // A prior span shows that existing intervals are kept and the new one is appended after them.
    auto earlier = std::make_shared<Interval>();
    earlier->setFrom(at(u"08:00:00"_s));
    earlier->setTo(at(u"09:00:00"_s));
    subject->setIntervals({earlier});
    load(model, service, {subject});
    // The clock is set after loading, so only the change reads it.
    Clock::setNowForTesting(now);

    if (action == u"stop"_s)
        model.stopActivity(subject);
    else if (action == u"pause"_s)
        model.pauseActivity(subject);
    else
        model.resumeActivity(subject);

    // Changed in place and sent whole, even when nothing in it changed.
    QCOMPARE(service.puts.size(), 1);
    // The model's own record is sent, as the same pointer, so the change is made in place on the
    // shown object.
    QCOMPARE(service.puts.first().first, subject);
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);
    QCOMPARE(int(subject->state()), stateAfter);
    QCOMPARE(subject->start(), startAfter);
    QCOMPARE(subject->comment(), u"note"_s);
    QCOMPARE(subject->intervals().size(), intervalTo.isValid() ? 2 : 1);
    QCOMPARE(subject->intervals().first(), earlier);
    if (intervalTo.isValid()) {
        const IntervalPtr added = subject->intervals().last();
        // The new span gets a fresh bare upper-case UUID; its end is now, or the start when the
        // clock is behind it.
        QVERIFY(isUuid(added->guid()));
        QCOMPARE(added->from(), start);
        QCOMPARE(added->to(), intervalTo);
    }
}

void tst_ActivitiesModel::changeAnswers_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("saved") << false;
    QTest::newRow("refused") << true;
}

void tst_ActivitiesModel::changeAnswers()
{
    QFETCH(bool, fails);
    FakeService service;
    ActivitiesModel model(service.seam());
    const ActivityPtr subject = loadRunningActivityAndOpenGroup(model, service);
    model.pauseActivity(subject);
    // A null activity sends nothing, which the count of one put below checks.
    model.pauseActivity(nullptr); // nothing to send
    QCOMPARE(service.puts.size(), 1);

    service.puts.takeFirst().second(fails ? std::optional(failure(u"conflict"_s)) : std::nullopt);
    // A saved change stays on Loading because it starts a reload; a refused one shows Failed with
    // its text and requests nothing.
    QCOMPARE(model.status(), fails ? ActivitiesModel::Status::Failed : ActivitiesModel::Status::Loading);
    QCOMPARE(model.errorText(), fails ? u"conflict"_s : QString());
    QCOMPARE(service.typeRequests.size(), fails ? 0 : 1);
    // A failed change stays on the record in memory until the next load.
    QCOMPARE(subject->state(), ActivityStatePaused);
    // Only the reload clears the open group, so it stays open after a refusal.
    QCOMPARE(bool(model.parentGroup()), fails);
}

void tst_ActivitiesModel::logoutDropsTheAnswersOfThePreviousAccount()
{
    FakeService service;
    ActivitiesModel model(service.seam());
    const ActivityPtr subject = loadRunningActivityAndOpenGroup(model, service);
    // A load and then a change are left in flight, so both answers arrive only after logout.
    model.loadData();
    model.stopActivity(subject);
    QSignalSpy cleared(&model, &ActivitiesModel::cleared);
    QSignalSpy contents(&model, &ActivitiesModel::contentsChanged);
    QSignalSpy status(&model, &ActivitiesModel::statusChanged);

    model.logout();
    QCOMPARE(service.logouts, 1);
    QCOMPARE(cleared.size(), 1);
    QVERIFY(model.activityTypes().isEmpty());
    QVERIFY(model.activityTypesShown().isEmpty());
    QVERIFY(model.activities().isEmpty());
    QVERIFY(!model.parentGroup());
    QCOMPARE(model.status(), ActivitiesModel::Status::Shown);

    // The late failure and the late types answer must both be ignored: no error text, no
    // activities request, and no signals.
    service.puts.takeFirst().second(failure(u"late"_s));
    service.typeRequests.takeFirst()(rootTypes(), std::nullopt);
    QVERIFY(service.activityRequests.isEmpty());
    QVERIFY(model.activityTypes().isEmpty());
    QCOMPARE(model.status(), ActivitiesModel::Status::Shown);
    QVERIFY(model.errorText().isEmpty());
    QCOMPARE(contents.size(), 0);
    QCOMPARE(status.size(), 0);

    // The next account loads as usual.
    load(model, service);
    QCOMPARE(names(model.activityTypesShown()), kTopLevel);
}

// A change holds the screen from its sending to the load that shows it: no
// second change, no Reload or reopening's load, and no earlier load's answer lifts it.
void tst_ActivitiesModel::oneChangeAtATime()
{
    FakeService service;
    ActivitiesModel model(service.seam());
    const ActivityPtr subject = loadRunningActivityAndOpenGroup(model, service);
    // This load is still pending when the change starts.
    model.loadData(); // in flight when the change starts
    model.pauseActivity(subject);
    QVERIFY(model.isChanging());

    // While a change is pending, stop, start, selecting a plain type and a new load all do
    // nothing: still one put, no post, and no new type request.
    model.stopActivity(subject);
    model.startActivity(model.findTypeById(u"A"_s));
    model.selectTypeAtIndex(indexOfName(model.activityTypesShown(), u"B"_s));
    model.loadData();
    QCOMPARE(service.puts.size(), 1);
    QVERIFY(service.posts.isEmpty());
    QCOMPARE(service.typeRequests.size(), 1);
    QCOMPARE(subject->state(), ActivityStatePaused);

    // The answer to the earlier load is dropped before activities are asked for, and the screen
    // stays on Loading.
    service.typeRequests.takeFirst()(rootTypes(), std::nullopt);
    QVERIFY(service.activityRequests.isEmpty());
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);

    // A saved change ends the change and starts a fresh reload, which is answered next and at last
    // shows the screen.
    service.puts.takeFirst().second(std::nullopt);
    QVERIFY(!model.isChanging());
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);
    service.typeRequests.takeFirst()(rootTypes(), std::nullopt);
    service.activityRequests.takeFirst()(QList {subject}, std::nullopt);
    QCOMPARE(model.status(), ActivitiesModel::Status::Shown);

    // The next change goes out as usual.
    model.resumeActivity(subject);
    QCOMPARE(service.puts.size(), 1);
}

void tst_ActivitiesModel::aChangesFailureIsNotHiddenByAnEarlierLoad()
{
    FakeService service;
    ActivitiesModel model(service.seam());
    load(model, service);
    // A load is left in flight, and then a start is refused while it is pending.
    model.loadData();
    model.startActivity(model.findTypeById(u"A"_s));
    service.posts.takeFirst().second(failure(u"refused"_s));
    QCOMPARE(model.status(), ActivitiesModel::Status::Failed);

    // The earlier load's types answer neither asks for activities nor replaces Failed or its text.
    service.typeRequests.takeFirst()(rootTypes(), std::nullopt);
    QVERIFY(service.activityRequests.isEmpty());
    QCOMPARE(model.status(), ActivitiesModel::Status::Failed);
    QCOMPARE(model.errorText(), u"refused"_s);
    QVERIFY(!model.isChanging());
}

void tst_ActivitiesModel::awayTexts_data()
{
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<QStringList>("typeIds"); // of the activities that ran
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("running");
    QTest::newRow("one") << qint64(1) << QStringList {u"A"_s} << u"You were away for 1 minute."_s
                         << u"A was running."_s;
    QTest::newRow("two") << qint64(12) << QStringList {u"A"_s, u"B"_s} << u"You were away for 12 minutes."_s
                         << u"A and B were running."_s;
    QTest::newRow("three") << qint64(75) << QStringList {u"C"_s, u"A"_s, u"D"_s} << u"You were away for 75 minutes."_s
                           << u"C, A and D were running."_s;
    // Two activities of one type are one name.
    QTest::newRow("same type twice") << qint64(10) << QStringList {u"A"_s, u"A"_s} << u"You were away for 10 minutes."_s
                                     << u"A was running."_s;
    QTest::newRow("unknown type") << qint64(10) << QStringList {u"gone"_s, u"B"_s} << u"You were away for 10 minutes."_s
                                  << u"Unknown type and B were running."_s;
}

void tst_ActivitiesModel::awayTexts()
{
    QFETCH(qint64, minutes);
    QFETCH(QStringList, typeIds);
    QFETCH(QString, away);
    QFETCH(QString, running);

    FakeService service;
    ActivitiesModel model(service.seam());
    load(model, service);
    QList<ActivityPtr> activities;
    for (const QString &typeId : typeIds) {
        activities.append(activity(typeId, ActivityStateRunning, at(u"10:00:00"_s)));
        activities.last()->setTypeId(typeId);
    }
    // awayText is static and depends only on the minutes: singular for 1, plural otherwise.
    QCOMPARE(ActivitiesModel::awayText(minutes), away);
    // runningText maps each type id through the model's loaded types, in the order first seen.
    // Duplicates merge, an id without a type becomes "Unknown type", and names are joined with ",
    // " and a final " and ".
    QCOMPARE(model.runningText(activities), running);
}

void tst_ActivitiesModel::discardingTimeAway_data()
{
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<bool>("reloadedMeanwhile"); // the model holds a new record of the activity
    QTest::addColumn<QDateTime>("leftAt");
    QTest::addColumn<QDateTime>("intervalTo"); // invalid: nothing sent

    const QDateTime start = at(u"10:00:00"_s);
    const QDateTime left = at(u"10:30:00"_s);
    // With the clock at 11:15, the span closes at the time left (10:30), not at now.
    QTest::newRow("running") << int(ActivityStateRunning) << false << left << left;
    QTest::newRow("running, reloaded since") << int(ActivityStateRunning) << true << left << left;
    // The span closes at its start, never before it.
    QTest::newRow("left before its start") << int(ActivityStateRunning) << false << at(u"09:50:00"_s) << start;
    // An activity no longer running when discarding gets nothing sent and the screen stays Shown.
    QTest::newRow("paused meanwhile") << int(ActivityStatePaused) << false << left << QDateTime();
    QTest::newRow("stopped meanwhile") << int(ActivityStateStopped) << true << left << QDateTime();
}

void tst_ActivitiesModel::discardingTimeAway()
{
    QFETCH(int, stateBefore);
    QFETCH(bool, reloadedMeanwhile);
    QFETCH(QDateTime, leftAt);
    QFETCH(QDateTime, intervalTo);

    FakeService service;
    ActivitiesModel model(service.seam());
    const QDateTime start = at(u"10:00:00"_s);
    // taken is the record held when the user left; current is that same object, or another record
    // with the same guid when the model reloaded since.
    const ActivityPtr taken = activity(u"one"_s, ActivityStateRunning, start);
    const ActivityPtr current = reloadedMeanwhile ? activity(u"one"_s, ActivityState(stateBefore), start) : taken;
    current->setState(ActivityState(stateBefore));
    // A second running activity is loaded but not passed in, so only the passed activity is
    // paused.
    load(model, service, {current, activity(u"other"_s, ActivityStateRunning, start)});
    // activitiesRunningAt includes a record only when it is running and had started by that time:
    // 09:50 excludes the 10:00 start.
    QCOMPARE(model.activitiesRunningAt(leftAt).contains(current),
             stateBefore == ActivityStateRunning && leftAt >= start);
    Clock::setNowForTesting(at(u"11:15:00"_s));

    model.pauseActivitiesAt({taken}, leftAt);

    if (!intervalTo.isValid()) {
        QVERIFY(service.puts.isEmpty());
        QCOMPARE(model.status(), ActivitiesModel::Status::Shown);
        return;
    }
    // The record the screen shows is the one changed and sent, as Pause would.
    QCOMPARE(service.puts.size(), 1);
    // The model's current record is the one changed and sent, even when it is a different object
    // from taken.
    QCOMPARE(service.puts.first().first, current);
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);
    QCOMPARE(current->state(), ActivityStatePaused);
    QCOMPARE(current->start(), start);
    // current had no intervals, so exactly one span was added.
    QCOMPARE(current->intervals().size(), 1);
    QVERIFY(isUuid(current->intervals().last()->guid()));
    QCOMPARE(current->intervals().last()->from(), start);
    QCOMPARE(current->intervals().last()->to(), intervalTo);
}

void tst_ActivitiesModel::discardingWaitsForEveryAnswer_data()
{
    QTest::addColumn<bool>("secondFails");
    QTest::newRow("both saved") << false;
    QTest::newRow("second refused") << true;
}

void tst_ActivitiesModel::discardingWaitsForEveryAnswer()
{
    QFETCH(bool, secondFails);
    FakeService service;
    ActivitiesModel model(service.seam());
    const QList<ActivityPtr> running {activity(u"one"_s, ActivityStateRunning, at(u"10:00:00"_s)),
                                      activity(u"two"_s, ActivityStateRunning, at(u"10:10:00"_s))};
    load(model, service, running);
    // At 10:05 only the first had started; the second starts at 10:10.
    QCOMPARE(model.activitiesRunningAt(at(u"10:05:00"_s)), QList {running.first()});
    QCOMPARE(model.activitiesRunningAt(at(u"10:30:00"_s)), running);

    model.pauseActivitiesAt(running, at(u"10:30:00"_s));
    QCOMPARE(service.puts.size(), 2);
    // After the first of two answers the model still waits: no reload, still Loading.
    service.puts.takeFirst().second(std::nullopt);
    QCOMPARE(model.status(), ActivitiesModel::Status::Loading);
    QVERIFY(service.typeRequests.isEmpty());
    service.puts.takeFirst().second(secondFails ? std::optional(failure(u"conflict"_s)) : std::nullopt);
    // One load after the last answer, or the failure shown.
    QCOMPARE(model.status(), secondFails ? ActivitiesModel::Status::Failed : ActivitiesModel::Status::Loading);
    QCOMPARE(model.errorText(), secondFails ? u"conflict"_s : QString());
    QCOMPARE(service.typeRequests.size(), secondFails ? 0 : 1);
}

QTEST_GUILESS_MAIN(tst_ActivitiesModel)
#include "tst_activitiesmodel.moc"
