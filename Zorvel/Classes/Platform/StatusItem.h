// One icon in the system tray: shows the picture its view draws, reports left
// clicks with their modifiers and knows, as far as the tray tells, where it is.
// Where a StatusNotifierWatcher is on the session bus the icon is our own
// StatusNotifierItem, whose host reports the click point; elsewhere it is an
// XEmbed icon through QSystemTrayIcon, whose geometry the tray reports.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <optional>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

// One click on the icon, carried with the click to whoever acts on it.
struct StatusItemEvent
{
    bool isLeftMouseDown = true;
    // Held at the press.
    Qt::KeyboardModifiers modifiers;
    // The point the tray host reported, in Qt's global coordinates; trays
    // that only say "activated" give none.
    std::optional<QPoint> position;
};

class StatusItem final : public QObject
{
    Q_OBJECT
public:
    // How often the item looks for a tray while none is there.
    static constexpr int kTrayRetryIntervalMs = 2000;
    // How long a watcher that left may take to come back (a desktop restarting
    // its tray) before the icon moves to an XEmbed tray.
    static constexpr int kWatcherGoneGraceMs = 1500;
    // The square sizes the pictures are drawn in for trays that pick their own.
    static inline const QList<int> kIconSizes {16, 22, 24, 32, 48, 64};

    explicit StatusItem(double length, QObject *parent = nullptr);
    ~StatusItem() override;

    double length() const { return m_length; }

    // The picture at the tray's size, and optionally the same drawn at other
    // sizes for trays that pick their own.
    void setPixmap(const QPixmap &pixmap, const QIcon &sizes = {});
    QPixmap pixmap() const { return m_pixmap; }
    void setToolTip(const QString &toolTip);
    // The tray's menu: XEmbed trays show it on a right click, hosts on D-Bus
    // draw it themselves (or have it shown at their ContextMenu point). Not owned.
    void setMenu(QMenu *menu);

    // Shows the icon now if a tray exists, else as soon as one appears.
    void install();
    // Takes the icon out of the tray and stops waiting for one.
    void uninstall();
    bool isInstalled() const { return m_installed; }
    bool isWaitingForTray() const { return m_retryTimer.isActive(); }
    // The icon is in a tray right now.
    bool isVisible() const;

    // The icon's rectangle in Qt's global coordinates once the tray has placed
    // it; absent while it is unknown (the tray reports (0,0) until it has
    // placed the icon, and trays on D-Bus never report it).
    std::optional<QRect> trayGeometry() const;
    // Where the last click was, in Qt's global coordinates: the point the tray
    // host reported, or else where the cursor was.
    std::optional<QPoint> lastClickPosition() const { return m_lastClickPosition; }
    // The last click's point came from the tray host, which reports a point on the icon.
    bool isClickPositionFromHost() const { return m_clickFromHost; }
    // The StatusNotifierItem while the icon is one; null on an XEmbed tray.
    StatusNotifierItem *statusNotifierItem() const { return m_item; }

    // A host's point in the X server's pixels, in Qt's global coordinates
    // (they differ when Qt scales the screens).
    static QPoint fromNativePixels(QPoint point);

signals:
    // A left click (on the press).
    void clicked(const StatusItemEvent &event);

private:
    void showWhenTrayAvailable();
    bool showAsStatusNotifierItem();
    void showAsXEmbedIcon();
    void watcherRegistered();
    void watcherGone();
    QIcon icon() const;

    double m_length;
    QPixmap m_pixmap;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    QIcon m_sizes;
    QSystemTrayIcon *m_tray = nullptr;
    StatusNotifierItem *m_item = nullptr;
    QDBusServiceWatcher *m_watcherWatcher = nullptr;
    QTimer m_retryTimer;
    QTimer m_watcherGoneTimer;
    bool m_installed = false;
    std::optional<QPoint> m_lastClickPosition;
    bool m_clickFromHost = false;
};
