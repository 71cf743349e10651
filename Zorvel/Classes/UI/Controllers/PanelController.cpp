#include "UI/Controllers/PanelController.h"

#include "Platform/Compositor.h"
#include "Platform/FrameLayout.h"
#include "Platform/Geometry.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PanelGeometry.h"
#include "Platform/PushButton.h"
#include "Platform/SecureTextField.h"
#include "Platform/StatusBar.h"
#include "Platform/TextField.h"
#include "Platform/TextView.h"
#include "Service/ZVClient.h"
#include "UI/Common/BackgroundView.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/LoginController.h"
#include "UI/Controllers/StatusItemView.h"
#include "UI/Controllers/ZVPanel.h"

#include <QGuiApplication>
#include <QPainterPathStroker>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using PanelGeometry::primaryScreenGeometry;

namespace {
QRectF windowFrame(const QWidget *window)
{
    return Geometry::fromQtScreen(QRectF(window->geometry()), primaryScreenGeometry());
}

// Without a compositor nothing is see-through: the window keeps only the
// body, its edge and the arrow, so that no black shows around them.
QRegion outlineRegion(const BackgroundView *view)
{
    const QRectF bounds = QRectF(view->rect());
    QPainterPath outline = view->outline(bounds);
    QPainterPathStroker edge;
    edge.setWidth(BackgroundView::kStrokeWidth);
    outline = outline.united(edge.createStroke(outline));
    return QRegion(Geometry::bottomLeftTransform(bounds.height()).map(outline.toFillPolygon()).toPolygon());
}

// Qt draws no window opacity on a native Wayland session and says so each time.
bool windowsFade()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
} // namespace

PanelController::PanelController(PanelControllerDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_promptWillBeginToken = center.addObserver(kKeychainWillWaitForPersonNotification,
                                                [this](const QString &) { releaseGrabForPrompt(); });
    m_promptDidEndToken = center.addObserver(kKeychainDidWaitForPersonNotification,
                                             [this](const QString &) { restoreGrabAfterPrompt(); });
}

PanelController::~PanelController()
{
    NotificationCenter::defaultCenter().removeObserver(m_promptWillBeginToken);
    NotificationCenter::defaultCenter().removeObserver(m_promptDidEndToken);
    stopAnimation();
    m_window.reset();
}

void PanelController::setHasActivePanel(bool hasActivePanel, const std::optional<StatusItemEvent> &click)
{
    if (hasActivePanel != m_hasActivePanel) {
        m_hasActivePanel = hasActivePanel;
        if (hasActivePanel)
            openPanel(click);
        else
            closePanel();
    }
    emit hasActivePanelChanged(m_hasActivePanel);
}

ZVPanel *PanelController::window()
{
    if (!m_window) {
        m_window = std::make_unique<ZVPanel>();
        m_backgroundView = m_window->backgroundView();
        connect(m_window.get(), &ZVPanel::didResize, this, &PanelController::windowDidResize);
        connect(m_window.get(), &ZVPanel::didResignKey, this, &PanelController::windowDidResignKey);
        connect(m_window.get(), &ZVPanel::willClose, this, &PanelController::windowWillClose);
        connect(m_window.get(), &ZVPanel::cancelOperation, this, &PanelController::cancelOperation);
        awakeFromNib();
    }
    return m_window.get();
}

void PanelController::awakeFromNib()
{
    // Level, transparency and clear background come with the window's kind
    // (a translucent popup); mouse moves reach the screens without a button held.
    m_window->setMouseTracking(true);
    m_childBounds = PanelGeometry::kChildBounds;
}

void PanelController::setActivitiesController(std::unique_ptr<ActivitiesController> controller)
{
    m_screens.setActivitiesController(std::move(controller));
}

ActivitiesController *PanelController::preparedActivitiesController()
{
    window(); // the screens' frame comes with it
    ActivitiesController *screen = m_screens.activities(nullptr, m_childBounds);
    screen->view();
    return screen;
}

void PanelController::setLoginController(std::unique_ptr<LoginController> controller)
{
    m_screens.setLoginController(std::move(controller));
}

QRectF PanelController::iconRect() const
{
    std::optional<QRectF> icon;
    if (m_delegate) {
        if (StatusItemView *view = m_delegate->statusItemViewForPanelController(const_cast<PanelController *>(this)))
            icon = view->globalRect();
    }
    if (icon && !icon->isEmpty())
        return *icon;
    // Unknown: an icon-sized place under a bar's thickness at the top of the primary screen.
    const QRectF screen = PanelGeometry::screenFrame(primaryScreenGeometry());
    const QRectF below = PanelGeometry::statusRect(std::nullopt, screen, StatusBar::systemStatusBar().thickness());
    return {below.x(), below.bottom(), below.width(), below.height()};
}

PanelGeometry::Placement PanelController::placement() const
{
    return PanelGeometry::place(iconRect(), PanelGeometry::desktopScreens());
}

QRectF PanelController::statusRectForWindow(ZVPanel *window) const
{
    Q_UNUSED(window);
    return placement().statusRect;
}

void PanelController::openPanel(const std::optional<StatusItemEvent> &click)
{
    // A close moments ago may still have its order-out pending: it is stale now.
    ++m_orderOutGeneration;
    stopAnimation();

    ZVPanel *panel = window();
    const QRect primary = primaryScreenGeometry();
    m_icon = iconRect();
    const QList<PanelGeometry::Screen> screens = PanelGeometry::desktopScreens();
    m_placement = PanelGeometry::place(m_icon, screens);
    const QRectF screen
        = PanelGeometry::screenAt(screens, {m_icon.x() + m_icon.width() / 2, m_icon.y() + m_icon.height() / 2}).frame;
    const QRectF statusRect = m_placement.statusRect;
    const QRectF panelRect = m_placement.frame;
    m_hasPlacement = true;
    if (m_backgroundView)
        m_backgroundView->setArrowEdge(m_placement.edge);

    // Asked at each opening: a compositor may have started or stopped since.
    m_cutToOutline = !Compositor::isRunning();
    if (!m_cutToOutline)
        panel->clearMask();
    if (m_backgroundView)
        m_backgroundView->setFillsOpaque(m_cutToOutline);
    const bool fades = windowsFade();
    if (fades)
        panel->setWindowOpacity(0);
    panel->setGeometry(Geometry::toQtScreen(statusRect, primary));
    panel->show();
    panel->raise();
    panel->activateWindow();

    const PanelGeometry::Opening opening
        = PanelGeometry::opening(click && click->isLeftMouseDown, click ? click->modifiers : Qt::NoModifier);
    if (opening.logsGeometry) {
        qCInfo(lcPanel).noquote() << QStringLiteral("Icon is at %1\n\tMenu is on screen %2\n\tWill be animated to %3")
                                         .arg(Geometry::toString(statusRect), Geometry::toString(screen),
                                              Geometry::toString(panelRect));
    }

    auto *group = new QParallelAnimationGroup(this);
    auto *frame = new QPropertyAnimation(panel, "geometry", group);
    frame->setDuration(opening.durationMs);
    frame->setStartValue(Geometry::toQtScreen(statusRect, primary));
    frame->setEndValue(Geometry::toQtScreen(panelRect, primary));
    if (fades) {
        auto *alpha = new QPropertyAnimation(panel, "windowOpacity", group);
        alpha->setDuration(opening.durationMs);
        alpha->setStartValue(0.0);
        alpha->setEndValue(1.0);
    }
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);

    addSubviews();
}

void PanelController::closePanel()
{
    stopAnimation();
    ZVPanel *panel = window();

    if (windowsFade()) {
        auto *alpha = new QPropertyAnimation(panel, "windowOpacity", this);
        alpha->setDuration(PanelGeometry::kFadeOutDurationMs);
        alpha->setEndValue(0.0);
        m_animation = alpha;
        alpha->start(QAbstractAnimation::DeleteWhenStopped);
    }

    const quint64 generation = ++m_orderOutGeneration;
    QTimer::singleShot(PanelGeometry::kOrderOutDelayMs, this, [this, generation, guard = QPointer<ZVPanel>(panel)] {
        if (guard && generation == m_orderOutGeneration)
            guard->hide();
    });
}

void PanelController::stopAnimation()
{
    if (m_animation)
        m_animation->stop(); // deletes it
}

void PanelController::windowDidResize()
{
    if (!m_window || !m_backgroundView)
        return;
    if (!m_hasPlacement) {
        m_icon = iconRect();
        m_placement = placement();
    }
    // The tip follows the icon's centre while the window grows, and keeps off
    // the corners of the finished body.
    m_backgroundView->setArrowEdge(m_placement.edge);
    m_backgroundView->setArrowX(PanelGeometry::arrowPosition(m_icon, m_placement.edge, windowFrame(m_window.get())));
    if (m_cutToOutline)
        m_window->setMask(outlineRegion(m_backgroundView));
}

void PanelController::windowDidResignKey()
{
    if (m_window && m_window->isVisible())
        setHasActivePanel(false);
}

void PanelController::windowWillClose()
{
    setHasActivePanel(false);
}

void PanelController::cancelOperation()
{
    setHasActivePanel(false);
}

void PanelController::releaseGrabForPrompt()
{
    // A popup grabs both while it is shown; the desktop's prompter cannot grab
    // the keyboard then, and what the person types would come to the panel.
    if (QWindow *handle = m_window ? m_window->windowHandle() : nullptr) {
        handle->setKeyboardGrabEnabled(false);
        handle->setMouseGrabEnabled(false);
    }
}

void PanelController::restoreGrabAfterPrompt()
{
    if (!m_window || !m_window->isVisible() || m_window->windowType() != Qt::Popup)
        return;
    if (QWindow *handle = m_window->windowHandle()) {
        handle->setKeyboardGrabEnabled(true);
        handle->setMouseGrabEnabled(true);
    }
}

void PanelController::didLoginSuccessfully()
{
    ActivitiesController *screen = m_screens.activities(m_backgroundView, m_childBounds);
    showScreen(screen->view());
    focusScreen(screen);
}

void PanelController::didLogoutSuccessfully()
{
    LoginController *screen = m_screens.login(m_backgroundView, m_childBounds);
    showScreen(screen->view());
    focusScreen(screen);
}

void PanelController::cleanSubviews()
{
    ScreenSwitcher::cleanSubviews(m_backgroundView);
}

void PanelController::addSubviews(QObject *sender)
{
    Q_UNUSED(sender);
    if (ZVClient::sharedInstance().isLoggedIn())
        didLoginSuccessfully();
    else
        didLogoutSuccessfully();
}

void PanelController::showScreen(QWidget *screen)
{
    if (!m_backgroundView || !screen)
        return;
    screen->setParent(m_backgroundView);
    // At the bottom-left corner, whatever the background view's size, moved
    // off the arrow's strip when the arrow is on the bottom or left edge.
    const QRectF clear = m_placement.childFrame;
    FrameLayout::setFrame(
        screen,
        {m_childBounds.x() + clear.x(), m_childBounds.y() + clear.y(), m_childBounds.width(), m_childBounds.height()});
    screen->show();
}

void PanelController::focusScreen(ZVController *controller)
{
    // The keyboard starts in the screen just shown (the e-mail field, the collection),
    // so that a person without a mouse can go on from the click that opened the panel.
    if (m_window && m_window->isVisible() && controller)
        controller->focusView();
}
