/*
 * Ties the tray icon, the panel, the tray menu and the watch on time away together. Launching
 * makes the menubar controller, connects the icon's click and the menu entries, and then defers
 * watchTimeAway to the event loop. The panel controller is made on first request. Its
 * hasActivePanelChanged signal comes back through observeValueForKeyPath, which keeps the icon's
 * active look in step with the panel and begins following the activities model once that model
 * exists. From then on, the model's changes rebuild the list of running activities that the icon
 * shows. The menu handlers check the shared client's login state before they reload or log out.
 */
#include "AppDelegate.h"

#include "Platform/IdleMonitor.h"
#include "Platform/IdleSource.h"
#include "Service/ZVClient.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/ActivitiesModel.h"
#include "UI/Controllers/AwayController.h"
#include "UI/Controllers/MenubarController.h"
#include "UI/Controllers/PanelController.h"
#include "UI/Controllers/StatusItemView.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QMenu>
#include <QTimer>

using namespace Qt::StringLiterals;

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{ }

AppDelegate::~AppDelegate()
{
    // Members are destroyed in reverse order of declaration, so the menubar controller is gone
    // before the panel controller. Cutting the connection first keeps a change notice sent during
    // that teardown from running the lambda on a half-destroyed delegate.
    if (m_panelController)
        disconnect(m_panelController.get(), nullptr, this, nullptr);
}

PanelController *AppDelegate::panelController()
{
    if (!m_panelController) {
        // Made lazily, so the panel costs nothing until the icon, the menu or the away controller
        // first asks for it.
        m_panelController = std::make_unique<PanelController>(this);
        // The notice is tagged with kContextActivePanel because observeValueForKeyPath ignores any
        // other context.
        connect(m_panelController.get(), &PanelController::hasActivePanelChanged, this,
                [this] { observeValueForKeyPath(u"hasActivePanel"_s, m_panelController.get(), kContextActivePanel); });
    }
    return m_panelController.get();
}

void AppDelegate::setMenubarController(std::unique_ptr<MenubarController> controller)
{
    m_menubarController = std::move(controller);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Any controller given earlier through setMenubarController is replaced here.
    m_menubarController = std::make_unique<MenubarController>();
    connect(m_menubarController->statusItemView(), &StatusItemView::clicked, this, &AppDelegate::togglePanel);
    connectMenu();
    // After the icon is up: asking the desktop takes a moment.
    QTimer::singleShot(0, this, &AppDelegate::watchTimeAway);
}

void AppDelegate::watchTimeAway()
{
    // Runs at most once. It does nothing when launching made no icon or the icon has already been
    // taken down.
    if (m_idleSource || !m_menubarController)
        return;
    // The threshold is in milliseconds and widened to qint64: 30 minutes gives 30 × 60,000 =
    // 1,800,000. A null source means the desktop reports no idle time, and awayController() then
    // stays null.
    m_idleSource = IdleMonitor::create(QDBusConnection::sessionBus(), qint64(AwayController::idleMinutes()) * 60'000);
    if (!m_idleSource)
        return;
    // The first hook may create the panel. The second opens it only when it is closed, since
    // openFromMenu returns early on an active icon.
    m_awayController = std::make_unique<AwayController>(AwayController::Hooks {
        [this] { return panelController(); },
        [this] { openFromMenu(); },
        [] { return ZVClient::sharedInstance().isLoggedIn(); },
    });
    m_awayController->watch(m_idleSource.get());
    m_idleSource->start();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // Once the icon is gone, toggle, showActivities and the other handlers that check
    // m_menubarController do nothing.
    m_menubarController.reset();
    return TerminateNow;
}

void AppDelegate::togglePanel(const StatusItemEvent &click)
{
    toggle(click);
}

void AppDelegate::toggle(const std::optional<StatusItemEvent> &click)
{
    if (!m_menubarController)
        return;
    // The icon's state is flipped first and the panel follows it. A tray click passes its event;
    // the menu passes nullopt.
    m_menubarController->setHasActiveIcon(!m_menubarController->hasActiveIcon());
    panelController()->setHasActivePanel(m_menubarController->hasActiveIcon(), click);
}

void AppDelegate::observeValueForKeyPath(const QString &keyPath, QObject *object, const void *context)
{
    Q_UNUSED(keyPath);
    Q_UNUSED(object);
    if (context != kContextActivePanel)
        return;
    // The icon mirrors the panel's flag, so it also follows when the panel changes that flag by
    // itself.
    if (m_menubarController && m_panelController)
        m_menubarController->setHasActiveIcon(m_panelController->hasActivePanel());
    // Tried on every notice because the activities screen may not exist yet. After one success,
    // the guard in followActivities returns at once.
    followActivities();
}

void AppDelegate::followActivities()
{
    // Only one model is followed. QPointer clears itself if that model is destroyed, and its
    // connections go with it.
    if (m_followedModel || !m_menubarController || !m_panelController || !m_panelController->activitiesController())
        return;
    m_followedModel = m_panelController->activitiesController()->model();
    connect(m_followedModel, &ActivitiesModel::contentsChanged, this, &AppDelegate::showActivities);
    connect(m_followedModel, &ActivitiesModel::cleared, this, [this] {
        if (m_menubarController)
            m_menubarController->showActivities(false, std::nullopt);
    });
    // Loaded before we looked (a sign-in while the panel was open).
    if (!m_followedModel->activityTypes().isEmpty() || !m_followedModel->activities().isEmpty())
        showActivities();
}

void AppDelegate::showActivities()
{
    if (!m_menubarController || !m_followedModel)
        return;
    QList<RunningActivity> running;
    // Only running activities that have a start time count. A type missing from the model gives
    // the translated fallback name.
    for (const ActivityPtr &activity : m_followedModel->activities()) {
        if (!activity || activity->state() != ActivityStateRunning || !activity->start())
            continue;
        const ActivityTypePtr type = m_followedModel->findTypeById(activity->typeId());
        running.append({type ? type->name() : tr("An activity"), *activity->start()});
    }
    // Sends true even when the list is empty. This differs from the false sent on a clear or on
    // logout.
    m_menubarController->showActivities(true, running);
}

StatusItemView *AppDelegate::statusItemViewForPanelController(PanelController *controller)
{
    Q_UNUSED(controller);
    // The same icon serves any panel controller. The result is null after the icon is taken down.
    return m_menubarController ? m_menubarController->statusItemView() : nullptr;
}

void AppDelegate::connectMenu()
{
    MenubarController *menubar = m_menubarController.get();
    connect(menubar->openAction(), &QAction::triggered, this, &AppDelegate::openFromMenu);
    connect(menubar->reloadAction(), &QAction::triggered, this, &AppDelegate::reloadFromMenu);
    connect(menubar->logoutAction(), &QAction::triggered, this, &AppDelegate::logoutFromMenu);
    connect(menubar->quitAction(), &QAction::triggered, this, &AppDelegate::quitFromMenu);
    // Refreshed each time the menu is about to show, so the entries match the login state at that
    // moment. Being logged out also clears the icon's activity display.
    connect(menubar->menu(), &QMenu::aboutToShow, this, [menubar] {
        const bool loggedIn = ZVClient::sharedInstance().isLoggedIn();
        menubar->reloadAction()->setEnabled(loggedIn);
        menubar->logoutAction()->setEnabled(loggedIn);
        if (!loggedIn)
            menubar->showActivities(false, std::nullopt);
    });
}

void AppDelegate::openFromMenu()
{
    // Only opens the panel. An already open panel is left as it is.
    if (!m_menubarController || m_menubarController->hasActiveIcon())
        return;
    toggle(std::nullopt);
}

void AppDelegate::reloadFromMenu()
{
    // A screen built by this opening loads its data anyway; one kept from
    // before is asked to load anew.
    const bool hadScreen = m_panelController && m_panelController->activitiesController();
    // hadScreen is read before opening, because opening may build the screen, and a new screen
    // loads by itself.
    openFromMenu();
    if (hadScreen && ZVClient::sharedInstance().isLoggedIn())
        panelController()->activitiesController()->onReload();
}

void AppDelegate::logoutFromMenu()
{
    if (!ZVClient::sharedInstance().isLoggedIn())
        return;
    // When the screen exists, its onLogout handles everything and nothing more happens here.
    // Otherwise the client logs out directly and the icon is cleared.
    if (m_panelController && m_panelController->activitiesController()) {
        m_panelController->activitiesController()->onLogout();
        return;
    }
    ZVClient::sharedInstance().logout();
    if (m_menubarController)
        m_menubarController->showActivities(false, std::nullopt);
}

void AppDelegate::quitFromMenu()
{
    QCoreApplication::quit();
}
