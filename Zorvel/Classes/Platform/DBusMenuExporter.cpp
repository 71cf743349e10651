/*
 * Publishes a QMenu tree on D-Bus in the form of the D-Bus menu protocol. The exporter gives
 * actions numeric ids as it walks menus to answer layout requests, with 0 standing for the root
 * menu. It watches every menu it walks through an event filter. Changes are gathered and sent on
 * the next event-loop turn as a single flush: either a new layout revision, or property updates
 * for single entries. DBusMenuAdaptor is the bus-facing side. It turns method calls into exporter
 * queries and answers unknown ids with InvalidArgs errors. The custom types are registered in the
 * constructor before anything is marshalled.
 */
#include "Platform/DBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

using namespace Qt::StringLiterals;

// D-Bus signatures cannot name a recursive type, so each child is wrapped in a variant that holds
// a nested (id, properties, children) structure. Marshalling a child recurses through this same
// operator.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The reverse of the above: each child variant carries a QDBusArgument that is read back
// recursively. The old children are cleared first, so a reused item keeps none.
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        DBusMenuLayoutItem childItem;
        child.variant().value<QDBusArgument>() >> childItem;
        item.children.append(childItem);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

// The field order must match the protocol's event structure exactly, both when writing and when
// reading.
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {
void registerTypes()
{
    // The lambda initialises a function-local static, so registration runs once per process,
    // however many exporters are made.
    static const bool once = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // QtDBus finds the types of a slot's or a relayed signal's arguments by
        // the names they were declared with.
        qRegisterMetaType<DBusMenuItemPropertiesList>("DBusMenuItemPropertiesList");
        qRegisterMetaType<DBusMenuItemKeysList>("DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("DBusMenuEventList");
        return true;
    }();
    Q_UNUSED(once);
}

// Qt marks a mnemonic with "&" (a literal one doubled), the menu protocol with "_".
QString dbusLabel(const QString &text)
{
    // "&&File" gives "&File", "&Open" gives "_Open", "a_b" gives "a__b", and a trailing lone "&"
    // is dropped, so "Save&" gives "Save".
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else if (i + 1 < text.size()) {
                label += u'_';
            }
        } else if (c == u'_') {
            label += u"__"_s;
        } else {
            label += c;
        }
    }
    return label;
}

// Properties a host keeps until told that they are gone.
const QStringList kOptionalProperties {u"type"_s, u"toggle-type"_s, u"toggle-state"_s, u"children-display"_s};

QVariantMap only(const QVariantMap &properties, const QStringList &names)
{
    // An empty list asks for every property. Named properties the entry lacks are skipped silently
    // rather than reported.
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names)
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    return kept;
}
} // namespace

DBusMenuExporter::DBusMenuExporter(QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
{
    registerTypes();
    // The adaptor is a child of the exporter and dies with it. registerOn exports only adaptors,
    // so the calls reach the bus through this object.
    new DBusMenuAdaptor(this);
    if (m_menu)
        watch(m_menu);
}

DBusMenuExporter::~DBusMenuExporter()
{
    unregister();
}

void DBusMenuExporter::setMenu(QMenu *menu)
{
    if (menu == m_menu)
        return;
    // The old menus lose the filter, but ids already given to actions stay valid.
    for (QMenu *watched : std::as_const(m_watched))
        watched->removeEventFilter(this);
    m_watched.clear();
    m_menu = menu;
    if (m_menu)
        watch(m_menu);
    m_layoutChanged = true;
    scheduleFlush();
}

bool DBusMenuExporter::registerOn(const QDBusConnection &bus)
{
    // Registering again first drops any earlier registration. m_registered records only success,
    // so unregister never removes a path this object did not take.
    unregister();
    m_bus = bus;
    m_registered = m_bus.registerObject(kDBusMenuPath, this, QDBusConnection::ExportAdaptors);
    return m_registered;
}

void DBusMenuExporter::unregister()
{
    if (m_registered)
        m_bus.unregisterObject(kDBusMenuPath);
    m_registered = false;
}

void DBusMenuExporter::watch(QMenu *menu)
{
    // Each menu is filtered once. The destroyed handler reports a change only while the menu is
    // still watched, so a menu dropped by setMenu stays silent.
    if (m_watched.contains(menu))
        return;
    m_watched.insert(menu);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, [this, menu] {
        if (m_watched.remove(menu)) {
            m_layoutChanged = true;
            scheduleFlush();
        }
    });
}

QMenu *DBusMenuExporter::menuOf(int id) const
{
    // Id 0 is the root menu. Any other id gives its action's submenu, or null for a plain action
    // or an unknown id.
    if (id == 0)
        return m_menu;
    const QAction *action = m_actions.value(id);
    return action ? action->menu() : nullptr;
}

int DBusMenuExporter::ensureId(QAction *action)
{
    // An action keeps its id for its whole life. Ids come from a counter that only rises, so a
    // later action gets a fresh id rather than a destroyed one's.
    auto found = m_ids.constFind(action);
    if (found != m_ids.constEnd())
        return *found;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // Once an action is destroyed, its id is no longer found, and the queries answer that id as
    // unknown.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

QVariantMap DBusMenuExporter::propertiesOf(QAction *action) const
{
    // Every entry carries visible and enabled; a separator carries only its type besides those.
    QVariantMap properties {{u"visible"_s, action->isVisible()}, {u"enabled"_s, action->isEnabled()}};
    if (action->isSeparator()) {
        properties.insert(u"type"_s, u"separator"_s);
        return properties;
    }
    properties.insert(u"label"_s, dbusLabel(action->text()));
    if (action->isCheckable()) {
        // A checkable action in an exclusive group shows as a radio item and any other checkable
        // one as a checkmark; the state is sent as 1 or 0.
        const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
        properties.insert(u"toggle-type"_s, radio ? u"radio"_s : u"checkmark"_s);
        properties.insert(u"toggle-state"_s, action->isChecked() ? 1 : 0);
    }
    if (action->menu())
        properties.insert(u"children-display"_s, u"submenu"_s);
    return properties;
}

DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, QMenu *menu, int depth, const QStringList &names)
{
    DBusMenuLayoutItem item;
    item.id = id;
    if (id == 0) {
        item.properties = only({{u"children-display"_s, u"submenu"_s}}, names);
    } else if (QAction *action = m_actions.value(id)) {
        item.properties = only(propertiesOf(action), names);
    }
    // Depth 0 stops the walk. A depth of -1 decrements to -2, -3 and so on and never reaches 0, so
    // it returns the whole tree, while depth 1 returns the children without theirs.
    if (!menu || depth == 0)
        return item;
    for (QAction *action : menu->actions()) {
        // Submenus are watched as the walk reaches them, so changes are noticed in every menu a
        // host has been shown.
        if (action->menu())
            watch(action->menu());
        // Ids are handed out here, so a host learns an entry's id only from a layout.
        item.children.append(layoutOf(ensureId(action), action->menu(), depth - 1, names));
    }
    return item;
}

std::optional<DBusMenuLayoutItem> DBusMenuExporter::layout(int parentId, int depth, const QStringList &names)
{
    // An unknown parent gives no answer, which the adaptor turns into an error.
    if (parentId != 0 && !m_actions.value(parentId))
        return std::nullopt;
    return layoutOf(parentId, menuOf(parentId), depth, names);
}

std::optional<QVariantMap> DBusMenuExporter::properties(int id, const QStringList &names) const
{
    if (id == 0)
        return only({{u"children-display"_s, u"submenu"_s}}, names);
    QAction *action = m_actions.value(id);
    if (!action)
        return std::nullopt;
    return only(propertiesOf(action), names);
}

bool DBusMenuExporter::handleEvent(int id, const QString &eventId)
{
    // Id 0 is accepted but does nothing, since the root has no action.
    QAction *action = id == 0 ? nullptr : m_actions.value(id).data();
    if (id != 0 && !action)
        return false;
    // After the answer: an action may end the program, and the host would
    // hear of a failed call.
    if (eventId == u"clicked" && action && action->isEnabled() && !action->isSeparator() && !action->menu())
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    // Events other than clicked, and clicks on disabled, separator or submenu entries, succeed
    // without any effect.
    return true;
}

std::optional<bool> DBusMenuExporter::aboutToShow(int id)
{
    QMenu *menu = menuOf(id);
    // An unknown id gives no answer, and a known action without a submenu answers false.
    if (id != 0 && !m_actions.value(id))
        return std::nullopt;
    if (!menu)
        return false;
    // The program sets its entries up as a QMenu's own popup would let it.
    const uint before = m_revision;
    // No popup happens here, so the signal is emitted directly. The flush then runs at once, so
    // any layout change made by the handlers raises the revision before the reply. Changes to
    // properties alone do not count toward the answer.
    emit menu->aboutToShow();
    flush();
    return m_revision != before;
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    // Adding or removing an action in a watched menu resends the whole layout. A changed action
    // resends only its own properties, and only when idOf gives it a positive id.
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
        m_layoutChanged = true;
        scheduleFlush();
        break;
    case QEvent::ActionChanged:
        if (const int id = idOf(static_cast<QActionEvent *>(event)->action()); id > 0) {
            m_changed.insert(id);
            scheduleFlush();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    // A single queued flush per event-loop turn merges a burst of changes, so ten added actions
    // produce one layout update.
    QTimer::singleShot(0, this, &DBusMenuExporter::flush);
}

void DBusMenuExporter::flush()
{
    m_flushScheduled = false;
    // A layout change replaces pending property updates, since the host fetches the new layout
    // with current properties.
    if (m_layoutChanged) {
        m_layoutChanged = false;
        m_changed.clear();
        // Parent 0 tells the host to fetch the whole tree again.
        emit layoutUpdated(++m_revision, 0);
        return;
    }
    if (m_changed.isEmpty())
        return;
    DBusMenuItemPropertiesList updated;
    DBusMenuItemKeysList removed;
    for (int id : std::as_const(m_changed)) {
        QAction *action = m_actions.value(id);
        // Actions destroyed since they were queued are skipped.
        if (!action)
            continue;
        const QVariantMap properties = propertiesOf(action);
        updated.append({id, properties});
        QStringList gone;
        // Optional properties the entry lacks now are listed as removed, so a host drops, for
        // example, the toggle state of an action that is no longer checkable. Every updated entry
        // gets such a record, even an empty one.
        for (const QString &name : kOptionalProperties)
            if (!properties.contains(name))
                gone.append(name);
        removed.append({id, gone});
    }
    m_changed.clear();
    if (!updated.isEmpty())
        emit itemsPropertiesUpdated(updated, removed);
}

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter *exporter)
    : QDBusAbstractAdaptor(exporter)
    , m_exporter(exporter)
{
    // The exporter's signal names differ from the bus member names, so the signals are connected
    // by hand instead of relayed.
    setAutoRelaySignals(false);
    connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    connect(exporter, &DBusMenuExporter::itemsPropertiesUpdated, this, &DBusMenuAdaptor::ItemsPropertiesUpdated);
}

QString DBusMenuAdaptor::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? u"rtl"_s : u"ltr"_s;
}

void DBusMenuAdaptor::unknownId(int id)
{
    // The error reply replaces the normal reply of the D-Bus call this method is handling.
    m_exporter->sendErrorReply(QDBusError::InvalidArgs, u"No menu entry %1"_s.arg(id));
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                DBusMenuLayoutItem &layout)
{
    // The revision is still returned after an error, but the error reply is what the caller
    // receives.
    const std::optional<DBusMenuLayoutItem> item = m_exporter->layout(parentId, recursionDepth, propertyNames);
    if (!item)
        unknownId(parentId);
    else
        layout = *item;
    return m_exporter->revision();
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    DBusMenuItemPropertiesList list;
    // Unknown ids are left out of the list instead of failing the group.
    for (int id : ids)
        if (const std::optional<QVariantMap> properties = m_exporter->properties(id, propertyNames))
            list.append({id, *properties});
    return list;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString &name)
{
    // Only the asked-for property is fetched. An entry that exists but lacks it gets its own
    // error, distinct from an unknown id.
    const std::optional<QVariantMap> properties = m_exporter->properties(id, {name});
    if (!properties) {
        unknownId(id);
        return {};
    }
    if (!properties->contains(name)) {
        m_exporter->sendErrorReply(QDBusError::InvalidArgs, u"No property %1 on menu entry %2"_s.arg(name).arg(id));
        return {};
    }
    return QDBusVariant(properties->value(name));
}

void DBusMenuAdaptor::Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
{
    Q_UNUSED(data);
    Q_UNUSED(timestamp);
    // The data and timestamp are accepted but not used.
    if (!m_exporter->handleEvent(id, eventId))
        unknownId(id);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList &events)
{
    QList<int> idErrors;
    // Failing ids are collected and returned instead of failing the whole call.
    for (const DBusMenuEvent &event : events)
        if (!m_exporter->handleEvent(event.id, event.eventId))
            idErrors.append(event.id);
    return idErrors;
}

bool DBusMenuAdaptor::AboutToShow(int id)
{
    const std::optional<bool> needUpdate = m_exporter->aboutToShow(id);
    if (!needUpdate)
        unknownId(id);
    return needUpdate.value_or(false);
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    QList<int> updatesNeeded;
    for (int id : ids) {
        // Each id is handled alone: unknown ids go to idErrors, and only ids whose layout revision
        // moved are reported as needing an update.
        const std::optional<bool> needUpdate = m_exporter->aboutToShow(id);
        if (!needUpdate)
            idErrors.append(id);
        else if (*needUpdate)
            updatesNeeded.append(id);
    }
    return updatesNeeded;
}
