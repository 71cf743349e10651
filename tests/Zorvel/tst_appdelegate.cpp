// The application delegate: the click that creates and toggles the panel, the
// icon's highlight following the panel, the tray menu, what the icon tells of
// the running activities (against the reference service), and termination.
#include "AppDelegate.h"
#include "Platform/StatusItem.h"
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "TimeLoggingService.h"
#include "UI/Controllers/MenubarController.h"
#include "UI/Controllers/PanelController.h"
#include "UI/Controllers/StatusItemView.h"
#include "UI/Controllers/ZVPanel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
QtMessageHandler g_testHandler = nullptr;
void dropPlatformNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(u"This plugin does not support"))
        g_testHandler(type, context, message);
}

// A launched program: the icon is up, its click connected to the delegate.
struct Program
{
    AppDelegate delegate;
    Program() { delegate.applicationDidFinishLaunching(); }
    StatusItemView *view() { return delegate.menubarController()->statusItemView(); }
    void click() { emit view()->statusItem()->clicked({true, Qt::NoModifier, std::nullopt}); }
};
} // namespace

class tst_AppDelegate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void clicksToggleThePanelAndTheHighlight();
    void highlightFollowsPanelClosingByItself();
    void trayMenu();
    void iconTellsWhatRuns();
    void terminationRemovesTheIcon();
};

void tst_AppDelegate::initTestCase()
{
    g_testHandler = qInstallMessageHandler(dropPlatformNoise);
    QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
    QCoreApplication::setApplicationName(u"tst_appdelegate"_s);
    ZVCredentialStorage::sharedCredentialStorage().removeToken();
}

void tst_AppDelegate::clicksToggleThePanelAndTheHighlight()
{
    Program program;
    QVERIFY(program.delegate.menubarController());
    QCOMPARE(program.view()->frame(), (QRectF {0, 0, 24, 22}));
    QVERIFY(!program.view()->isHighlighted());
    // Nothing but the icon at start: the panel comes with the first click.
    QVERIFY(!program.delegate.hasPanelController());

    program.click();
    PanelController *panel = program.delegate.panelController();
    QVERIFY(panel->hasActivePanel());
    QVERIFY(panel->window()->isVisible());
    QVERIFY(program.view()->isHighlighted());
    QCOMPARE(program.delegate.statusItemViewForPanelController(panel), program.view());

    program.click();
    QCOMPARE(program.delegate.panelController(), panel);
    QVERIFY(!panel->hasActivePanel());
    QVERIFY(!program.view()->isHighlighted());
    QTRY_VERIFY(!panel->window()->isVisible());
}

void tst_AppDelegate::highlightFollowsPanelClosingByItself()
{
    Program program;
    program.click();
    PanelController *panel = program.delegate.panelController();
    QVERIFY(program.view()->isHighlighted());

    QTest::keyClick(panel->window(), Qt::Key_Escape);
    QVERIFY(!program.view()->isHighlighted());

    // The next click opens it again rather than "closing" a closed panel.
    program.click();
    QVERIFY(panel->hasActivePanel());
    QVERIFY(program.view()->isHighlighted());
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(panel->window(), &deactivate);
    QVERIFY(!program.view()->isHighlighted());
}

void tst_AppDelegate::trayMenu()
{
    Program program;
    MenubarController *menubar = program.delegate.menubarController();
    QCOMPARE(program.view()->statusItem()->isInstalled(), true);
    QStringList titles;
    for (QAction *action : menubar->menu()->actions())
        if (!action->isSeparator())
            titles << action->text();
    QCOMPARE(titles, (QStringList {u"Open"_s, u"Reload"_s, u"Logout"_s, u"Start at login"_s, u"Quit"_s}));

    // Signed out, there is nothing to reload or leave.
    emit menubar->menu()->aboutToShow();
    QVERIFY(!menubar->reloadAction()->isEnabled());
    QVERIFY(!menubar->logoutAction()->isEnabled());

    menubar->openAction()->trigger();
    QVERIFY(program.delegate.panelController()->hasActivePanel());
    QVERIFY(program.view()->isHighlighted());
    menubar->openAction()->trigger(); // already open: stays open
    QVERIFY(program.delegate.panelController()->hasActivePanel());
}

void tst_AppDelegate::iconTellsWhatRuns()
{
    ServiceOptions options;
    options.port = 0;
    TimeLoggingService service(options);
    QString error;
    QVERIFY2(service.start(&error), qPrintable(error));
    ZVClient::setBaseURLForTesting(service.baseUrl());
    const auto tokens = service.issueTokens(TimeLoggingService::demoEmail);
    auto token = std::make_shared<ZVToken>();
    token->setAccessToken(tokens.accessToken);
    token->setRefreshToken(tokens.refreshToken);
    ZVCredentialStorage::sharedCredentialStorage().storeToken(token);

    Program program;
    MenubarController *menubar = program.delegate.menubarController();
    // Nothing is known before the activities are loaded: no request at start.
    QCOMPARE(menubar->toolTip(), u"Zorvel"_s);
    QVERIFY(!program.view()->isRunning());

    // The demo account's "Work" runs: the mark and the tooltip follow the load.
    program.click();
    QTRY_VERIFY_WITH_TIMEOUT(menubar->toolTip().startsWith(u"Work — since "_s), 10000);
    QVERIFY(program.view()->isRunning());
    QCOMPARE(program.view()->statusItem()->pixmap().toImage(), program.view()->render().toImage());

    menubar->logoutAction()->trigger();
    QTRY_COMPARE(menubar->toolTip(), u"Signed out"_s);
    QVERIFY(!program.view()->isRunning());
    ZVClient::setBaseURLForTesting(QString());
}

void tst_AppDelegate::terminationRemovesTheIcon()
{
    Program program;
    QPointer<StatusItem> item = program.view()->statusItem();
    QVERIFY(item->isInstalled());
    QCOMPARE(program.delegate.applicationShouldTerminate(), AppDelegate::TerminateNow);
    QVERIFY(!program.delegate.menubarController());
    QVERIFY(!item);
}

QTEST_MAIN(tst_AppDelegate)
#include "tst_appdelegate.moc"
