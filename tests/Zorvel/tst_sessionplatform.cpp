// Which platform the program picks for the session it finds: Xwayland in a
// Wayland session that has it, native Wayland without, and whatever the person
// chose or Qt picks anywhere else.
#include "Platform/SessionPlatform.h"

#include <QTest>

using namespace SessionPlatform;

Q_DECLARE_METATYPE(Choice)

class tst_SessionPlatform : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
};

void tst_SessionPlatform::choice_data()
{
    QTest::addColumn<bool>("platformChosen");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<bool>("waylandDisplay");
    QTest::addColumn<bool>("xDisplay");
    QTest::addColumn<Choice>("expected");

    QTest::newRow("Wayland with Xwayland") << false << QStringLiteral("wayland") << true << true << Choice::Xwayland;
    QTest::newRow("a compositor's display without the session type")
        << false << QString() << true << true << Choice::Xwayland;
    QTest::newRow("Wayland without Xwayland")
        << false << QStringLiteral("wayland") << true << false << Choice::NativeWayland;
    QTest::newRow("platform chosen by the person")
        << true << QStringLiteral("wayland") << true << true << Choice::AsChosen;
    QTest::newRow("X11 session") << false << QStringLiteral("x11") << false << true << Choice::AsChosen;
    QTest::newRow("no desktop at all") << false << QString() << false << false << Choice::AsChosen;
}

void tst_SessionPlatform::choice()
{
    QFETCH(bool, platformChosen);
    QFETCH(QString, sessionType);
    QFETCH(bool, waylandDisplay);
    QFETCH(bool, xDisplay);
    QFETCH(Choice, expected);
    QCOMPARE(choose({platformChosen, sessionType, waylandDisplay, xDisplay}), expected);
}

QTEST_APPLESS_MAIN(tst_SessionPlatform)
#include "tst_sessionplatform.moc"
