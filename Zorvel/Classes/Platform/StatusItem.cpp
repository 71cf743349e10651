/*
 * Shows one tray icon, either as a StatusNotifierItem on the session bus or as an XEmbed icon
 * through QSystemTrayIcon, and moves it between the two as the bus's watcher comes and goes.
 * install() starts watching the watcher's bus name and funnels into showWhenTrayAvailable, which
 * prefers the bus item and falls back to XEmbed. A repeating retry timer polls while no tray
 * exists. A single-shot grace timer delays the move away from a watcher that left. Picture,
 * tooltip and menu are kept here so that whichever icon is built next gets them, and each click's
 * point is recorded with where it came from.
 */
#include "Platform/StatusItem.h"

#include "Platform/Log.h"
#include "Platform/StatusNotifierItem.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

StatusItem::StatusItem(double length, QObject *parent)
    : QObject(parent)
    , m_length(length)
{
    // Repeating, not single-shot: every tick tries again until showWhenTrayAvailable or
    // watcherRegistered stops it.
    m_retryTimer.setInterval(kTrayRetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &StatusItem::showWhenTrayAvailable);
    // Started when the watcher's name unregisters and stopped when it registers, so a watcher back
    // within the grace never reaches watcherGone.
    m_watcherGoneTimer.setSingleShot(true);
    m_watcherGoneTimer.setInterval(kWatcherGoneGraceMs);
    connect(&m_watcherGoneTimer, &QTimer::timeout, this, &StatusItem::watcherGone);
}

StatusItem::~StatusItem()
{
    // Deleting m_item here runs its destructor, which takes the object off the bus.
    uninstall();
}

void StatusItem::setPixmap(const QPixmap &pixmap, const QIcon &sizes)
{
    m_pixmap = pixmap;
    m_sizes = sizes;
    // With no icon yet, the first picture may be what was missing: showWhenTrayAvailable refuses
    // while m_pixmap is null.
    if (m_tray)
        m_tray->setIcon(icon());
    else if (m_item)
        m_item->setIcon(icon());
    else
        showWhenTrayAvailable();
}

QIcon StatusItem::icon() const
{
    // The multi-size icon wins when one was given; otherwise the single picture is wrapped.
    return m_sizes.isNull() ? QIcon(m_pixmap) : m_sizes;
}

void StatusItem::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    if (m_tray)
        m_tray->setToolTip(toolTip);
    if (m_item)
        m_item->setToolTip(toolTip);
}

void StatusItem::setMenu(QMenu *menu)
{
    m_menu = menu;
    if (m_tray)
        m_tray->setContextMenu(menu);
    if (m_item)
        m_item->setMenu(menu);
}

void StatusItem::install()
{
    // A second install() does nothing, so no second service watcher is made.
    if (m_installed)
        return;
    m_installed = true;
    // A tray on D-Bus may come after us, as an XEmbed tray may, and may go.
    if (QDBusConnection::sessionBus().isConnected()) {
        // Parented to this, and also deleted in uninstall() so that a later install() can make a
        // fresh one.
        m_watcherWatcher = new QDBusServiceWatcher(
            kStatusNotifierWatcherService, QDBusConnection::sessionBus(),
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_watcherWatcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusItem::watcherRegistered);
        // Unregistration only (re)starts the grace timer; QTimer::start() on a running timer
        // starts its interval over.
        connect(m_watcherWatcher, &QDBusServiceWatcher::serviceUnregistered, &m_watcherGoneTimer,
                qOverload<>(&QTimer::start));
    }
    // Even when a tray exists, showWhenTrayAvailable may show nothing until setPixmap supplies a
    // picture.
    if (!StatusNotifierItem::isWatcherAvailable() && !QSystemTrayIcon::isSystemTrayAvailable()) {
        // Desktops start their tray after the programs of the session: wait for it.
        qCInfo(lcTray) << "No system tray is available yet; the icon is shown when one appears";
        m_retryTimer.start();
        return;
    }
    showWhenTrayAvailable();
}

void StatusItem::uninstall()
{
    // Cleared first so that showWhenTrayAvailable, watcherRegistered and watcherGone return early
    // from now on. A second call finds every pointer null and only stops the timers again.
    m_installed = false;
    m_retryTimer.stop();
    m_watcherGoneTimer.stop();
    delete m_watcherWatcher;
    m_watcherWatcher = nullptr;
    delete m_item;
    m_item = nullptr;
    if (m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
}

bool StatusItem::isVisible() const
{
    // For the bus item this means registered on the bus, not that a host has drawn it.
    return (m_tray && m_tray->isVisible()) || (m_item && m_item->isRegistered());
}

// Entry point for install(), setPixmap and each retry tick; it does nothing while uninstalled,
// while an icon already exists, or before the first picture.
void StatusItem::showWhenTrayAvailable()
{
    // A tray shows nothing for an item without a picture: wait for the first one.
    if (!m_installed || m_tray || m_item || m_pixmap.isNull())
        return;
    // The bus item comes first because its host reports the click point.
    if (showAsStatusNotifierItem()) {
        m_retryTimer.stop();
        return;
    }
    // No tray of either kind: the retry timer, if running, keeps trying.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_retryTimer.stop();
    showAsXEmbedIcon();
}

void StatusItem::watcherRegistered()
{
    // Stopped before the guards, so a watcher that returns never triggers the move even when
    // nothing else happens here.
    m_watcherGoneTimer.stop();
    // An existing bus item re-registers by itself through its own service watcher.
    if (!m_installed || m_item || m_pixmap.isNull())
        return;
    // A desktop whose tray on D-Bus starts after us (its XEmbed tray, if any,
    // may have taken the icon meanwhile): the icon moves over.
    if (!showAsStatusNotifierItem()) {
        // The bus refused the item: the XEmbed path is tried instead, unless an XEmbed icon is
        // already shown.
        showWhenTrayAvailable();
        return;
    }
    m_retryTimer.stop();
    // Only now, with the bus item registered, is the XEmbed icon dropped, so the icon is never
    // absent in between.
    if (m_tray) {
        qCInfo(lcTray) << "A tray host appeared on D-Bus: the icon leaves the XEmbed tray for it";
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
}

void StatusItem::watcherGone()
{
    // The watcher may have returned just as the grace timer fired.
    if (!m_installed || !m_item || StatusNotifierItem::isWatcherAvailable())
        return;
    qCInfo(lcTray) << "The tray host on D-Bus went away: the icon goes to an XEmbed tray, now or when one appears";
    delete m_item;
    m_item = nullptr;
    // The old point came from the departed host and no longer describes this icon.
    m_lastClickPosition.reset();
    m_clickFromHost = false;
    showWhenTrayAvailable();
    // No XEmbed tray yet: poll for one, or for the watcher's return.
    if (!m_tray)
        m_retryTimer.start();
}

void StatusItem::showAsXEmbedIcon()
{
    // A point left from a bus host would be mistaken for one on this icon.
    m_lastClickPosition.reset();
    m_clickFromHost = false;
    m_tray = new QSystemTrayIcon(icon(), this);
    m_tray->setToolTip(m_toolTip);
    if (m_menu)
        m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only Trigger (a plain left click) is reported; the context menu is shown by
        // QSystemTrayIcon itself.
        if (reason != QSystemTrayIcon::Trigger)
            return;
        // The cursor stands in for the unknown click point, but the event carries no position, so
        // receivers can tell the two apart.
        m_lastClickPosition = QCursor::pos();
        m_clickFromHost = false;
        emit clicked({true, QGuiApplication::queryKeyboardModifiers(), std::nullopt});
    });
    m_tray->show();
}

std::optional<QRect> StatusItem::trayGeometry() const
{
    if (!m_tray || !m_tray->isVisible())
        return std::nullopt;
    const QRect geometry = m_tray->geometry();
    // An empty rectangle, or one at (0,0), is what the tray reports before it has placed the icon.
    if (geometry.isEmpty() || geometry.topLeft() == QPoint(0, 0))
        return std::nullopt;
    return geometry;
}

bool StatusItem::showAsStatusNotifierItem()
{
    if (!StatusNotifierItem::isWatcherAvailable())
        return false;
    // Parented to this, and deleted again at once if registration fails, so m_item is only ever a
    // registered item.
    auto *item = new StatusNotifierItem(this);
    item->setIcon(icon());
    item->setToolTip(m_toolTip);
    item->setMenu(m_menu);
    if (!item->registerItem()) {
        delete item;
        return false;
    }
    m_item = item;
    connect(item, &StatusNotifierItem::activated, this, [this](QPoint point) {
        m_lastClickPosition = fromNativePixels(point);
        m_clickFromHost = true;
        emit clicked({true, QGuiApplication::queryKeyboardModifiers(), m_lastClickPosition});
    });
    connect(item, &StatusNotifierItem::contextMenuRequested, this, [this](QPoint point) {
        // A point on the icon as well, for an "Open" from this menu.
        m_lastClickPosition = fromNativePixels(point);
        m_clickFromHost = true;
        // m_menu is a QPointer, so a menu deleted elsewhere reads as null here.
        if (m_menu)
            m_menu->popup(*m_lastClickPosition);
    });
    qCInfo(lcTray) << "The tray icon is a StatusNotifierItem:" << item->serviceName();
    return true;
}

QPoint StatusItem::fromNativePixels(QPoint point)
{
    // Qt keeps each screen's origin where the X server has it and divides the
    // rest of its pixels by the screen's scale. A Wayland compositor already
    // speaks in the same logical pixels as Qt.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return point;
    // Example: a screen at logical (1920,0), sized 1280x720 with ratio 1.5, covers native (1920,0)
    // to 1920x1080. The point (2880,540) lies in it and maps to (1920,0) + (960,540)/1.5 =
    // (2560,360).
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(logical.topLeft(), logical.size() * ratio);
        if (native.contains(point))
            return logical.topLeft() + (point - logical.topLeft()) / ratio;
    }
    // A point outside every screen is returned unchanged.
    return point;
}
