// The question after a time away, against the reference service: when it is
// asked, what each answer sends, and a second return before the first answer.
#include "Platform/PushButton.h"
#include "Platform/TextView.h"
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "TestService.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/AwayController.h"
#include "UI/Controllers/PanelController.h"
#include "UI/Controllers/ZVPanel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Ten seconds, the timeout given to every QTRY_..._WITH_TIMEOUT wait that depends on a round trip
// to the service or a screen load.
constexpr int kWait = 10000;

// The offscreen platform warns on every step of a fade; that says nothing here.
QtMessageHandler g_testHandler = nullptr;
// Passes every message to the handler that was installed before it, except those that begin with
// the given prefix; initTestCase stores that earlier handler in g_testHandler before any message
// can arrive.
void dropPlatformNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(u"This plugin does not support"))
        g_testHandler(type, context, message);
}

// Answers null for the status item view, so the panel controller works without a tray icon.
struct NoIcon final : PanelControllerDelegate
{
    StatusItemView *statusItemViewForPanelController(PanelController *) override { return nullptr; }
};

// Counts back from the current second in UTC; a negative count gives a moment in the future, so
// minutesAgo(-10) is ten minutes from now.
QDateTime minutesAgo(int minutes)
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - minutes * 60, Qt::UTC);
}
} // namespace

// Each case gets a fresh service, a signed-in client, a panel and an AwayController; the service
// seeds one running activity begun 25 minutes ago and one paused activity.
class tst_AwayController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void answers_data();
    void answers();
    void noQuestion_data();
    void noQuestion();
    void secondReturnAsksOnceForTheWholeTime();
    void whatRanIsAskedOfTheServiceOnReturn();
    void aSignOutDuringTheLoadAsksNothingAndTheNextReturnAsks();

private:
    void signIn();
    QList<RecordedRequest> puts() const;
    // Left `leftMinutesAgo`, back now; the question comes once the screen has loaded.
    void awayAndBack(int leftMinutesAgo);

    std::unique_ptr<TestService> m_service;
    NoIcon m_noIcon;
    std::unique_ptr<PanelController> m_panel;
    std::unique_ptr<AwayController> m_away;
};

void tst_AwayController::initTestCase()
{
    QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
    QCoreApplication::setApplicationName(u"tst_awaycontroller"_s);
    g_testHandler = qInstallMessageHandler(dropPlatformNoise);
    // With a threshold of 10 minutes, the 9-minute absence in noQuestion asks nothing, while the
    // 12- and 20-minute absences are long enough to ask.
    AwayController::setIdleMinutesForTesting(10);
}

void tst_AwayController::init()
{
    // A service of its own for each case: the seeded running activity begun 25 minutes ago.
    m_service = std::make_unique<TestService>();
    // The client must point at this case's service before signIn, because signIn stores tokens
    // that the service issued.
    ZVClient::setBaseURLForTesting(m_service->baseUrl());
    signIn();
    m_panel = std::make_unique<PanelController>(&m_noIcon);
    // The hooks are, in order: how to reach the panel, how to open it (only when it is not already
    // open), and whether the client is signed in. The panel is built first because the hooks read
    // m_panel.
    m_away = std::make_unique<AwayController>(AwayController::Hooks {
        [this] { return m_panel.get(); },
        [this] {
            if (!m_panel->hasActivePanel())
                m_panel->setHasActivePanel(true);
        },
        [] { return ZVClient::sharedInstance().isLoggedIn(); },
    });
}

void tst_AwayController::cleanup()
{
    // The controller goes first because its hooks capture this and use m_panel; the panel goes
    // next, then the service it talks to.
    m_away.reset();
    m_panel.reset();
    m_service.reset();
}

void tst_AwayController::cleanupTestCase()
{
    // Clears the shared token and the URL override, because both live in process-wide singletons.
    ZVCredentialStorage::sharedCredentialStorage().removeToken();
    ZVClient::setBaseURLForTesting(QString());
}

void tst_AwayController::signIn()
{
    const auto pair = m_service->demoTokens();
    auto token = std::make_shared<ZVToken>();
    token->setAccessToken(pair.accessToken);
    token->setRefreshToken(pair.refreshToken);
    // The token expires an hour from now, which is longer than any case waits, so no refresh is
    // needed during a case.
    token->setExpiresAt(QDateTime::currentDateTimeUtc().addSecs(3600));
    ZVCredentialStorage::sharedCredentialStorage().storeToken(token);
    QVERIFY(ZVClient::sharedInstance().isLoggedIn());
}

QList<RecordedRequest> tst_AwayController::puts() const
{
    QList<RecordedRequest> result;
    // Only PUTs count as changes; the GETs made by loads and reloads are left out.
    for (const RecordedRequest &request : (*m_service)->requests())
        if (request.method == u"PUT"_s)
            result.append(request);
    return result;
}

void tst_AwayController::awayAndBack(int leftMinutesAgo)
{
    // The return comes at the current moment, so the absence is exactly leftMinutesAgo minutes.
    m_away->personLeft(minutesAgo(leftMinutesAgo));
    m_away->personReturned(minutesAgo(0));
    // A screen never shown is made, and loads, on the return.
    QVERIFY(m_panel->activitiesController());
}

// Keep has the focus first, so Return keeps and Tab then Return discards; Escape keeps, and
// folding the panel keeps but leaves it closed.
void tst_AwayController::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("discards");
    QTest::addColumn<bool>("panelStaysOpen");
    QTest::newRow("click Keep") << u"click Keep"_s << false << true;
    QTest::newRow("Return on Keep") << u"Return"_s << false << true;
    QTest::newRow("Escape") << u"Escape"_s << false << true;
    QTest::newRow("fold the panel") << u"fold"_s << false << false;
    QTest::newRow("click Discard") << u"click Discard"_s << true << true;
    QTest::newRow("Tab, Return") << u"Tab Return"_s << true << true;
}

void tst_AwayController::answers()
{
    QFETCH(QString, answer);
    QFETCH(bool, discards);
    QFETCH(bool, panelStaysOpen);

    // Taken before the absence so the discarded span's end can be compared to the second the
    // person left.
    const QDateTime leftAt = minutesAgo(12);
    // No screen exists yet, so this case covers the return creating the screen and loading it.
    QVERIFY(!m_panel->activitiesController());
    awayAndBack(12);
    QTRY_VERIFY_WITH_TIMEOUT(m_away->question(), kWait);
    QVERIFY(m_panel->hasActivePanel());
    QTRY_VERIFY(m_panel->window()->isActiveWindow());

    // The seeded running activity (begun 25 minutes ago) ran; the paused one did not.
    QCOMPARE(m_away->runningWhenLeft().size(), 1);
    const ActivityPtr running = m_away->runningWhenLeft().first();
    const QString typeName = m_panel->activitiesController()->findTypeById(running->typeId())->name();
    const auto labels = m_away->question()->findChildren<TextView *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->string(), u"You were away for 12 minutes."_s);
    QCOMPARE(labels[1]->string(), typeName + u" was running."_s);
    QCOMPARE(m_away->question()->accessibleName(), labels[0]->string() + u' ' + labels[1]->string());
    QCOMPARE(m_away->keepButton()->accessibleName(), u"Keep"_s);
    QCOMPARE(m_away->discardButton()->accessibleName(), u"Discard"_s);
    QCOMPARE(QApplication::focusWidget(), m_away->keepButton());
    const QString id = running->guid();

    // Any answer that is not a click or a fold is read as keys; a word other than Tab or Return
    // becomes Escape.
    if (answer == u"click Keep"_s)
        QTest::mouseClick(m_away->keepButton(), Qt::LeftButton);
    else if (answer == u"click Discard"_s)
        QTest::mouseClick(m_away->discardButton(), Qt::LeftButton);
    else if (answer == u"fold"_s)
        m_panel->setHasActivePanel(false);
    else
        for (const QString &key : answer.split(u' '))
            QTest::keyClick(QApplication::focusWidget(),
                            key == u"Tab"_s          ? Qt::Key_Tab
                                : key == u"Return"_s ? Qt::Key_Return
                                                     : Qt::Key_Escape);

    QVERIFY(!m_away->question());
    QCOMPARE(m_panel->hasActivePanel(), panelStaysOpen);
    // A kept answer gets 200 ms in which no PUT may appear.
    if (!discards) {
        QTest::qWait(200);
        QVERIFY(puts().isEmpty());
        return;
    }
    // As Pause would have done at the moment the person left: the span ends then.
    QTRY_COMPARE_WITH_TIMEOUT(puts().size(), 1, kWait);
    const RecordedRequest put = puts().first();
    QVERIFY(put.path.endsWith(id));
    const QJsonObject body = QJsonDocument::fromJson(put.body).object();
    QCOMPARE(body[u"status"_s].toString(), u"paused"_s);
    const QJsonObject span = body[u"intervals"_s].toArray().last().toObject();
    QCOMPARE(span[u"from"_s].toInteger(), running->start()->toSecsSinceEpoch());
    QCOMPARE(span[u"to"_s].toInteger(), leftAt.toSecsSinceEpoch());
    // Then the reload, and the screen shows it paused.
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->activitiesController()->loadingView(), kWait);
    bool paused = false;
    for (const ActivityPtr &activity : m_panel->activitiesController()->activities())
        if (activity->guid() == id)
            paused = activity->state() == ActivityStatePaused;
    QVERIFY(paused);
}

void tst_AwayController::noQuestion_data()
{
    // Each row gives one reason for asking nothing: the person left before the activity began 25
    // minutes ago, left for less than the threshold, was signed out when leaving, or was signed
    // out while away.
    QTest::addColumn<int>("leftMinutesAgo");
    QTest::addColumn<bool>("signedOutWhileAway");
    QTest::addColumn<bool>("signedOutWhenLeft");
    // The running activity began 25 minutes ago.
    QTest::newRow("nothing ran yet") << 30 << false << false;
    // A lock of a few minutes is reported at once, and is no time away.
    QTest::newRow("shorter than the threshold") << 9 << false << false;
    QTest::newRow("signed out when left") << 12 << false << true;
    QTest::newRow("signed out while away") << 12 << true << false;
}

void tst_AwayController::noQuestion()
{
    QFETCH(int, leftMinutesAgo);
    QFETCH(bool, signedOutWhileAway);
    QFETCH(bool, signedOutWhenLeft);

    if (signedOutWhenLeft)
        ZVCredentialStorage::sharedCredentialStorage().removeToken();
    m_away->personLeft(minutesAgo(leftMinutesAgo));
    if (signedOutWhileAway)
        ZVCredentialStorage::sharedCredentialStorage().removeToken();
    m_away->personReturned(minutesAgo(0));
    // Loaded, where anything is, so that no question is for want of data.
    if (ActivitiesController *screen = m_panel->activitiesController())
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->status(), ActivitiesModel::Status::Shown, kWait);
    QTest::qWait(200);
    QVERIFY(!m_away->question());
    // With no question, the panel is never opened.
    QVERIFY(!m_panel->hasActivePanel());
}

void tst_AwayController::secondReturnAsksOnceForTheWholeTime()
{
    const QDateTime firstLeft = minutesAgo(20);
    awayAndBack(20);
    QTRY_VERIFY_WITH_TIMEOUT(m_away->question(), kWait);
    QWidget *question = m_away->question();

    // Gone again without answering: the same question, counted from the first moment.
    m_away->personLeft(minutesAgo(0));
    // Leaves now and returns ten minutes from now. The open question is reused and its time counts
    // from the first departure: 20 + 10 = 30 minutes.
    m_away->personReturned(minutesAgo(-10));
    QCOMPARE(m_away->question(), question);
    QTRY_COMPARE(question->findChildren<TextView *>().first()->string(), u"You were away for 30 minutes."_s);

    QTest::mouseClick(m_away->discardButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(puts().size(), 1, kWait);
    const QJsonObject body = QJsonDocument::fromJson(puts().first().body).object();
    // The discarded span still ends at the first departure, not at the second.
    QCOMPARE(body[u"intervals"_s].toArray().last().toObject()[u"to"_s].toInteger(), firstLeft.toSecsSinceEpoch());
    QTRY_COMPARE_WITH_TIMEOUT(m_panel->activitiesController()->model()->status(), ActivitiesModel::Status::Shown,
                              kWait);
}

void tst_AwayController::whatRanIsAskedOfTheServiceOnReturn()
{
    // The screen loaded long ago shows the activity running...
    ActivitiesController *screen = m_panel->preparedActivitiesController();
    QTRY_COMPARE_WITH_TIMEOUT(screen->model()->status(), ActivitiesModel::Status::Shown, kWait);
    // Before anyone leaves, the local model shows exactly one activity running at this moment.
    const QList<ActivityPtr> running = screen->model()->activitiesRunningAt(minutesAgo(0));
    QCOMPARE(running.size(), 1);
    // ...which another computer stopped while the person was away.
    auto stopped = std::make_shared<Activity>(*running.first());
    // A copy of the activity is stopped on the service while the local model still shows it
    // running, as if another computer had changed it.
    stopped->setState(ActivityStateStopped);
    bool saved = false;
    ZVClient::sharedInstance().putActivity(stopped, [&](const std::optional<Error> &error) { saved = !error; });
    QTRY_VERIFY_WITH_TIMEOUT(saved, kWait);
    (*m_service)->clearRequests();

    // The return reloads from the service, which now has nothing running, so no question appears
    // and nothing is sent, even though the stale screen showed the activity running.
    m_away->personLeft(minutesAgo(12));
    m_away->personReturned(minutesAgo(0));
    QTRY_COMPARE_WITH_TIMEOUT(screen->model()->status(), ActivitiesModel::Status::Shown, kWait);
    QTest::qWait(200);
    QVERIFY(!m_away->question());
    QVERIFY(puts().isEmpty());
}

void tst_AwayController::aSignOutDuringTheLoadAsksNothingAndTheNextReturnAsks()
{
    awayAndBack(12);
    ActivitiesController *screen = m_panel->activitiesController();
    // Checked right after the return, while the load that the return started is still in progress.
    QCOMPARE(screen->model()->status(), ActivitiesModel::Status::Loading);
    // Signing out during that load must cancel the question that the load would have raised.
    screen->onLogout();
    QTest::qWait(200);
    QVERIFY(!m_away->question());

    // After signing in again, the same 12-minute absence asks, so the earlier sign-out left
    // nothing behind that blocks the next return.
    signIn();
    awayAndBack(12);
    QTRY_VERIFY_WITH_TIMEOUT(m_away->question(), kWait);
    // The screen signed out before loads anew when shown; the question stays over it.
    QTRY_COMPARE_WITH_TIMEOUT(screen->model()->status(), ActivitiesModel::Status::Shown, kWait);
    QVERIFY(m_away->question());
}

QTEST_MAIN(tst_AwayController)
#include "tst_awaycontroller.moc"
