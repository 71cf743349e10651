/*
 * Publishes the tray icon as an org.kde.StatusNotifierItem object on the session bus, under the
 * connection's unique name, with its menu exported through DBusMenuExporter. The adaptor answers
 * the host: it reads properties from the item and forwards Activate, SecondaryActivate and
 * ContextMenu to it as Qt signals. registerItem() puts the object and menu on the bus, then asks
 * the watcher to take the item, and asks again each time the watcher's name registers. setIcon
 * turns the icon into pictures at each size of StatusItem::kIconSizes, and NewIcon and NewToolTip
 * tell the host to read them again. The struct operators give D-Bus the layouts of IconPixmap and
 * ToolTip.
 */
#include "Platform/StatusNotifierItem.h"

#include "Platform/DBusMenuExporter.h"
#include "Platform/Log.h"
#include "Platform/StatusItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QtEndian>

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierIconPixmap &pixmap)
{
    // Written as a struct of int, int and byte array, the (iiay) each IconPixmap entry has; the
    // order of the fields matters.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierIconPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip)
{
    // The ToolTip property's (sa(iiay)ss): icon name, pictures, title and description, in that
    // order.
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

namespace {
void registerTypes()
{
    // The static local runs the lambda only on the first call; the constructor calls this before
    // any property holding these types can be read.
    static const bool once = [] {
        qDBusRegisterMetaType<StatusNotifierIconPixmap>();
        qDBusRegisterMetaType<StatusNotifierIconPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    Q_UNUSED(once);
}

StatusNotifierIconPixmap toIconPixmap(const QImage &picture)
{
    // In ARGB32 each pixel is a quint32 0xAARRGGBB in host order; qToBigEndian turns it into the
    // bytes A, R, G, B. For example, 0x80FF0000 becomes 80 FF 00 00.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierIconPixmap pixmap {image.width(), image.height(), {}};
    // Width times height times 4 bytes, computed in qsizetype: a 22x22 picture takes 1936 bytes.
    // Reading x up to width() on each scan line skips any padding at the end of the line.
    pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
    auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            *out++ = qToBigEndian(line[x]);
    }
    return pixmap;
}
} // namespace

StatusNotifierItem::StatusNotifierItem(QObject *parent)
    : QObject(parent)
{
    registerTypes();
    // Parented to the item; registerObject with ExportAdaptors exports it at
    // kStatusNotifierItemPath.
    new StatusNotifierItemAdaptor(this);
    // Starts with no menu; setMenu hands it one.
    m_menuExporter = new DBusMenuExporter(nullptr, this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    unregisterItem();
}

bool StatusNotifierItem::isWatcherAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // A blocking call to the bus daemon, made each time this is asked.
    return bus.isConnected() && bus.interface()->isServiceRegistered(kStatusNotifierWatcherService).value();
}

bool StatusNotifierItem::registerItem()
{
    // A second call keeps the current registration and reports success.
    if (m_registered)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerObject(kStatusNotifierItemPath, this, QDBusConnection::ExportAdaptors)
        || !m_menuExporter->registerOn(bus)) {
        qCWarning(lcTray) << "Cannot put the tray icon on the session bus:" << bus.lastError().message();
        // Takes the path back in case registerObject succeeded and only the menu export failed.
        bus.unregisterObject(kStatusNotifierItemPath);
        return false;
    }
    // Known by the connection's own name, not a well-known one: GNOME's host
    // watches a well-known name of its own accord, forgets the item's Id and
    // Menu when that watch first reports, and drops the item from its bar.
    m_serviceName = bus.baseService();
    m_registered = true;
    // A tray that restarts (or comes after us) knows nothing of the item: tell it again.
    m_watcher
        = new QDBusServiceWatcher(kStatusNotifierWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    // Watching only registration: each time the watcher's name appears, the item is announced to
    // it again.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::unregisterItem()
{
    if (!m_registered)
        return;
    // Cleared first, so a second call or the destructor returns at once.
    m_registered = false;
    delete m_watcher;
    m_watcher = nullptr;
    m_menuExporter->unregister();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kStatusNotifierItemPath);
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kStatusNotifierWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                         kStatusNotifierWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    // Only the bus name is passed; the watcher then finds the item at the standard path
    // /StatusNotifierItem, which is kStatusNotifierItemPath.
    call << m_serviceName;
    // Asynchronous, so a slow watcher does not block the program. Each watcher of the reply
    // deletes itself once the reply arrives.
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        if (reply->isError()) {
            qCWarning(lcTray) << "The tray did not take the icon:" << reply->error().message();
            return;
        }
        emit registeredWithWatcher();
    });
}

void StatusNotifierItem::setIcon(const QIcon &icon)
{
    m_icon = icon;
    // Rebuilt from scratch; a size the icon cannot draw is left out, and a null icon leaves the
    // list empty.
    m_pixmaps.clear();
    // The device pixel ratio of 1.0 makes each picture exactly size by size pixels.
    for (int size : StatusItem::kIconSizes) {
        // The picture at the size's own pixels, not one scaled up from a smaller one.
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        if (!image.isNull())
            m_pixmaps.append(toIconPixmap(image));
    }
    // The adaptor relays this as NewIcon, and the host then reads IconPixmap again.
    emit newIcon();
}

void StatusNotifierItem::setToolTip(const QString &toolTip)
{
    // An unchanged tooltip sends no signals, so the host is not asked to reload the picture for
    // nothing.
    if (toolTip == m_toolTip)
        return;
    m_toolTip = toolTip;
    emit newToolTip();
    // GNOME's host reads the accessible description again only with a new picture.
    emit newIcon();
}

void StatusNotifierItem::setMenu(QMenu *menu)
{
    m_menuExporter->setMenu(menu);
}

QMenu *StatusNotifierItem::menu() const
{
    return m_menuExporter->menu();
}

void StatusNotifierItem::activate(int x, int y)
{
    // x and y are in the host's pixels; StatusItem converts them.
    emit activated(QPoint(x, y));
}

void StatusNotifierItem::secondaryActivate(int x, int y)
{
    // A middle click: a person who clicks the icon wants the panel either way.
    emit activated(QPoint(x, y));
}

void StatusNotifierItem::contextMenu(int x, int y)
{
    emit contextMenuRequested(QPoint(x, y));
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{
    // The item's signals become the D-Bus signals of the interface.
    connect(item, &StatusNotifierItem::newIcon, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::newToolTip, this, &StatusNotifierItemAdaptor::NewToolTip);
}

QString StatusNotifierItemAdaptor::id() const
{
    // Id and Title are both the application's name.
    return QCoreApplication::applicationName();
}

QString StatusNotifierItemAdaptor::title() const
{
    return QCoreApplication::applicationName();
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    return QDBusObjectPath(kDBusMenuPath);
}

QString StatusNotifierItemAdaptor::iconAccessibleDesc() const
{
    const QString name = QCoreApplication::applicationName();
    const QString toolTip = m_item->toolTip();
    // An empty tooltip, or one equal to the name, gives the name alone; otherwise the result is
    // the name, a comma and a space, then the tooltip.
    return toolTip.isEmpty() || toolTip == name ? name : name + QStringLiteral(", ") + toolTip;
}

StatusNotifierToolTip StatusNotifierItemAdaptor::toolTip() const
{
    // Only the title is filled; the icon name, pictures and description stay empty.
    return {QString(), {}, m_item->toolTip(), QString()};
}

void StatusNotifierItemAdaptor::Scroll(int delta, const QString &orientation)
{
    // Nothing in the program scrolls; the call is answered so that hosts see no error.
    Q_UNUSED(delta);
    Q_UNUSED(orientation);
}
