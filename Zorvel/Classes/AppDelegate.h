// The application's delegate: puts the tray icon up when launching has
// finished, opens and closes the panel on its clicks and keeps the two in step.
#pragma once

#include "Platform/StatusItem.h"
#include "UI/Controllers/PanelControllerDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class ActivitiesModel;
class AwayController;
class IdleSource;
class MenubarController;
class PanelController;

// Tags the delegate's own observation of the panel controller's flag, so that
// it tells its change notices from any others: a pointer that holds its own address.
inline const void *const kContextActivePanel = &kContextActivePanel;

class AppDelegate final : public QObject, public PanelControllerDelegate
{
    Q_OBJECT
public:
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1 };

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Created on first use, observed from then on.
    PanelController *panelController();
    bool hasPanelController() const { return m_panelController != nullptr; }
    MenubarController *menubarController() const { return m_menubarController.get(); }
    void setMenubarController(std::unique_ptr<MenubarController> controller);

    // Puts the icon up and connects its click to togglePanel.
    void applicationDidFinishLaunching();
    // Takes the icon out of the tray; always agrees.
    TerminateReply applicationShouldTerminate();

    // The tray icon's click, which opens the panel in its own way (Shift
    // opens it slowly).
    void togglePanel(const StatusItemEvent &click);
    // Change notices of observed properties.
    void observeValueForKeyPath(const QString &keyPath, QObject *object, const void *context);

    // PanelControllerDelegate
    StatusItemView *statusItemViewForPanelController(PanelController *controller) override;

    // The tray menu's entries, for trays that show only menus.
    void openFromMenu();
    void reloadFromMenu();
    void logoutFromMenu();
    void quitFromMenu();

    // Asks on the person's return after a time away; null where the desktop
    // tells no idle time, or before launching has finished.
    AwayController *awayController() const { return m_awayController.get(); }

private:
    // Without a click when the menu opens the panel.
    void toggle(const std::optional<StatusItemEvent> &click);
    void connectMenu();
    // The icon tells what runs, as the activities screen loads it; the screen
    // exists once the panel has shown it.
    void followActivities();
    void showActivities();
    // Finds the desktop's idle source and asks about time away from then on.
    void watchTimeAway();

    std::unique_ptr<PanelController> m_panelController;
    std::unique_ptr<MenubarController> m_menubarController;
    QPointer<ActivitiesModel> m_followedModel;
    // Last, so that they go first: the question lives in the panel's screen.
    std::unique_ptr<IdleSource> m_idleSource;
    std::unique_ptr<AwayController> m_awayController;
};
