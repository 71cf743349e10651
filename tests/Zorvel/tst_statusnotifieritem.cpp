// The tray icon as a StatusNotifierItem, on a private session bus with a
// stand-in watcher on a connection of its own, as a tray host would be: the
// item registers, answers its properties, offers its menu, whose "Open" opens
// the panel at the bar's right end while the host has sent no point, opens the
// panel placed for the point of Activate(x, y), shows the menu at the point of
// ContextMenu(x, y), tells its tooltip, registers again with a watcher that
// comes back, and leaves for a tray to come when the watcher goes for good;
// all once more at a scale of 2, where the host's point comes in the X
// server's pixels.
#include "AppDelegate.h"
#include "Platform/DBusMenuExporter.h"
#include "Platform/StatusItem.h"
#include "Platform/StatusNotifierItem.h"
#include "UI/Controllers/MenubarController.h"
#include "UI/Controllers/PanelController.h"
#include "UI/Controllers/StatusItemView.h"
#include "UI/Controllers/ZVPanel.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
const QString kWatcherPath = u"/StatusNotifierWatcher"_s;

// What a tray host's watcher does for the item: take its registration.
class StandInWatcher : public QObject
{
    Q_OBJECT
public:
    QStringList registered;
};

class StandInWatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit StandInWatcherAdaptor(StandInWatcher *watcher)
        : QDBusAbstractAdaptor(watcher)
        , m_watcher(watcher)
    { }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &service) { m_watcher->registered.append(service); }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    StandInWatcher *m_watcher;
};

QDBusConnection host()
{
    return QDBusConnection(u"host"_s);
}

// A watcher on the host's connection, as a tray that has just started.
std::unique_ptr<StandInWatcher> startWatcher()
{
    auto watcher = std::make_unique<StandInWatcher>();
    new StandInWatcherAdaptor(watcher.get());
    QDBusConnection bus = host();
    bus.registerObject(kWatcherPath, watcher.get(), QDBusConnection::ExportAdaptors);
    bus.registerService(kStatusNotifierWatcherService);
    return watcher;
}

void stopWatcher(std::unique_ptr<StandInWatcher> &watcher)
{
    QDBusConnection bus = host();
    bus.unregisterService(kStatusNotifierWatcherService);
    bus.unregisterObject(kWatcherPath);
    watcher.reset();
}

QVariantMap itemProperties(const QString &service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, kStatusNotifierItemPath,
                                                       u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    call << u"org.kde.StatusNotifierItem"_s;
    QDBusPendingCall pending = host().asyncCall(call);
    QDeadlineTimer deadline(5000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QTest::qWait(10);
    const QDBusReply<QVariantMap> reply = pending.reply();
    return reply.isValid() ? reply.value() : QVariantMap();
}

StatusNotifierIconPixmaps pixmapsOf(const QVariantMap &properties)
{
    StatusNotifierIconPixmaps pixmaps;
    properties.value(u"IconPixmap"_s).value<QDBusArgument>() >> pixmaps;
    return pixmaps;
}

// The host's call; asynchronous, since the item answers on this same thread.
// Hosts speak in the X server's pixels, which Qt divides by its scale.
void callItem(const QString &service, const QString &method, int x, int y)
{
    const qreal ratio = qApp->devicePixelRatio();
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, kStatusNotifierItemPath, u"org.kde.StatusNotifierItem"_s, method);
    call << int(x * ratio) << int(y * ratio);
    host().asyncCall(call);
}
} // namespace

class tst_StatusNotifierItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registersAndAnswersItsProperties();
    void menuOpenBeforeAnyClick();
    void activateOpensThePanelAtThePoint_data();
    void activateOpensThePanelAtThePoint();
    void contextMenuShowsTheMenuAtThePoint();
    void toolTipTellsWhatRuns();
    void aRestartedWatcherGetsTheItemBack();
    void aWatcherThatGoesAndComes();
    void atAScaleOfTwo();

private:
    QString itemService() const
    {
        return m_delegate->menubarController()->statusItem()->statusNotifierItem()->serviceName();
    }

    std::unique_ptr<StandInWatcher> m_watcher;
    std::unique_ptr<AppDelegate> m_delegate;
};

void tst_StatusNotifierItem::initTestCase()
{
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
    QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariableIntValue("ZORVEL_TEST_SCALE") == 2 ? 2.0 : 1.0);
    QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"host"_s).isConnected());
    m_watcher = startWatcher();
    QVERIFY(StatusNotifierItem::isWatcherAvailable());

    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->applicationDidFinishLaunching();
    StatusItem *item = m_delegate->menubarController()->statusItem();
    QVERIFY(item->statusNotifierItem());
    QVERIFY(item->isVisible());
}

void tst_StatusNotifierItem::cleanupTestCase()
{
    m_delegate.reset();
}

void tst_StatusNotifierItem::registersAndAnswersItsProperties()
{
    QTRY_COMPARE(m_watcher->registered, QStringList {itemService()});

    const QVariantMap properties = itemProperties(itemService());
    QCOMPARE(properties.value(u"Id"_s).toString(), u"Zorvel"_s);
    QCOMPARE(properties.value(u"Title"_s).toString(), u"Zorvel"_s);
    QCOMPARE(properties.value(u"Category"_s).toString(), u"ApplicationStatus"_s);
    QCOMPARE(properties.value(u"Status"_s).toString(), u"Active"_s);
    // No theme icon, so that hosts draw the pictures, which carry the highlight.
    QCOMPARE(properties.value(u"IconName"_s).toString(), QString());
    QCOMPARE(properties.value(u"ItemIsMenu"_s).toBool(), false);
    QCOMPARE(properties.value(u"Menu"_s).value<QDBusObjectPath>().path(), kDBusMenuPath);
    QCOMPARE(properties.value(u"IconAccessibleDesc"_s).toString(), u"Zorvel"_s);
    StatusNotifierToolTip toolTip;
    properties.value(u"ToolTip"_s).value<QDBusArgument>() >> toolTip;
    QCOMPARE(toolTip.title, u"Zorvel"_s);

    const StatusNotifierIconPixmaps pixmaps = pixmapsOf(properties);
    QList<int> sizes;
    for (const StatusNotifierIconPixmap &pixmap : pixmaps) {
        sizes.append(pixmap.width);
        QCOMPARE(pixmap.height, pixmap.width);
        QCOMPARE(pixmap.bytes.size(), qsizetype(pixmap.width) * pixmap.height * 4);
        // Drawn, not empty: some pixel is opaque (alpha is the first byte on the wire).
        bool opaque = false;
        for (qsizetype i = 0; i < pixmap.bytes.size(); i += 4)
            opaque |= quint8(pixmap.bytes[i]) == 0xff;
        QVERIFY2(opaque, qPrintable(u"size %1"_s.arg(pixmap.width)));
    }
    QCOMPARE(sizes, StatusItem::kIconSizes);
}

void tst_StatusNotifierItem::menuOpenBeforeAnyClick()
{
    // The host draws the menu from its layout and sends the click on "Open".
    QDBusMessage layoutCall
        = QDBusMessage::createMethodCall(itemService(), kDBusMenuPath, u"com.canonical.dbusmenu"_s, u"GetLayout"_s);
    layoutCall << 0 << -1 << QStringList();
    QDBusPendingCall pending = host().asyncCall(layoutCall);
    QTRY_VERIFY(pending.isFinished());
    DBusMenuLayoutItem layout;
    pending.reply().arguments().value(1).value<QDBusArgument>() >> layout;
    QCOMPARE(layout.children.size(), 7); // Open, Reload, Logout, -, Start at login, -, Quit
    QCOMPARE(layout.children.first().properties.value(u"label"_s).toString(), u"Open"_s);
    QDBusMessage click
        = QDBusMessage::createMethodCall(itemService(), kDBusMenuPath, u"com.canonical.dbusmenu"_s, u"Event"_s);
    click << layout.children.first().id << u"clicked"_s << QVariant::fromValue(QDBusVariant(0)) << 0u;
    host().asyncCall(click);

    // No point from the host yet: under a bar at the top, at its right end.
    QTRY_VERIFY(m_delegate->hasPanelController() && m_delegate->panelController()->hasActivePanel());
    PanelController *controller = m_delegate->panelController();
    QTRY_VERIFY(!controller->animation() || controller->animation()->state() == QAbstractAnimation::Stopped);
    QCOMPARE(controller->window()->geometry(), QRect(472, 22, 320, 410));
    controller->setHasActivePanel(false);
    QTRY_VERIFY(!controller->window()->isVisible());
}

void tst_StatusNotifierItem::activateOpensThePanelAtThePoint_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRect>("panel");

    // The 800 x 800 screen has no reserved bars: the bar is taken to be twice
    // as thick as the point is far from the edge.
    QTest::newRow("top bar, right corner: below the bar, kept 8 from the edge")
        << QPoint(788, 14) << QRect(472, 28, 320, 410);
    QTest::newRow("bottom bar: above it") << QPoint(400, 786) << QRect(240, 362, 320, 410);
    QTest::newRow("left bar: beside it") << QPoint(10, 400) << QRect(20, 200, 331, 399);
}

void tst_StatusNotifierItem::activateOpensThePanelAtThePoint()
{
    QFETCH(QPoint, point);
    QFETCH(QRect, panel);
    const StatusNotifierIconPixmaps plain = pixmapsOf(itemProperties(itemService()));
    // Sharp at any scale: the tray's picture and the panel have pixels of their own.
    const qreal ratio = qApp->devicePixelRatio();
    QCOMPARE(m_delegate->menubarController()->statusItemView()->render().devicePixelRatio(), ratio);

    callItem(itemService(), u"Activate"_s, point.x(), point.y());
    QTRY_VERIFY(m_delegate->hasPanelController() && m_delegate->panelController()->hasActivePanel());
    PanelController *controller = m_delegate->panelController();
    QTRY_COMPARE(controller->window()->geometry(), panel);
    QTRY_VERIFY(!controller->animation() || controller->animation()->state() == QAbstractAnimation::Stopped);
    QCOMPARE(controller->window()->geometry(), panel);
    QCOMPARE(controller->window()->grab().devicePixelRatio(), ratio);

    // The highlight follows the panel: the host is told of a new picture.
    QVERIFY(m_delegate->menubarController()->hasActiveIcon());
    QVERIFY(pixmapsOf(itemProperties(itemService())).first().bytes != plain.first().bytes);

    controller->setHasActivePanel(false);
    QTRY_VERIFY(!controller->window()->isVisible());
    QVERIFY(!m_delegate->menubarController()->hasActiveIcon());
    QCOMPARE(pixmapsOf(itemProperties(itemService())).first().bytes, plain.first().bytes);
}

void tst_StatusNotifierItem::contextMenuShowsTheMenuAtThePoint()
{
    QMenu *menu = m_delegate->menubarController()->menu();
    callItem(itemService(), u"ContextMenu"_s, 300, 20);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), QPoint(300, 20));
    QCOMPARE(menu->actions().first()->text(), u"Open"_s);
    menu->hide();
}

void tst_StatusNotifierItem::toolTipTellsWhatRuns()
{
    const QDateTime since = QDateTime::currentDateTime();
    m_delegate->menubarController()->showActivities(true, QList<RunningActivity> {{u"Coding"_s, since}});
    const QVariantMap properties = itemProperties(itemService());
    StatusNotifierToolTip toolTip;
    properties.value(u"ToolTip"_s).value<QDBusArgument>() >> toolTip;
    QCOMPARE(toolTip.title, u"Coding — since "_s + since.toString(u"HH:mm"_s));
    QCOMPARE(properties.value(u"IconAccessibleDesc"_s).toString(), u"Zorvel, "_s + toolTip.title);
    m_delegate->menubarController()->showActivities(true, std::nullopt);
}

void tst_StatusNotifierItem::aRestartedWatcherGetsTheItemBack()
{
    StatusNotifierItem *item = m_delegate->menubarController()->statusItem()->statusNotifierItem();
    stopWatcher(m_watcher);
    m_watcher = startWatcher();
    QTRY_COMPARE(m_watcher->registered, QStringList {itemService()});
    // Back within the grace: the same item, no move to another tray.
    QTest::qWait(StatusItem::kWatcherGoneGraceMs + 200);
    QCOMPARE(m_delegate->menubarController()->statusItem()->statusNotifierItem(), item);
}

void tst_StatusNotifierItem::aWatcherThatGoesAndComes()
{
    StatusItem *item = m_delegate->menubarController()->statusItem();
    stopWatcher(m_watcher);
    // Gone for good: the icon waits for a tray (none here is XEmbed).
    QTRY_VERIFY_WITH_TIMEOUT(!item->statusNotifierItem(), StatusItem::kWatcherGoneGraceMs + 3000);
    QVERIFY(item->isWaitingForTray());
    QVERIFY(!item->isVisible());

    // A tray that comes after start-up gets the icon, with its menu.
    m_watcher = startWatcher();
    QTRY_VERIFY(item->statusNotifierItem());
    QTRY_COMPARE(m_watcher->registered, QStringList {itemService()});
    QVERIFY(item->isVisible());
    QVERIFY(!item->isWaitingForTray());
    QCOMPARE(item->statusNotifierItem()->menu(), m_delegate->menubarController()->menu());
}

void tst_StatusNotifierItem::atAScaleOfTwo()
{
    if (qEnvironmentVariableIsSet("ZORVEL_TEST_SCALE"))
        QSKIP("this is the run at a scale of 2");
    // The same tests once more in a process of their own, since the scale is
    // fixed when the application starts.
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ZORVEL_TEST_SCALE"_s, u"2"_s);
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(run.waitForFinished(120000));
    const QByteArray output = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
}

// A session bus of the test's own, so that the item meets only the stand-in
// watcher; started before anything in Qt opens the session bus.
int main(int argc, char *argv[])
{
    FILE *daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char address[512] = {}, pid[32] = {};
    if (!daemon || !fgets(address, sizeof address, daemon) || !fgets(pid, sizeof pid, daemon)) {
        fprintf(stderr, "cannot start a private dbus-daemon\n");
        return 1;
    }
    pclose(daemon);
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char screens[] = "/tmp/zorvel-screens.XXXXXX";
    if (qEnvironmentVariableIsSet("ZORVEL_TEST_SCALE")) {
        // The screen of the other runs, 800 x 800 points, in twice the pixels.
        const int file = mkstemp(screens);
        const QByteArray config = R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 1600, "height": 1600,
                                    "logicalDpi": 96, "logicalBaseDpi": 96}]})";
        if (file < 0 || write(file, config.constData(), size_t(config.size())) != config.size())
            return 1;
        close(file);
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray(screens));
        qputenv("QT_SCALE_FACTOR", qgetenv("ZORVEL_TEST_SCALE"));
    }

    int status;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
        QCoreApplication::setApplicationName(u"Zorvel"_s);
        QApplication::setQuitOnLastWindowClosed(false);
        tst_StatusNotifierItem test;
        status = QTest::qExec(&test, argc, argv);
    }
    kill(pid_t(QByteArray(pid).trimmed().toLongLong()), SIGTERM);
    if (qEnvironmentVariableIsSet("ZORVEL_TEST_SCALE"))
        unlink(screens);
    return status;
}

#include "tst_statusnotifieritem.moc"
