// The tray icon on desktops whose tray is a StatusNotifierWatcher on the session
// bus: our own item, because the host's click point is what places the panel.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

class DBusMenuExporter;
class QDBusServiceWatcher;
class QMenu;

inline const QString kStatusNotifierWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString kStatusNotifierItemPath = QStringLiteral("/StatusNotifierItem");

// One picture of IconPixmap: width, height and ARGB32 pixels in network byte order.
struct StatusNotifierIconPixmap
{
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using StatusNotifierIconPixmaps = QList<StatusNotifierIconPixmap>;

struct StatusNotifierToolTip
{
    QString iconName;
    StatusNotifierIconPixmaps iconPixmaps;
    QString title;
    QString description;
};

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierIconPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierIconPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip);

Q_DECLARE_METATYPE(StatusNotifierIconPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

class StatusNotifierItem final : public QObject
{
    Q_OBJECT
public:
    explicit StatusNotifierItem(QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // A watcher answers on the session bus now.
    static bool isWatcherAvailable();

    // Puts the item on the bus and registers it with the watcher, and again
    // whenever a watcher comes (back). False if the bus refused the object.
    bool registerItem();
    void unregisterItem();
    bool isRegistered() const { return m_registered; }
    // The bus name the watcher knows the item by (the connection's unique name).
    QString serviceName() const { return m_serviceName; }

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    void setToolTip(const QString &toolTip);
    QString toolTip() const { return m_toolTip; }
    StatusNotifierIconPixmaps iconPixmaps() const { return m_pixmaps; }
    // Offered to the host over com.canonical.dbusmenu (the Menu property), and
    // shown by ContextMenu(x, y) for hosts that draw no menu of their own. Not owned.
    void setMenu(QMenu *menu);
    QMenu *menu() const;

    // What the adaptor answers and is told.
    void activate(int x, int y);
    void secondaryActivate(int x, int y);
    void contextMenu(int x, int y);

signals:
    // The host's click, with the point it reports in its own pixels.
    void activated(QPoint point);
    void contextMenuRequested(QPoint point);
    void newIcon();
    void newToolTip();
    // Told to the watcher; the watcher took it when registeredWithWatcher follows.
    void registeredWithWatcher();

private:
    void registerWithWatcher();

    QString m_serviceName;
    QIcon m_icon;
    StatusNotifierIconPixmaps m_pixmaps;
    QString m_toolTip;
    DBusMenuExporter *m_menuExporter = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_registered = false;
};

// The org.kde.StatusNotifierItem interface of the item.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierIconPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ overlayIconName)
    Q_PROPERTY(StatusNotifierIconPixmaps OverlayIconPixmap READ overlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(StatusNotifierIconPixmaps AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString IconAccessibleDesc READ iconAccessibleDesc)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Empty, so that hosts draw our pictures, which carry the highlight.
    QString iconName() const { return {}; }
    StatusNotifierIconPixmaps iconPixmap() const { return m_item->iconPixmaps(); }
    QString overlayIconName() const { return {}; }
    StatusNotifierIconPixmaps overlayIconPixmap() const { return {}; }
    QString attentionIconName() const { return {}; }
    StatusNotifierIconPixmaps attentionIconPixmap() const { return {}; }
    StatusNotifierToolTip toolTip() const;
    // What a screen reader says of the icon (GNOME's host reads it with each new picture).
    QString iconAccessibleDesc() const;
    bool itemIsMenu() const { return false; }
    // Always there: hosts that read it (GNOME's) leave an item without one out of their bar.
    QDBusObjectPath menu() const;

public slots:
    void Activate(int x, int y) { m_item->activate(x, y); }
    void SecondaryActivate(int x, int y) { m_item->secondaryActivate(x, y); }
    void ContextMenu(int x, int y) { m_item->contextMenu(x, y); }
    void Scroll(int delta, const QString &orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};
