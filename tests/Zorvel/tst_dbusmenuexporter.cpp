// The tray menu as a tray host reads it over com.canonical.dbusmenu, on a
// session bus of the test's own with the host on a connection of its own: the
// layout and each entry's properties, Event("clicked") for each entry, and the
// signals that follow the menu's changes (an entry added, enabled, checked).
#include "Platform/DBusMenuExporter.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// The interface name for every call and signal connection the host makes here.
const QString kInterface = u"com.canonical.dbusmenu"_s;

// Looks up the named connection opened in initTestCase; the test calls from it, as a separate tray
// host would.
QDBusConnection host()
{
    return QDBusConnection(u"host"_s);
}

// The connection the exporter registers on, apart from the host's, so each call crosses the bus.
QDBusConnection program()
{
    return QDBusConnection(u"program"_s);
}

// The host's call, answered on this same thread: wait for it with the event loop running.
QDBusMessage call(const QString &method, const QVariantList &arguments)
{
    // Addressed to the program connection's unique name, at the menu's path.
    QDBusMessage message = QDBusMessage::createMethodCall(program().baseService(), kDBusMenuPath, kInterface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = host().asyncCall(message);
    // The loop gives up after 5 seconds; qWait runs events in between, which the program side
    // needs to answer on this thread.
    QDeadlineTimer deadline(5000);
    while (!pending.isFinished() && !deadline.hasExpired())
        QTest::qWait(5);
    return pending.reply();
}

// GetLayout answers with a revision and the layout, so the layout is the second argument; an error
// reply or any other shape gives a default item.
DBusMenuLayoutItem layoutOf(const QDBusMessage &reply)
{
    DBusMenuLayoutItem layout;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        reply.arguments().at(1).value<QDBusArgument>() >> layout;
    return layout;
}

// A host's view of the signals of the menu.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    QList<QDBusMessage> messages;
    QStringList names() const
    {
        QStringList list;
        for (const QDBusMessage &message : messages)
            list << message.member();
        return list;
    }
public slots:
    void received(const QDBusMessage &message) { messages.append(message); }
};

// The program's menu and a few entries of the kinds a tray menu holds.
struct Fixture
{
    // Members are built in order: the menu, its five entries, then the exporter over the filled
    // menu; destruction runs in reverse, so the exporter goes before the menu it reads.
    QMenu menu;
    // "&Open" and "Quit_now" exercise the label translation: a mnemonic and a literal underscore.
    QAction *open = menu.addAction(u"&Open"_s);
    QAction *reload = menu.addAction(u"Reload"_s);
    QAction *separator = menu.addSeparator();
    QAction *startAtLogin = menu.addAction(u"Start at login"_s);
    QAction *quit = menu.addAction(u"Quit_now"_s);
    DBusMenuExporter exporter {&menu};
    SignalLog log;

    // Reload's state and the checkmark are set before registering, and the log is connected last,
    // so the log sees only changes made afterwards.
    Fixture()
    {
        reload->setEnabled(false);
        startAtLogin->setCheckable(true);
        startAtLogin->setChecked(true);
        exporter.registerOn(program());
        for (const QString &name : {u"LayoutUpdated"_s, u"ItemsPropertiesUpdated"_s})
            host().connect(program().baseService(), kDBusMenuPath, kInterface, name, &log,
                           SLOT(received(QDBusMessage)));
    }
    // Unregistering frees the path on the shared program connection for the next fixture.
    ~Fixture() { exporter.unregister(); }

    // Parent 0 is the root, depth -1 takes every level, and an empty property list asks for all
    // properties.
    DBusMenuLayoutItem layout() { return layoutOf(call(u"GetLayout"_s, {0, -1, QStringList()})); }
};
} // namespace

class tst_DBusMenuExporter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layoutAsTheHostReadsIt();
    void clickedTriggersTheEntry_data();
    void clickedTriggersTheEntry();
    void unknownEntriesAreErrors();
    void eventGroup();
    void changesReachTheHost();
    void aboutToShowLetsTheProgramUpdateFirst();
};

// Both named connections are opened once for the run; host() and program() find them by name.
void tst_DBusMenuExporter::initTestCase()
{
    QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"host"_s).isConnected());
    QVERIFY(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"program"_s).isConnected());
}

void tst_DBusMenuExporter::layoutAsTheHostReadsIt()
{
    Fixture fixture;
    const DBusMenuLayoutItem root = fixture.layout();
    QCOMPARE(root.id, 0);
    QCOMPARE(root.properties.value(u"children-display"_s).toString(), u"submenu"_s);
    QCOMPARE(root.children.size(), 5);

    QStringList labels, types;
    for (const DBusMenuLayoutItem &item : root.children) {
        QVERIFY(item.id > 0);
        labels << item.properties.value(u"label"_s).toString();
        // An absent type counts as standard, matching an exporter that sends type only for the
        // separator.
        types << item.properties.value(u"type"_s, u"standard"_s).toString();
    }
    // Qt's "&" mnemonic is the protocol's "_"; a literal "_" is doubled.
    QCOMPARE(labels, (QStringList {u"_Open"_s, u"Reload"_s, QString(), u"Start at login"_s, u"Quit__now"_s}));
    QCOMPARE(types, (QStringList {u"standard"_s, u"standard"_s, u"separator"_s, u"standard"_s, u"standard"_s}));
    QCOMPARE(root.children.at(0).properties.value(u"enabled"_s).toBool(), true);
    QCOMPARE(root.children.at(1).properties.value(u"enabled"_s).toBool(), false);
    QCOMPARE(root.children.at(3).properties.value(u"toggle-type"_s).toString(), u"checkmark"_s);
    QCOMPARE(root.children.at(3).properties.value(u"toggle-state"_s).toInt(), 1);
    // A plain entry carries no toggle-type at all, not an empty one.
    QVERIFY(!root.children.at(0).properties.contains(u"toggle-type"_s));

    // Only the properties asked for, and the same answers one by one.
    const DBusMenuLayoutItem typesOnly = layoutOf(call(u"GetLayout"_s, {0, -1, QStringList {u"type"_s}}));
    QCOMPARE(typesOnly.children.at(2).properties, (QVariantMap {{u"type"_s, u"separator"_s}}));
    // A standard entry asked only for its type comes back empty, since standard is the default and
    // is not sent.
    QVERIFY(typesOnly.children.at(0).properties.isEmpty());
    const QDBusMessage property = call(u"GetProperty"_s, {root.children.at(4).id, u"label"_s});
    QCOMPARE(property.arguments().value(0).value<QDBusVariant>().variant().toString(), u"Quit__now"_s);
    const QDBusMessage group
        = call(u"GetGroupProperties"_s,
               {QVariant::fromValue(QList<int> {root.children.at(3).id}), QStringList {u"toggle-state"_s}});
    DBusMenuItemPropertiesList properties;
    // The group answer is a list of id-and-properties pairs in the first argument.
    group.arguments().value(0).value<QDBusArgument>() >> properties;
    QCOMPARE(properties.size(), 1);
    QCOMPARE(properties.at(0).properties, (QVariantMap {{u"toggle-state"_s, 1}}));

    // A depth of 0 is the entry alone.
    QVERIFY(layoutOf(call(u"GetLayout"_s, {0, 0, QStringList()})).children.isEmpty());
}

void tst_DBusMenuExporter::clickedTriggersTheEntry_data()
{
    // The entry is an index into the root's children; triggers says whether a click fires that
    // action.
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("triggers");
    QTest::newRow("Open") << 0 << true;
    QTest::newRow("disabled Reload: nothing") << 1 << false;
    QTest::newRow("separator: nothing") << 2 << false;
    QTest::newRow("checkable: toggles") << 3 << true;
    QTest::newRow("Quit") << 4 << true;
}

void tst_DBusMenuExporter::clickedTriggersTheEntry()
{
    QFETCH(int, entry);
    QFETCH(bool, triggers);
    Fixture fixture;
    const QList<QAction *> actions = fixture.menu.actions();
    QList<QSignalSpy *> spies;
    // A spy on every action, so the test also proves no other entry fires.
    for (QAction *action : actions)
        spies.append(new QSignalSpy(action, &QAction::triggered));
    const int id = fixture.layout().children.at(entry).id;

    // Event takes the id, the event name, a variant payload and a timestamp.
    const QDBusMessage reply = call(
        u"Event"_s, {id, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), uint(QDateTime::currentSecsSinceEpoch())});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // A short wait lets any queued triggering arrive before counting.
    QTest::qWait(20);
    for (int i = 0; i < actions.size(); ++i)
        QCOMPARE(spies.at(i)->count(), i == entry && triggers ? 1 : 0);
    // Triggering the checkable entry also flips it, from the fixture's checked to unchecked.
    if (entry == 3)
        QVERIFY(!fixture.startAtLogin->isChecked());
    qDeleteAll(spies);
}

void tst_DBusMenuExporter::unknownEntriesAreErrors()
{
    Fixture fixture;
    // The layout is read first, as a host would, before the calls with the unknown id 999.
    fixture.layout();
    QCOMPARE(call(u"Event"_s, {999, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u}).type(),
             QDBusMessage::ErrorMessage);
    QCOMPARE(call(u"GetLayout"_s, {999, -1, QStringList()}).type(), QDBusMessage::ErrorMessage);
    QCOMPARE(call(u"GetProperty"_s, {999, u"label"_s}).type(), QDBusMessage::ErrorMessage);
    QCOMPARE(call(u"AboutToShow"_s, {999}).type(), QDBusMessage::ErrorMessage);
    // The events a host sends around a shown menu need nothing, but are no errors.
    QCOMPARE(call(u"Event"_s, {0, u"opened"_s, QVariant::fromValue(QDBusVariant(0)), 0u}).type(),
             QDBusMessage::ReplyMessage);
}

void tst_DBusMenuExporter::eventGroup()
{
    Fixture fixture;
    QSignalSpy opened(fixture.open, &QAction::triggered);
    const int openId = fixture.layout().children.at(0).id;
    // One known and one unknown entry in a single call.
    const DBusMenuEventList events {{openId, u"clicked"_s, QDBusVariant(0), 0},
                                    {999, u"clicked"_s, QDBusVariant(0), 0}};
    const QDBusMessage reply = call(u"EventGroup"_s, {QVariant::fromValue(events)});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QList<int> idErrors;
    // The answer lists only the unknown id, and the known entry still fires, so one bad id does
    // not fail the group.
    reply.arguments().value(0).value<QDBusArgument>() >> idErrors;
    QCOMPARE(idErrors, QList<int> {999});
    QTRY_COMPARE(opened.count(), 1);
}

void tst_DBusMenuExporter::changesReachTheHost()
{
    Fixture fixture;
    const DBusMenuLayoutItem before = fixture.layout();
    // The revision a host holds before the change; LayoutUpdated must carry a larger one.
    const uint revision = call(u"GetLayout"_s, {0, -1, QStringList()}).arguments().value(0).toUInt();

    // A property: ItemsPropertiesUpdated with the entry's new value.
    fixture.reload->setEnabled(true);
    fixture.startAtLogin->setChecked(false);
    // The exact-list compare demands both property changes in a single ItemsPropertiesUpdated,
    // with no LayoutUpdated.
    QTRY_COMPARE(fixture.log.names(), QStringList {u"ItemsPropertiesUpdated"_s});
    DBusMenuItemPropertiesList updated;
    fixture.log.messages.at(0).arguments().at(0).value<QDBusArgument>() >> updated;
    // Keyed by id because the order of entries within the signal is not fixed by the test.
    QMap<int, QVariantMap> byId;
    for (const DBusMenuItemProperties &item : updated)
        byId.insert(item.id, item.properties);
    QCOMPARE(byId.size(), 2);
    QCOMPARE(byId.value(before.children.at(1).id).value(u"enabled"_s).toBool(), true);
    QCOMPARE(byId.value(before.children.at(3).id).value(u"toggle-state"_s).toInt(), 0);

    // An entry added: LayoutUpdated with a later revision; the new layout has it, the old ids stay.
    fixture.log.messages.clear();
    // Inserted before Quit, so About lands at index 4 and Quit moves to 5.
    fixture.menu.insertAction(fixture.quit, new QAction(u"About"_s, &fixture.menu));
    QTRY_COMPARE(fixture.log.names(), QStringList {u"LayoutUpdated"_s});
    QVERIFY(fixture.log.messages.at(0).arguments().at(0).toUInt() > revision);
    const DBusMenuLayoutItem after = fixture.layout();
    QCOMPARE(after.children.size(), 6);
    QCOMPARE(after.children.at(4).properties.value(u"label"_s).toString(), u"About"_s);
    // Open keeps its id and Quit keeps its id at the new index, so ids a host has cached stay
    // valid.
    QCOMPARE(after.children.at(0).id, before.children.at(0).id);
    QCOMPARE(after.children.at(5).id, before.children.at(4).id);
}

void tst_DBusMenuExporter::aboutToShowLetsTheProgramUpdateFirst()
{
    Fixture fixture;
    const int reloadId = fixture.layout().children.at(1).id;
    // Runs on the menu's aboutToShow as a program's last-moment update; tied to reload, so the
    // connection ends with that action.
    connect(&fixture.menu, &QMenu::aboutToShow, fixture.reload, [&] { fixture.reload->setEnabled(true); });
    const QDBusMessage reply = call(u"AboutToShow"_s, {0});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // False because only a property changed, not the entries themselves.
    QCOMPARE(reply.arguments().value(0).toBool(), false); // the same entries
    // The new property is sent before the answer, so the host draws the menu up to date.
    QTRY_COMPARE(fixture.log.names(), QStringList {u"ItemsPropertiesUpdated"_s});
    DBusMenuItemPropertiesList updated;
    fixture.log.messages.at(0).arguments().at(0).value<QDBusArgument>() >> updated;
    // Only reload is sent, not the whole menu.
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.at(0).id, reloadId);
    QCOMPARE(updated.at(0).properties.value(u"enabled"_s).toBool(), true);
}

// A session bus of the test's own, started before anything in Qt opens one.
int main(int argc, char *argv[])
{
    // With --print-address and --print-pid to one descriptor, the daemon writes the address line
    // then the pid line, which the two fgets read in that order.
    FILE *daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char address[512] = {}, pid[32] = {};
    if (!daemon || !fgets(address, sizeof address, daemon) || !fgets(pid, sizeof pid, daemon)) {
        fprintf(stderr, "cannot start a private dbus-daemon\n");
        return 1;
    }
    // The daemon forked away, so closing the pipe leaves it running until the kill below.
    pclose(daemon);
    // Set before QApplication so every session bus connection Qt opens reaches this daemon;
    // trimmed drops the newline fgets keeps.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    // Offscreen, so the test needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int status;
    {
        QApplication app(argc, argv);
        tst_DBusMenuExporter test;
        status = QTest::qExec(&test, argc, argv);
    }
    // The pid the daemon printed; the test's own status is returned whatever the kill does.
    kill(pid_t(QByteArray(pid).trimmed().toLongLong()), SIGTERM);
    return status;
}

#include "tst_dbusmenuexporter.moc"
