// The activities screen against the reference service: loading, the two
// sections, group navigation, starting and changing activities, errors, the
// tick and the bar's actions.
#include "DemoData.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PushButton.h"
#include "Platform/TextView.h"
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "TimeLoggingService.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/ActivityTypeViewCell.h"
#include "UI/Controllers/ActivityViewCell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for every QTRY wait on a load or a request.
constexpr int kWait = 10000;

// Counts delegate calls, so a logout test can check that exactly one more arrived.
struct LogoutRecorder final : ActivitiesControllerDelegate
{
    int calls = 0;
    void didLogoutSuccessfully() override { ++calls; }
};

// Filters the service's recorded requests by exact method and path suffix. A suffix also matches a
// path with a prefix or doubled slashes, and a bare guid matches that activity's own path.
QList<RecordedRequest> requestsMatching(const TimeLoggingService &service, const QString &method,
                                        const QString &pathSuffix)
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : service.requests())
        if (request.method == method && request.path.endsWith(pathSuffix))
            result.append(request);
    return result;
}

// True only for a group type; a plain type or the up type gives false.
bool isGroup(const ActivityTypePtr &type)
{
    return bool(std::dynamic_pointer_cast<ActivityTypeGroup>(type));
}

} // namespace

// Runs the activities screen against an in-process reference service with test hooks. One service
// lives for the whole run, and each test function gets a fresh signed-in controller.
class tst_ActivitiesController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstLoadFillsBothSections();
    void groupNavigation();
    void selectingAnActivityChangesNothing();
    void keys_data();
    void keys();
    void clickingAPlainTypeStartsAnActivity();
    void doubleClicksActOnce();
    void failingRequestsShowTheirError_data();
    void failingRequestsShowTheirError();
    void actionsChangeTheActivity_data();
    void actionsChangeTheActivity();
    void failedChangeShowsErrorAndReloadRestores();
    void keyboardThroughAFailedChange();
    void tickRunsWhileTheScreenIsShown();
    void tickLandsJustPastTheSecond_data();
    void tickLandsJustPastTheSecond();
    void logoutRemovesTokenAndTellsDelegate();
    void switchingAccountsShowsAndSendsOnlyTheNewAccount();

private:
    void signIn(const QString &email = TimeLoggingService::demoEmail);
    void waitForLoad();
    // An activity of the demo account in the given state, made so by the service itself.
    ActivityPtr activityInState(ActivityState state);

    // Created once in initTestCase and shared by every test function, so its accounts and stored
    // activities carry over from one test to the next.
    std::unique_ptr<TimeLoggingService> m_service;
    std::unique_ptr<ActivitiesController> m_controller;
    LogoutRecorder m_delegate;
};

// Port 0 lets the service take a free port, so parallel test runs do not clash. testHooks makes
// addFailure, requests() and the other hooks work. The second account is added for the
// account-switching test.
void tst_ActivitiesController::initTestCase()
{
    QCoreApplication::setOrganizationDomain(QStringLiteral("zorvel.org"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_activitiescontroller"));
    ServiceOptions options;
    options.port = 0;
    options.testHooks = true;
    m_service = std::make_unique<TimeLoggingService>(options);
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    QVERIFY2(m_service->addUser(DemoData::secondEmail, DemoData::secondPassword, &error), qPrintable(error));
    ZVClient::setBaseURLForTesting(m_service->baseUrl());
}

// Signs in before the controller exists, so its first load is authorized. Failures and recorded
// requests are cleared next, so requests() then holds just the first load's traffic.
void tst_ActivitiesController::init()
{
    signIn();
    m_service->clearFailures();
    m_service->clearRequests();
    m_controller = std::make_unique<ActivitiesController>(QRectF {0, 0, 320, 399});
    m_controller->setDelegate(&m_delegate);
    // Showing the view starts the first load, and waitForLoad returns once it has finished.
    m_controller->view()->show();
    waitForLoad();
}

// Also drops any clock override, so the next test runs on real time.
void tst_ActivitiesController::cleanup()
{
    m_controller.reset();
    Clock::setNowForTesting(std::nullopt);
}

// Removes the stored token, so no sign-in is left in credential storage after the run.
void tst_ActivitiesController::cleanupTestCase()
{
    ZVCredentialStorage::sharedCredentialStorage().removeToken();
    ZVClient::setBaseURLForTesting(QString());
}

// Skips the password grant: the service issues the pair directly, and storing it in the shared
// credential storage is what ZVClient reads to count as logged in.
void tst_ActivitiesController::signIn(const QString &email)
{
    const auto tokens = m_service->issueTokens(email);
    auto token = std::make_shared<ZVToken>();
    token->setAccessToken(tokens.accessToken);
    token->setRefreshToken(tokens.refreshToken);
    ZVCredentialStorage::sharedCredentialStorage().storeToken(token);
    QVERIFY(ZVClient::sharedInstance().isLoggedIn());
}

// A null loading view means that no load or change is in flight.
void tst_ActivitiesController::waitForLoad()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->loadingView(), kWait);
}

// Returns the first activity in the controller's list order with that state, or nullptr when there
// is none.
ActivityPtr tst_ActivitiesController::activityInState(ActivityState state)
{
    for (const ActivityPtr &activity : m_controller->activities())
        if (activity->state() == state)
            return activity;
    return nullptr;
}

void tst_ActivitiesController::firstLoadFillsBothSections()
{
    CollectionView *collection = m_controller->collectionView();
    QVERIFY(collection->isVisible());
    QVERIFY(m_controller->errorTextView()->string().isEmpty());
    QVERIFY(!m_controller->activities().isEmpty());
    QCOMPARE(collection->numberOfSections(), 2);
    QCOMPARE(collection->numberOfItemsInSection(0), m_controller->activities().size());

    // The top level is every type, each group followed at once by all of its descendants.
    const QList<ActivityTypePtr> &types = m_controller->activityTypes();
    // At the top level, the shown list is the complete type list.
    QCOMPARE(m_controller->activityTypesShown(), types);
    QCOMPARE(collection->numberOfItemsInSection(1), types.size());
    // The demo data has at least one nested type, so the order check below is not vacuous.
    QVERIFY(std::any_of(types.cbegin(), types.cend(), [](const auto &type) { return type->parentGuid(); }));
    // For each member, the types between it and its parent must all be members. For [A, B in A, C
    // in B, D in A], D walks back over C and B, both members, and stops at A.
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (!types[i]->parentGuid())
            continue;
        // Walking back from a member, its parent comes before any type outside the parent's subtree.
        qsizetype j = i - 1;
        while (j >= 0 && types[j]->guid() != *types[i]->parentGuid()) {
            QVERIFY2(types[j]->parentGuid(), "a root type lies between a member and its group");
            j--;
        }
        // A negative j means the walk passed the start of the list without finding the parent.
        QVERIFY2(j >= 0, "a member comes before its group");
    }

    // The first load asked for the types, then for the activities.
    const QList<RecordedRequest> requests = m_service->requests();
    // The first load made exactly two requests, types before activities.
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests[0].path.endsWith(QLatin1String("oauth/api/types")));
    QVERIFY(requests[1].path.endsWith(QLatin1String("oauth/api/activities")));

    // Row cells show the type's name; tiles show names, and groups their member count.
    auto *row = dynamic_cast<ActivityViewCell *>(collection->cellForItemAtIndexPath({0, 0}));
    QVERIFY(row);
    const ActivityTypePtr rowType = m_controller->findTypeById(m_controller->activities().first()->typeId());
    QVERIFY(rowType);
    QCOMPARE(row->typeLabel()->string(), rowType->name());
    for (qsizetype i = 0; i < types.size(); ++i) {
        auto *tile = static_cast<ActivityTypeViewCell *>(collection->cellForItemAtIndexPath({1, i}));
        if (!tile)
            continue; // out of sight
        QCOMPARE(tile->typeLabel()->string(), types[i]->name());
        const auto group = std::dynamic_pointer_cast<ActivityTypeGroup>(types[i]);
        // The count is the number of direct children: "0" for a group whose children list is null,
        // and an empty string for a plain type.
        const QString count = group ? QString::number(group->children() ? group->children()->size() : 0) : QString();
        QCOMPARE(tile->childrenCountLabel()->string(), count);
        // The whole name, however the tile cuts it short, for the pointer and for a screen reader.
        QCOMPARE(tile->toolTip(), types[i]->name());
        QCOMPARE(tile->accessibleText(), group ? types[i]->name() + u", group of "_s + count : types[i]->name());
    }
}

// The loop keeps overwriting, so outer and inner are the last root group in the list that holds a
// nested group.
void tst_ActivitiesController::groupNavigation()
{
    // A root group that holds a nested group.
    ActivityTypeGroupPtr outer, inner;
    for (const ActivityTypePtr &type : m_controller->activityTypes()) {
        auto group = std::dynamic_pointer_cast<ActivityTypeGroup>(type);
        if (!group || group->parentGuid() || !group->children())
            continue;
        for (const ActivityTypePtr &child : *group->children())
            if (auto nested = std::dynamic_pointer_cast<ActivityTypeGroup>(child)) {
                outer = group;
                inner = nested;
            }
    }
    QVERIFY2(outer && inner, "the demo data has a group inside a group");
    CollectionView *collection = m_controller->collectionView();
    // Selects through the controller's delegate method by the type's index in the list shown now,
    // with no mouse involved.
    const auto select = [&](const ActivityTypePtr &type) {
        const qsizetype index = m_controller->activityTypesShown().indexOf(type);
        QVERIFY(index >= 0);
        m_controller->didSelectItemAtIndexPath(collection, {1, index});
    };
    // Inside a group the grid shows the up type ("Go back", with no count) first, then the group's
    // children in their own order.
    const auto expectInside = [&](const ActivityTypeGroupPtr &group) {
        QCOMPARE(m_controller->parentGroup(), group);
        QList<ActivityTypePtr> expected {ActivityType::upType()};
        expected.append(*group->children());
        QCOMPARE(m_controller->activityTypesShown(), expected);
        QCOMPARE(collection->numberOfItemsInSection(1), expected.size());
        auto *first = static_cast<ActivityTypeViewCell *>(collection->cellForItemAtIndexPath({1, 0}));
        QVERIFY(first);
        QCOMPARE(first->typeLabel()->string(), QStringLiteral("Go back"));
        QCOMPARE(first->childrenCountLabel()->string(), QString());
    };

    select(outer);
    expectInside(outer);
    select(inner);
    expectInside(inner);
    select(ActivityType::upType()); // from the nested group to its parent
    expectInside(outer);
    select(ActivityType::upType()); // from a root group to the top level
    QVERIFY(!m_controller->parentGroup());
    QCOMPARE(m_controller->activityTypesShown(), m_controller->activityTypes());
    // Still only the two requests of the first load.
    QVERIFY(m_service->requests().size() == 2); // navigation asks the service nothing
}

void tst_ActivitiesController::selectingAnActivityChangesNothing()
{
    const auto shown = m_controller->activityTypesShown();
    const auto activities = m_controller->activities();
    // Section 0 is the activity rows; selecting one neither navigates, nor loads, nor sends
    // anything.
    m_controller->didSelectItemAtIndexPath(m_controller->collectionView(), {0, 0});
    QCOMPARE(m_controller->activityTypesShown(), shown);
    QCOMPARE(m_controller->activities(), activities);
    QVERIFY(!m_controller->loadingView());
    QCOMPARE(m_service->requests().size(), 2);
}

// Keys on the focused collection, starting from the item named (a type, "Go back"
// inside the first group that has a plain member, or "row": the first activity).
void tst_ActivitiesController::keys_data()
{
    // posts is the number of POSTs to activities that the keys must cause; insideGroup is whether
    // a group is open once the keys are done.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("posts");
    QTest::addColumn<bool>("insideGroup");

    const QList<int> arrows {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up};
    QList<int> wander;
    // i % 7 % 4 runs 0,1,2,3,0,1,2 for i = 0..6 (Right, Down, Left, Up, Right, Down, Left), then
    // repeats every seven. The 40 presses mix directions unevenly instead of looping back to the
    // start.
    for (int i = 0; i < 40; ++i)
        wander.append(arrows.at(i % 7 % 4));
    QTest::newRow("arrow keys never reach the service") << u"row"_s << wander << 0 << false;
    QTest::newRow("Down from the last row onto a type") << u"last row"_s << QList<int> {Qt::Key_Down} << 0 << false;
    QTest::newRow("Return on a row") << u"row"_s << QList<int> {Qt::Key_Return} << 0 << false;
    QTest::newRow("Return on a group opens it") << u"group"_s << QList<int> {Qt::Key_Return} << 0 << true;
    QTest::newRow("Space on a group opens it") << u"group"_s << QList<int> {Qt::Key_Space} << 0 << true;
    QTest::newRow("Return on Go back leaves") << u"Go back"_s << QList<int> {Qt::Key_Return} << 0 << false;
    QTest::newRow("Return on a type starts it") << u"type"_s << QList<int> {Qt::Key_Return} << 1 << false;
    QTest::newRow("Space on a type starts it") << u"type"_s << QList<int> {Qt::Key_Space} << 1 << false;
    QTest::newRow("Enter inside a group starts a member") << u"member"_s << QList<int> {Qt::Key_Enter} << 1 << false;
}

void tst_ActivitiesController::keys()
{
    QFETCH(QString, from);
    QFETCH(QList<int>, keys);
    QFETCH(int, posts);
    QFETCH(bool, insideGroup);

    CollectionView *collection = m_controller->collectionView();
    // Key clicks reach the collection only when its window is active and it has focus.
    QApplication::setActiveWindow(m_controller->view());
    QVERIFY(QTest::qWaitForWindowActive(m_controller->view()));
    collection->setFocus(Qt::TabFocusReason);
    QVERIFY(collection->hasFocus());

    ActivityTypeGroupPtr group;
    ActivityTypePtr member;
    // Because of the !group test, this takes the first group that has a plain child, and that
    // child.
    for (const ActivityTypePtr &type : m_controller->activityTypes())
        if (auto candidate = std::dynamic_pointer_cast<ActivityTypeGroup>(type); candidate && candidate->children())
            for (const ActivityTypePtr &child : *candidate->children())
                if (!group && !isGroup(child)) {
                    group = candidate;
                    member = child;
                }
    QVERIFY(group && member);
    // The index in the list shown now, so the same type has a different index at the top level and
    // inside its group.
    const auto typeIndex = [&](const ActivityTypePtr &type) {
        return IndexPath {1, m_controller->activityTypesShown().indexOf(type)};
    };
    // "group" opens the group and leaves again by Return on "Go back". The selection is then put
    // on the group's top-level tile, so the key being tested is what opens it.
    if (from == u"group" || from == u"Go back" || from == u"member") {
        collection->setSelectionIndexPaths({typeIndex(group)});
        QTest::keyClick(collection, Qt::Key_Return);
        QCOMPARE(m_controller->parentGroup(), group);
        // The keyboard stands on "Go back".
        QCOMPARE(collection->selectionIndexPaths(), (QList<IndexPath> {{1, 0}}));
        if (from == u"member")
            collection->setSelectionIndexPaths({typeIndex(member)});
        else if (from == u"group")
            QTest::keyClick(collection, Qt::Key_Return);
    } else if (from == u"type") {
        // At the top level the member appears among all types, so it can be started without
        // opening its group.
        collection->setSelectionIndexPaths({typeIndex(member)});
    } else {
        collection->setSelectionIndexPaths(
            {IndexPath {0, from == u"row" ? 0 : collection->numberOfItemsInSection(0) - 1}});
    }
    if (from == u"group")
        collection->setSelectionIndexPaths({typeIndex(group)});

    m_service->clearRequests();
    // Taken after the setup keys, so the arrow check below compares only the moves made by the
    // keys under test.
    const QList<IndexPath> before = collection->selectionIndexPaths();
    for (int key : keys)
        QTest::keyClick(collection, Qt::Key(key));
    // Keys that start an activity bring up the loading view; this waits for the POST and the
    // reload.
    waitForLoad();

    const auto postsMade = requestsMatching(*m_service, QStringLiteral("POST"), QStringLiteral("oauth/api/activities"));
    QCOMPARE(postsMade.size(), posts);
    if (posts)
        QCOMPARE(QJsonDocument::fromJson(postsMade.first().body).object().value(u"typeId").toString(), member->guid());
    else
        QVERIFY(m_service->requests().isEmpty());
    // Starting a member from inside its group ends at the top level, since the reload brings the
    // grid back there.
    QCOMPARE(bool(m_controller->parentGroup()), insideGroup);
    // For arrow rows the selection must have moved, as in Down from the last row onto the first
    // type.
    if (keys.first() != Qt::Key_Return && keys.first() != Qt::Key_Space && keys.first() != Qt::Key_Enter)
        QVERIFY(collection->selectionIndexPaths() != before); // the arrows did move
}

// The loop keeps overwriting, so this is the last group with a plain child, and that group's last
// plain child.
void tst_ActivitiesController::clickingAPlainTypeStartsAnActivity()
{
    // A plain type inside a group, reached by clicking the group's tile first.
    ActivityTypeGroupPtr group;
    ActivityTypePtr member;
    for (const ActivityTypePtr &type : m_controller->activityTypes()) {
        auto candidate = std::dynamic_pointer_cast<ActivityTypeGroup>(type);
        if (!candidate || !candidate->children())
            continue;
        for (const ActivityTypePtr &child : *candidate->children())
            if (!isGroup(child)) {
                group = candidate;
                member = child;
            }
    }
    QVERIFY(group && member);
    CollectionView *collection = m_controller->collectionView();
    const qsizetype groupIndex = m_controller->activityTypesShown().indexOf(group);
    // Scrolled into view first, since cellForItemAtIndexPath gives no cell for an item out of
    // sight.
    collection->scrollRectToVisible(collection->frameForItemAtIndexPath(IndexPath {1, groupIndex}));
    CollectionViewCell *tile = collection->cellForItemAtIndexPath({1, groupIndex});
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(m_controller->parentGroup(), group);

    // A fixed clock makes the POST's start field exactly predictable: 1800000000 seconds.
    const QDateTime click = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    Clock::setNowForTesting(click);
    m_service->clearRequests();
    const qsizetype memberIndex = m_controller->activityTypesShown().indexOf(member);
    collection->scrollRectToVisible(collection->frameForItemAtIndexPath(IndexPath {1, memberIndex}));
    tile = collection->cellForItemAtIndexPath({1, memberIndex});
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    // The loading view appears at once on the click, before the service answers.
    QVERIFY(m_controller->loadingView());
    waitForLoad();

    const auto posts = requestsMatching(*m_service, QStringLiteral("POST"), QStringLiteral("oauth/api/activities"));
    QCOMPARE(posts.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
    // Exactly six fields: id, typeId, comment, status, start and intervals.
    QCOMPARE(body.keys().size(), 6);
    const QString id = body.value(u"id").toString();
    // The new id is an upper-case hex UUID in 8-4-4-4-12 groups, made by the client.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                 .match(id)
                 .hasMatch(),
             qPrintable(id));
    QCOMPARE(body.value(u"typeId").toString(), member->guid());
    // Compared as a QJsonValue, so the comment must be a JSON string, not null or absent.
    QCOMPARE(body.value(u"comment"), QJsonValue(QStringLiteral("")));
    QCOMPARE(body.value(u"status").toString(), QStringLiteral("running"));
    QCOMPARE(body.value(u"start").toInteger(), click.toSecsSinceEpoch());
    QCOMPARE(body.value(u"intervals").toArray(), QJsonArray());

    // The reload lists it and brings the grid back to the top level.
    QVERIFY(!m_controller->parentGroup());
    QCOMPARE(m_controller->activityTypesShown(), m_controller->activityTypes());
    QVERIFY(std::any_of(m_controller->activities().cbegin(), m_controller->activities().cend(),
                        [&](const ActivityPtr &activity) { return activity->guid() == id; }));
}

// A double click on a group opens it and starts nothing; on a plain tile it
// starts one activity; nothing (a press of an assistive tool included) starts
// another while the overlay is up.
void tst_ActivitiesController::doubleClicksActOnce()
{
    // The last group in the list whose final child is a plain type; that child is then
    // double-clicked.
    ActivityTypeGroupPtr group;
    for (const ActivityTypePtr &type : m_controller->activityTypes()) {
        auto candidate = std::dynamic_pointer_cast<ActivityTypeGroup>(type);
        if (candidate && candidate->children() && !candidate->children()->isEmpty()
            && !isGroup(candidate->children()->last()))
            group = candidate;
    }
    QVERIFY(group);
    CollectionView *collection = m_controller->collectionView();
    // A click, then a double click, then a release at the tile's centre, so the tile receives a
    // second press that must not act again.
    const auto doubleClick = [&](qsizetype index) {
        collection->scrollRectToVisible(collection->frameForItemAtIndexPath(IndexPath {1, index}));
        CollectionViewCell *tile = collection->cellForItemAtIndexPath({1, index});
        QVERIFY(tile);
        const QPoint point(tile->width() / 2, tile->height() / 2);
        QTest::mouseClick(tile, Qt::LeftButton, {}, point);
        QTest::mouseDClick(tile, Qt::LeftButton, {}, point);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, point);
    };
    m_service->clearRequests();
    doubleClick(m_controller->activityTypesShown().indexOf(group));
    QCOMPARE(m_controller->parentGroup(), group);
    // Leaves time for a second, stray action to send a request before the check.
    QTest::qWait(100);
    QVERIFY(m_service->requests().isEmpty());

    doubleClick(m_controller->activityTypesShown().indexOf(group->children()->last()));
    QVERIFY(m_controller->loadingView());
    // An assistive tool's press on a tile and on a row's button.
    m_controller->didSelectItemAtIndexPath(collection, {1, 1});
    QVERIFY(!m_controller->activities().isEmpty());
    const ActivityPtr row = m_controller->activities().first();
    // A stop on a row while the start is still loading must be ignored, like the tile press before
    // it.
    m_controller->didStopActivity(row);
    waitForLoad();
    // One POST only, and no PUT for the row, so the row keeps a state other than stopped.
    QCOMPARE(requestsMatching(*m_service, QStringLiteral("POST"), QStringLiteral("oauth/api/activities")).size(), 1);
    QVERIFY(requestsMatching(*m_service, QStringLiteral("PUT"), row->guid()).isEmpty());
    QVERIFY(row->state() != ActivityStateStopped);
}

// Each row maps a failing GET to the text the error view must show for its status.
void tst_ActivitiesController::failingRequestsShowTheirError_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("types") << QStringLiteral("types") << 500
                           << QStringLiteral("Request failed: internal server error (500)");
    QTest::newRow("activities") << QStringLiteral("activities") << 503
                                << QStringLiteral("Request failed: service unavailable (503)");
}

// The rule fails only GET answers of that path, and only the next one (count defaults to 1). The
// later Reload click therefore succeeds.
void tst_ActivitiesController::failingRequestsShowTheirError()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, expected);
    FailureRule rule;
    rule.path = path;
    rule.method = QStringLiteral("GET");
    rule.status = status;
    rule.body = "{}";
    m_service->addFailure(rule);

    m_controller->onReload();
    waitForLoad();
    QCOMPARE(m_controller->errorTextView()->string(), expected);
    // The failure hides the collection and shows the error in its place.
    QVERIFY(m_controller->collectionView()->isHidden());
    QVERIFY(m_controller->reloadButton()->isVisible()); // the bar stays usable

    QTest::mouseClick(m_controller->reloadButton(), Qt::LeftButton);
    waitForLoad();
    QVERIFY(m_controller->errorTextView()->string().isEmpty());
    QVERIFY(m_controller->collectionView()->isVisible());
    QVERIFY(!m_controller->activities().isEmpty());
}

// stateBefore and stateAfter hold ActivityState values as ints; addsInterval is whether the PUT
// carries one more interval; startMoves is whether start becomes the click time.
void tst_ActivitiesController::actionsChangeTheActivity_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<bool>("addsInterval");
    QTest::addColumn<bool>("startMoves");
    // When the click happens, counted from the activity's start: negative with
    // the computer's clock behind the start (stepped back, or another machine started it).
    QTest::addColumn<int>("clickAfterStart");
    const int running = ActivityStateRunning, paused = ActivityStatePaused, stopped = ActivityStateStopped;
    QTest::newRow("pause running") << "pause" << running << paused << true << false << 330;
    QTest::newRow("pause paused") << "pause" << paused << paused << false << false << 330;
    QTest::newRow("stop running") << "stop" << running << stopped << true << false << 330;
    QTest::newRow("stop paused") << "stop" << paused << stopped << false << false << 330;
    QTest::newRow("pause running, clock behind the start") << "pause" << running << paused << true << false << -90;
    QTest::newRow("stop running, clock behind the start") << "stop" << running << stopped << true << false << -3600;
    // Resuming adds no interval and moves start to the click, which begins a new running span.
    QTest::newRow("resume paused") << "resume" << paused << running << false << true << 330;
}

void tst_ActivitiesController::actionsChangeTheActivity()
{
    QFETCH(QString, action);
    QFETCH(int, stateBefore);
    QFETCH(int, stateAfter);
    QFETCH(bool, addsInterval);
    QFETCH(bool, startMoves);
    QFETCH(int, clickAfterStart);

    // Make the wanted starting state on the service first: the screen's own actions do it.
    ActivityPtr activity = activityInState(ActivityState(stateBefore));
    // Without an activity already in the wanted state, one in the other state is switched over: a
    // running one is paused, or a paused one resumed.
    if (!activity) {
        activity = activityInState(stateBefore == ActivityStatePaused ? ActivityStateRunning : ActivityStatePaused);
        if (!activity) {
            // Earlier rows stopped them all: a type tile starts a running one.
            const QList<ActivityTypePtr> &shown = m_controller->activityTypesShown();
            const auto plain = std::find_if(shown.cbegin(), shown.cend(), [](const auto &t) { return !isGroup(t); });
            QVERIFY(plain != shown.cend());
            m_controller->didSelectItemAtIndexPath(m_controller->collectionView(),
                                                   IndexPath {1, plain - shown.cbegin()});
            waitForLoad();
            activity = activityInState(ActivityStateRunning);
            QVERIFY(activity);
        }
        if (activity->state() != stateBefore) {
            if (stateBefore == ActivityStatePaused)
                m_controller->didPauseActivity(activity);
            else
                m_controller->didResumeActivity(activity);
            waitForLoad();
            activity = activityInState(ActivityState(stateBefore));
        }
    }
    QVERIFY(activity);
    const QString guid = activity->guid();
    const auto intervalsBefore = activity->intervals().size();
    const std::optional<QDateTime> startBefore = activity->start();
    QVERIFY(startBefore);

    // Relative to the activity's start: a start at 10:00:00 with 330 gives 10:05:30, and with -90
    // gives 09:58:30.
    const QDateTime click = startBefore->addSecs(clickAfterStart);
    Clock::setNowForTesting(click);
    // Cleared after the setup actions, so only the action under test's PUT is counted.
    m_service->clearRequests();
    if (action == QLatin1String("pause"))
        m_controller->didPauseActivity(activity);
    else if (action == QLatin1String("stop"))
        m_controller->didStopActivity(activity);
    else
        m_controller->didResumeActivity(activity);
    QVERIFY(m_controller->loadingView());
    waitForLoad();
    QVERIFY2(m_controller->errorTextView()->string().isEmpty(), qPrintable(m_controller->errorTextView()->string()));

    // What went over the wire.
    const auto puts
        = requestsMatching(*m_service, QStringLiteral("PUT"), QStringLiteral("oauth/api/activities/") + guid);
    QCOMPARE(puts.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(puts[0].body).object();
    const QJsonArray intervals = body.value(u"intervals").toArray();
    // Only pausing or stopping a running activity closes a span, so only then does the interval
    // count grow by one.
    QCOMPARE(intervals.size(), intervalsBefore + (addsInterval ? 1 : 0));
    if (addsInterval) {
        const QJsonObject added = intervals.last().toObject();
        // The closed span begins at the activity's start, which marks the start of the span that
        // was running.
        QCOMPARE(added.value(u"from").toInteger(), startBefore->toSecsSinceEpoch());
        // A span never ends before it begins: with the clock behind, it closes at its start.
        QCOMPARE(added.value(u"to").toInteger(), std::max(click, *startBefore).toSecsSinceEpoch());
        // Upper case and 36 characters: a hyphenated UUID, as in the POST's id.
        QCOMPARE(added.value(u"id").toString(), added.value(u"id").toString().toUpper());
        QCOMPARE(added.value(u"id").toString().size(), 36);
    }
    QCOMPARE(body.value(u"start").toInteger(), (startMoves ? click : *startBefore).toSecsSinceEpoch());

    // The service's stored copy, as the reload brought it back.
    if (stateAfter == ActivityStateStopped
        && !std::any_of(m_controller->activities().cbegin(), m_controller->activities().cend(),
                        [&](const auto &a) { return a->guid() == guid; }))
        return; // a stopped activity may drop out of the list
    ActivityPtr stored;
    for (const ActivityPtr &candidate : m_controller->activities())
        if (candidate->guid() == guid)
            stored = candidate;
    QVERIFY(stored);
    // The reload replaced the controller's objects, so the stored copy is a different pointer with
    // the same guid.
    QVERIFY(stored != activity); // a new record from the reload
    QCOMPARE(int(stored->state()), stateAfter);
    QCOMPARE(stored->intervals().size(), intervals.size());
    QCOMPARE(stored->start(), std::optional<QDateTime>(startMoves ? click : *startBefore));
}

// The failure answers in HTML, not JSON, and the error text must still name the status.
void tst_ActivitiesController::failedChangeShowsErrorAndReloadRestores()
{
    ActivityPtr activity = activityInState(ActivityStateRunning);
    if (!activity)
        activity = activityInState(ActivityStatePaused);
    QVERIFY(activity);
    const QString guid = activity->guid();
    const ActivityState stateBefore = activity->state();

    FailureRule rule;
    rule.path = QStringLiteral("activities/") + guid;
    rule.method = QStringLiteral("PUT");
    rule.status = 500;
    rule.contentType = "text/html";
    rule.body = "<html>boom</html>";
    m_service->addFailure(rule);

    m_controller->didStopActivity(activity);
    waitForLoad();
    QCOMPARE(m_controller->errorTextView()->string(), QStringLiteral("Request failed: internal server error (500)"));
    QVERIFY(m_controller->collectionView()->isHidden());

    // The rule is used up, so this reload succeeds. The activity comes back in its earlier state,
    // because the failed PUT left the stored copy unchanged.
    m_controller->onReload();
    waitForLoad();
    QVERIFY(m_controller->collectionView()->isVisible());
    ActivityPtr fromService;
    for (const ActivityPtr &candidate : m_controller->activities())
        if (candidate->guid() == guid)
            fromService = candidate;
    QVERIFY(fromService);
    QCOMPARE(fromService->state(), stateBefore);
}

// Keys alone: Tab to a row's button, Space, a failure; the keyboard goes on to
// Reload while the collection is hidden, and Return there brings the collection back.
void tst_ActivitiesController::keyboardThroughAFailedChange()
{
    CollectionView *collection = m_controller->collectionView();
    QApplication::setActiveWindow(m_controller->view());
    QVERIFY(QTest::qWaitForWindowActive(m_controller->view()));
    collection->clearFocus();
    // With the collection unfocused, focusView puts the keyboard on the collection and selects the
    // first row.
    m_controller->focusView();
    QCOMPARE(collection->selectionIndexPaths(), (QList<IndexPath> {{0, 0}}));
    auto *row = static_cast<ActivityViewCell *>(collection->cellForItemAtIndexPath({0, 0}));
    FailureRule rule;
    // Fails the next PUT for that row's activity, whichever of the row's buttons sends it.
    rule.path = QStringLiteral("activities/") + row->activity()->guid();
    rule.method = QStringLiteral("PUT");
    rule.status = 500;
    m_service->addFailure(rule);

    // Tab from the selected row moves focus onto a button inside that row.
    QTest::keyClick(collection, Qt::Key_Tab);
    QWidget *button = QApplication::focusWidget();
    QVERIFY(button && row->isAncestorOf(button));
    QTest::keyClick(button, Qt::Key_Space);
    waitForLoad();
    QVERIFY(collection->isHidden());
    // A retry loop, because focus moves to Reload only after the failure has hidden the
    // collection.
    QTRY_COMPARE(QApplication::focusWidget(), m_controller->reloadButton());

    QTest::keyClick(m_controller->reloadButton(), Qt::Key_Return);
    waitForLoad();
    QVERIFY(collection->isVisible());
    // The keyboard stays on the button it pressed; one step back is the collection.
    QCOMPARE(QApplication::focusWidget(), m_controller->reloadButton());
    QTest::keyClick(m_controller->reloadButton(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), collection);
}

// The tick runs while the screen is shown and only then; shown again, every
// row has the time of that moment at once, not the one it had when hidden.
void tst_ActivitiesController::tickRunsWhileTheScreenIsShown()
{
    // Counts the controller's tick notifications through the notification center.
    int ticks = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(kTimerTickNotification,
                                                                       [&ticks](const QString &) { ++ticks; });
    // The guard removes the observer even when a failed check returns from the test early.
    const auto stopObserving = qScopeGuard([token] { NotificationCenter::defaultCenter().removeObserver(token); });
    QWidget *screen = m_controller->view();
    QTimer *timer = m_controller->timer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QVERIFY(timer->interval() > 0 && timer->interval() <= 1050);
    // The timer must actually fire within five seconds, not just be active.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 5000);

    const ActivityPtr running = activityInState(ActivityStateRunning);
    QVERIFY(running);
    auto *row = static_cast<ActivityViewCell *>(
        m_controller->collectionView()->cellForItemAtIndexPath({0, m_controller->activities().indexOf(running)}));
    QVERIFY(row);

    // Hidden (the panel closed, or the login screen took its place): no tick.
    screen->hide();
    // Hiding the screen stops the timer at once.
    QVERIFY(!timer->isActive());
    const QString shownWhenHidden = row->timerLabel()->text();
    // Advancing the clock by 3725 seconds (1 h 2 min 5 s) would change the running row's text, if
    // anything still updated it.
    Clock::setNowForTesting(Clock::now().addSecs(3725));
    ticks = 0;
    QCOMPARE(row->timerLabel()->text(), shownWhenHidden);

    screen->show();
    // Showing the screen sends exactly one tick at once, so every row is brought up to date
    // without waiting for the timer.
    QCOMPARE(ticks, 1);
    QVERIFY(timer->isActive());
    // The label must equal the duration computed for the advanced clock, not the value it had when
    // hidden.
    QCOMPARE(row->timerLabel()->text(),
             ActivityViewCell::durationText(ActivityViewCell::elapsedSeconds(running.get(), Clock::now())));
    QVERIFY(row->timerLabel()->text() != shownWhenHidden);

    // The same after a logout: the screen goes, and its tick with it.
    m_controller->onLogout();
    screen->hide();
    QVERIFY(!timer->isActive());

    // Gone with the screen.
    QPointer<QTimer> timerOfScreen = timer;
    m_controller.reset();
    QVERIFY(!timerOfScreen);
}

void tst_ActivitiesController::logoutRemovesTokenAndTellsDelegate()
{
    const int before = m_delegate.calls;
    const auto actions = m_controller->menuButton()->menu()->actions();
    // The bar's menu holds exactly two actions, Logout and then Quit.
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("Logout"));
    QCOMPARE(actions[1]->text(), QStringLiteral("Quit"));
    m_service->clearRequests();
    // The logout works locally: one delegate call, the token gone, and no request to the service.
    actions[0]->trigger();
    QCOMPARE(m_delegate.calls, before + 1);
    QVERIFY(!ZVCredentialStorage::sharedCredentialStorage().token());
    QVERIFY(!ZVClient::sharedInstance().isLoggedIn());
    QVERIFY(m_service->requests().isEmpty()); // nothing is sent
}

// expected is 1000 - msIntoSecond + past. A tick at 0 ms waits 1000 + past, to just past the next
// second rather than this one; at 999 ms it waits only 1 + past.
void tst_ActivitiesController::tickLandsJustPastTheSecond_data()
{
    QTest::addColumn<int>("msIntoSecond");
    QTest::addColumn<int>("expected");
    const int past = ActivitiesController::kTickPastTheSecondMs;
    QTest::newRow("on the second") << 0 << 1000 + past;
    QTest::newRow("a tick right on time") << past << 1000;
    QTest::newRow("a tick a little late") << past + 30 << 1000 - 30;
    QTest::newRow("a tick a little early") << past - 20 << 1000 + 20;
    QTest::newRow("mid-second, as at the start") << 400 << 600 + past;
    QTest::newRow("just before the second") << 999 << 1 + past;
}

// Whatever moment a tick fires at, the next one is set for just past the next
// second, so that the whole seconds shown advance by exactly one per tick.
void tst_ActivitiesController::tickLandsJustPastTheSecond()
{
    QFETCH(int, msIntoSecond);
    QFETCH(int, expected);
    const QDateTime second = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    QCOMPARE(ActivitiesController::msecsToNextTick(second.addMSecs(msIntoSecond)), expected);
    // A moment five seconds earlier gives the same wait, so only the position within the second
    // counts.
    QCOMPARE(ActivitiesController::msecsToNextTick(second.addMSecs(msIntoSecond - 5000)), expected);

    // The screen's own timer follows the same rule after every tick.
    Clock::setNowForTesting(second.addMSecs(msIntoSecond));
    m_controller->onTick();
    QCOMPARE(m_controller->timer()->interval(), expected);
    QVERIFY(m_controller->timer()->isActive());
}

// A late answer for the first account must never reach the screen once the second account is
// signed in.
void tst_ActivitiesController::switchingAccountsShowsAndSendsOnlyTheNewAccount()
{
    const QList<ActivityTypePtr> firstTypes = m_controller->activityTypes();
    QVERIFY(!firstTypes.isEmpty());
    QVERIFY(!m_controller->activities().isEmpty());

    // A reload of the first account is under way, its answer late, when the person logs out.
    FailureRule late;
    late.kind = FailureRule::Kind::Delay;
    late.path = QStringLiteral("types");
    late.delayMs = 300;
    m_service->addFailure(late);
    m_service->clearRequests();
    m_controller->onReload();
    // Logout comes only after the service has recorded the delayed request.
    QTRY_VERIFY_WITH_TIMEOUT(!requestsMatching(*m_service, QStringLiteral("GET"), QStringLiteral("types")).isEmpty(),
                             kWait);
    // Measures from the delayed request onward, so the wait below can cover whatever is left of
    // the delay.
    QElapsedTimer sinceLateRequest;
    sinceLateRequest.start();
    m_controller->menuButton()->menu()->actions().at(0)->trigger(); // "Logout"

    // Nothing of the first account is left to show, tick or act on.
    QVERIFY(m_controller->activities().isEmpty());
    QVERIFY(m_controller->activityTypes().isEmpty());
    QVERIFY(m_controller->activityTypesShown().isEmpty());
    QCOMPARE(m_controller->collectionView()->numberOfItemsInSection(0), 0);
    QCOMPARE(m_controller->collectionView()->numberOfItemsInSection(1), 0);
    // No cell still refers to an activity of the first account.
    for (QWidget *widget : m_controller->collectionView()->findChildren<QWidget *>())
        if (auto *cell = dynamic_cast<ActivityViewCell *>(widget))
            QVERIFY(!cell->activity());
    QVERIFY(!m_controller->loadingView());

    // The panel hides the screen, the second account signs in, the panel shows it again.
    m_controller->view()->hide();
    signIn(DemoData::secondEmail);
    m_service->clearRequests();
    m_controller->view()->show();
    QVERIFY(m_controller->loadingView());
    waitForLoad();
    // The first account's late answer has come and gone meanwhile (the service
    // records a delayed request at once, so wait out the delay itself).
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(m_service->requests().cbegin(), m_service->requests().cend(),
                                          [](const RecordedRequest &request) { return request.status == 0; }),
                             kWait);
    // Waits out the rest of the delay plus 200 ms: after 120 ms have passed it waits 380 ms more,
    // and never less than 0.
    QTest::qWait(std::max<int>(0, late.delayMs + 200 - int(sinceLateRequest.elapsed())));

    QStringList shownNames;
    for (const ActivityTypePtr &type : m_controller->activityTypes())
        shownNames.append(type->name());
    QStringList secondNames;
    for (const TypeRecord &type : DemoData::secondTypes())
        secondNames.append(type.name);
    // Compared sorted, since the screen puts each group's descendants right after it, which
    // differs from the order of the records.
    shownNames.sort();
    secondNames.sort();
    QCOMPARE(shownNames, secondNames);
    QVERIFY(m_controller->activities().isEmpty());
    QCOMPARE(m_controller->collectionView()->numberOfItemsInSection(1), secondNames.size());

    // A tile starts an activity of the second account's type, under its token.
    qint64 plainItem = -1;
    for (qsizetype i = 0; i < m_controller->activityTypesShown().size() && plainItem < 0; ++i)
        if (!isGroup(m_controller->activityTypesShown()[i]))
            plainItem = i;
    QVERIFY(plainItem >= 0);
    const QString typeId = m_controller->activityTypesShown()[plainItem]->guid();
    m_service->clearRequests();
    m_controller->didSelectItemAtIndexPath(m_controller->collectionView(), IndexPath {1, plainItem});
    waitForLoad();
    QVERIFY2(m_controller->errorTextView()->string().isEmpty(), qPrintable(m_controller->errorTextView()->string()));
    const auto posts = requestsMatching(*m_service, QStringLiteral("POST"), QStringLiteral("oauth/api/activities"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(posts[0].body).object().value(u"typeId").toString(), typeId);
    // The started type must belong only to the second account.
    QVERIFY(std::none_of(firstTypes.cbegin(), firstTypes.cend(),
                         [&](const ActivityTypePtr &type) { return type->guid() == typeId; }));
    // The POST carries the second account's current access token as a Bearer authorization header.
    QCOMPARE(posts[0].headers.value(QStringLiteral("authorization")),
             QStringLiteral("Bearer ") + *ZVClient::sharedInstance().accessToken());
    // The reload after the start lists just the one new activity.
    QCOMPARE(m_controller->activities().size(), 1);
}

// Supplies the program's main, which creates the application object and runs the test slots.
QTEST_MAIN(tst_ActivitiesController)
#include "tst_activitiescontroller.moc"
