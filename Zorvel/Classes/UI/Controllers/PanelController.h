// Owns the drop-down panel: places it under the tray icon, animates its opening
// and closing, keeps the arrow on the icon and shows the login or activities screen.
#pragma once

#include "Platform/PanelGeometry.h"
#include "Platform/StatusItem.h"
#include "UI/Common/BackgroundView.h"
#include "UI/Controllers/ActivitiesControllerDelegate.h"
#include "UI/Controllers/LoginControllerDelegate.h"
#include "UI/Controllers/PanelControllerDelegate.h"
#include "UI/Controllers/ScreenSwitcher.h"

#include <QAbstractAnimation>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <memory>
#include <optional>

class ActivitiesController;
class LoginController;
class ZVPanel;
class ZVController;

class PanelController final : public QObject, public LoginControllerDelegate, public ActivitiesControllerDelegate
{
    Q_OBJECT
public:
    // The window is built on the first request for it, not here.
    explicit PanelController(PanelControllerDelegate *delegate, QObject *parent = nullptr);
    ~PanelController() override;

    // True while the panel is open or opening. Setting it is the only way to
    // open or close the panel; hasActivePanelChanged follows every set, also
    // one that changes nothing. The click that opens the panel, if one
    // does, sets the pace of the opening.
    bool hasActivePanel() const { return m_hasActivePanel; }
    void setHasActivePanel(bool hasActivePanel, const std::optional<StatusItemEvent> &click = std::nullopt);

    PanelControllerDelegate *delegate() const { return m_delegate; }
    // The panel window, built (with its background view) on the first call.
    ZVPanel *window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    BackgroundView *backgroundView() const { return m_backgroundView; }
    void setBackgroundView(BackgroundView *view) { m_backgroundView = view; }
    ActivitiesController *activitiesController() const { return m_screens.activitiesController(); }
    void setActivitiesController(std::unique_ptr<ActivitiesController> controller);
    // The activities screen, made (and so loading) if it was not yet; the panel stays as it is.
    ActivitiesController *preparedActivitiesController();
    LoginController *loginController() const { return m_screens.loginController(); }
    void setLoginController(std::unique_ptr<LoginController> controller);
    // The frame every screen gets inside the background view.
    QRectF childBounds() const { return m_childBounds; }
    void setChildBounds(const QRectF &bounds) { m_childBounds = bounds; }

    // The icon-sized rectangle under the icon, in the panel's bottom-left
    // screen coordinates, from which the panel unfolds.
    QRectF statusRectForWindow(ZVPanel *window) const;
    // Where the panel goes for the icon as it is now: the screen holding the
    // icon, the tray's edge, the frame and the arrow.
    PanelGeometry::Placement placement() const;
    void openPanel(const std::optional<StatusItemEvent> &click = std::nullopt);
    void closePanel();

    // The window's notices.
    void windowDidResize();
    void windowDidResignKey();
    void windowWillClose();
    void cancelOperation();

    // LoginControllerDelegate: show the activities screen.
    void didLoginSuccessfully() override;
    // ActivitiesControllerDelegate: show the login screen.
    void didLogoutSuccessfully() override;
    void cleanSubviews();
    // Shows the screen for the current sign-in state.
    void addSubviews(QObject *sender = nullptr);

    // The opening or closing animation running or last run; null before the first.
    QAbstractAnimation *animation() const { return m_animation; }

signals:
    void hasActivePanelChanged(bool hasActivePanel);

private:
    void awakeFromNib();
    void showScreen(QWidget *screen);
    void focusScreen(ZVController *controller);
    void stopAnimation();
    // The icon's rectangle, or a stand-in where its place is unknown.
    QRectF iconRect() const;

    // While a keyring call waits for a desktop prompt, the panel lets go of the
    // pointer and keyboard, so that the prompt can take them.
    void releaseGrabForPrompt();
    void restoreGrabAfterPrompt();

    bool m_hasActivePanel = false;
    quint64 m_promptWillBeginToken = 0;
    quint64 m_promptDidEndToken = 0;
    QPointer<BackgroundView> m_backgroundView;
    PanelControllerDelegate *m_delegate;
    ScreenSwitcher m_screens {this, this};
    QRectF m_childBounds;
    // Declared after the screens so that it goes first, taking the shown
    // screen's view with it; the screens then find their views gone.
    std::unique_ptr<ZVPanel> m_window;
    QPointer<QAbstractAnimation> m_animation;
    // The icon and the placement of the last opening, which the arrow follows.
    QRectF m_icon;
    PanelGeometry::Placement m_placement;
    bool m_hasPlacement = false;
    // No compositor: the window keeps only its outline.
    bool m_cutToOutline = false;
    // Each close schedules an order-out; an opening or a later close makes
    // the pending one stale, so an open panel is never taken off the screen.
    quint64 m_orderOutGeneration = 0;
};
