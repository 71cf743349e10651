// A QMenu offered to tray hosts over com.canonical.dbusmenu: the host draws the
// entries in the desktop's own style and sends back the one a person chose.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

class QAction;

inline const QString kDBusMenuPath = QStringLiteral("/MenuBar");

// One entry with the entries below it: (ia{sv}av), the children as variants.
struct DBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};
// (ia{sv}) and (ias): an entry's properties, and the names of those it no longer has.
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
// (isvu): one event of EventGroup.
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

Q_DECLARE_METATYPE(DBusMenuLayoutItem)
Q_DECLARE_METATYPE(DBusMenuItemProperties)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

// QtDBus gives the call's context to the object the adaptor belongs to.
class DBusMenuExporter final : public QObject, protected QDBusContext
{
    Q_OBJECT
    friend class DBusMenuAdaptor;

public:
    // The menu is not owned; without one the host gets an empty menu.
    explicit DBusMenuExporter(QMenu *menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Puts the menu at kDBusMenuPath on the bus; false if the bus refused it.
    bool registerOn(const QDBusConnection &bus);
    void unregister();

    QMenu *menu() const { return m_menu; }
    // Another menu (or none): the host reads the layout anew.
    void setMenu(QMenu *menu);
    // Grows with each change of the entries' list (not of their properties).
    uint revision() const { return m_revision; }

    // What the adaptor answers. Unknown ids give nothing (an empty optional
    // answer is an error to the host).
    std::optional<DBusMenuLayoutItem> layout(int parentId, int depth, const QStringList &names);
    std::optional<QVariantMap> properties(int id, const QStringList &names) const;
    // Acts on "clicked" (the action is triggered once the call has been
    // answered); other events ("opened", "closed", "hovered") need nothing.
    // False for an unknown id.
    bool handleEvent(int id, const QString &eventId);
    // The menu of the entry is about to be shown: lets the program bring it up
    // to date first. True when its entries changed meanwhile.
    std::optional<bool> aboutToShow(int id);

    // Stable while the action lives in the menu; 0 is the menu itself.
    int idOf(const QAction *action) const { return m_ids.value(action, -1); }

signals:
    void layoutUpdated(uint revision, int parent);
    void itemsPropertiesUpdated(const DBusMenuItemPropertiesList &updated, const DBusMenuItemKeysList &removed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *menuOf(int id) const;
    int ensureId(QAction *action);
    QVariantMap propertiesOf(QAction *action) const;
    DBusMenuLayoutItem layoutOf(int id, QMenu *menu, int depth, const QStringList &names);
    void watch(QMenu *menu);
    // Tells the host what changed, once per turn of the event loop.
    void scheduleFlush();
    void flush();

    QPointer<QMenu> m_menu;
    QSet<QMenu *> m_watched;
    QHash<const QAction *, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_layoutChanged = false;
    QSet<int> m_changed;
    bool m_flushScheduled = false;
    QDBusConnection m_bus {QString()};
    bool m_registered = false;
};

// The com.canonical.dbusmenu interface of the exporter.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(DBusMenuExporter *exporter);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenuLayoutItem &layout);
    DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const DBusMenuEventList &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList &updatedProps,
                                const DBusMenuItemKeysList &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    void unknownId(int id);

    DBusMenuExporter *m_exporter;
};
