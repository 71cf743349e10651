// Which platform the program picks for the session it finds: Xwayland in a
// Wayland session that has it, also when the session asks every Qt program for
// Wayland; native Wayland without Xwayland; and whatever the person chose for
// this program (-platform, or QT_QPA_PLATFORM naming another platform) or Qt
// picks anywhere else.
#include "Platform/SessionPlatform.h"

#include <QTest>

using namespace SessionPlatform;

// Registers Choice with Qt's type system so that QTest can keep it in a data column and QFETCH can
// read it back in choice().
Q_DECLARE_METATYPE(Choice)

class tst_SessionPlatform : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void platformArgument();
};

// Each row gives the inputs in the order that choice() hands them to choose(): whether a -platform
// argument was given, the platform variable's value, the session type, and whether a Wayland and
// an X display are present. Xwayland is picked only where both displays exist and nothing but a
// Wayland-naming variable was chosen.
void tst_SessionPlatform::choice_data()
{
    QTest::addColumn<bool>("platformArgument");
    QTest::addColumn<QString>("platformVariable");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<bool>("waylandDisplay");
    QTest::addColumn<bool>("xDisplay");
    QTest::addColumn<Choice>("expected");

    const QString wayland = QStringLiteral("wayland");
    QTest::newRow("Wayland with Xwayland") << false << QString() << wayland << true << true << Choice::Xwayland;
    // An empty session type with a Wayland display still counts as a Wayland session.
    QTest::newRow("a compositor's display without the session type")
        << false << QString() << QString() << true << true << Choice::Xwayland;
    QTest::newRow("Wayland without Xwayland")
        << false << QString() << wayland << true << false << Choice::NativeWayland;
    // Variable values that name Wayland, alone or first in a list, are taken as session-wide, so
    // Xwayland still wins while an X display exists.
    QTest::newRow("session-wide QT_QPA_PLATFORM=wayland: Xwayland all the same")
        << false << wayland << wayland << true << true << Choice::Xwayland;
    QTest::newRow("session-wide QT_QPA_PLATFORM=wayland-egl")
        << false << QStringLiteral("wayland-egl") << wayland << true << true << Choice::Xwayland;
    QTest::newRow("session-wide QT_QPA_PLATFORM=wayland;xcb")
        << false << QStringLiteral("wayland;xcb") << wayland << true << true << Choice::Xwayland;
    QTest::newRow("QT_QPA_PLATFORM=wayland without Xwayland")
        << false << wayland << wayland << true << false << Choice::NativeWayland;
    // A -platform argument outranks everything, even with both displays present.
    QTest::newRow("-platform wayland: the person's own choice")
        << true << wayland << wayland << true << true << Choice::AsChosen;
    QTest::newRow("-platform without the variable") << true << QString() << wayland << true << true << Choice::AsChosen;
    QTest::newRow("QT_QPA_PLATFORM=xcb") << false << QStringLiteral("xcb") << wayland << true << true
                                         << Choice::AsChosen;
    QTest::newRow("QT_QPA_PLATFORM=offscreen")
        << false << QStringLiteral("offscreen") << wayland << true << true << Choice::AsChosen;
    QTest::newRow("X11 session") << false << QString() << QStringLiteral("x11") << false << true << Choice::AsChosen;
    QTest::newRow("no desktop at all") << false << QString() << QString() << false << false << Choice::AsChosen;
}

void tst_SessionPlatform::choice()
{
    QFETCH(bool, platformArgument);
    QFETCH(QString, platformVariable);
    QFETCH(QString, sessionType);
    QFETCH(bool, waylandDisplay);
    QFETCH(bool, xDisplay);
    QFETCH(Choice, expected);
    // The braces fill the input in the columns' order, so a new field needs a column in the same
    // place.
    QCOMPARE(choose({platformArgument, platformVariable, sessionType, waylandDisplay, xDisplay}), expected);
}

void tst_SessionPlatform::platformArgument()
{
    // Writable char arrays, because current() takes an argv of char pointers. "-style wayland"
    // checks that only the option's name counts, not the word after it.
    char program[] = "zorvel", dash[] = "-platform", dashes[] = "--platform", name[] = "wayland", other[] = "-style";
    char *withOne[] = {program, dash, name};
    char *withTwo[] = {program, dashes, name};
    char *without[] = {program, other, name};
    QVERIFY(current(3, withOne).platformArgument);
    QVERIFY(current(3, withTwo).platformArgument);
    QVERIFY(!current(3, without).platformArgument);
    // The program's own name is no argument.
    char *named[] = {dash};
    // With a count of 1 only the program's name is there; it is skipped even when it reads
    // "-platform".
    QVERIFY(!current(1, named).platformArgument);
}

QTEST_APPLESS_MAIN(tst_SessionPlatform)
#include "tst_sessionplatform.moc"
