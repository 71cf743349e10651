// The start-at-login choice: the autostart entry written and removed, an entry
// switched off by the person or GNOME, a folder that cannot take it, the Exec
// value's quoting, and the tray menu's checkable action over all of it.
#include "Platform/Autostart.h"
#include "TestEnvironment.h"
#include "UI/Controllers/MenubarController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kPlainEntry = "[Desktop Entry]\nType=Application\nName=Zorvel\nExec=Zorvel\n";
} // namespace

class tst_Autostart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void entryWrittenAndRemoved_data();
    void entryWrittenAndRemoved();
    void folderThatCannotTakeTheEntry();
    void execValue_data();
    void execValue();
    void programOnTheSearchPathIsNamedBare();
    void trayMenuAction();

private:
    std::unique_ptr<TestEnvironment> m_environment;
};

void tst_Autostart::initTestCase()
{
    // The failures below are expected; their log lines are noise here.
    QLoggingCategory::setFilterRules(u"zorvel.warning=false"_s);
}

void tst_Autostart::init()
{
    m_environment = std::make_unique<TestEnvironment>();
    QVERIFY(m_environment->isValid());
    QCOMPARE(Autostart::entryPath(), m_environment->configHome() + "/autostart/org.zorvel.Zorvel.desktop"_L1);
}

void tst_Autostart::cleanup()
{
    m_environment.reset();
}

void tst_Autostart::entryWrittenAndRemoved_data()
{
    QTest::addColumn<QByteArray>("before"); // the entry's content; empty: no entry
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("entryAfter");

    QTest::newRow("no entry, switched on") << QByteArray() << false << true << true;
    QTest::newRow("no entry, switched off") << QByteArray() << false << false << false;
    QTest::newRow("entry, switched on again") << kPlainEntry << true << true << true;
    QTest::newRow("entry, switched off") << kPlainEntry << true << false << false;
    QTest::newRow("hidden by the person, switched on") << kPlainEntry + "Hidden=true\n" << false << true << true;
    QTest::newRow("off for GNOME, switched on") << kPlainEntry + "X-GNOME-Autostart-enabled=false\n"
                                                << false << true << true;
    QTest::newRow("Hidden in another group counts for nothing") << kPlainEntry + "[Desktop Action x]\nHidden=true\n"
                                                                << true << false << false;
}

void tst_Autostart::entryWrittenAndRemoved()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, enabledBefore);
    QFETCH(bool, enable);
    QFETCH(bool, entryAfter);

    const QString path = Autostart::entryPath();
    if (!before.isEmpty())
        writeFile(path, before);
    QCOMPARE(Autostart::isEnabled(), enabledBefore);

    QVERIFY(Autostart::setEnabled(enable, u"/opt/zorvel/bin/Zorvel"_s));
    QCOMPARE(QFile::exists(path), entryAfter);
    QCOMPARE(Autostart::isEnabled(), entryAfter);
    if (!entryAfter)
        return;

    const QByteArray entry = readFile(path);
    for (const char *line : {"Type=Application\n", "Exec=/opt/zorvel/bin/Zorvel\n", "X-GNOME-Autostart-enabled=true\n",
                             "X-KDE-autostart-after=panel\n"})
        QVERIFY2(entry.contains(line), line);
    QVERIFY(entry.contains("\nX-GNOME-Autostart-Delay="));
    QVERIFY(!entry.contains("Hidden"));
    // What the desktops read must be a valid entry.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (!validator.isEmpty()) {
        QProcess process;
        process.start(validator, {path});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.readAll() + process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
    }
}

void tst_Autostart::folderThatCannotTakeTheEntry()
{
    // A file where the folder should be.
    writeFile(m_environment->configHome() + "/autostart"_L1, "not a folder");
    QVERIFY(!Autostart::setEnabled(true, u"/usr/bin/Zorvel"_s));
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(Autostart::setEnabled(false, u"/usr/bin/Zorvel"_s)); // nothing there to remove

    // A path with a line break would smuggle lines into the entry.
    QFile::remove(m_environment->configHome() + "/autostart"_L1);
    QVERIFY(!Autostart::setEnabled(true, u"/tmp/x\nHidden=true/Zorvel"_s));
    QVERIFY(!QFile::exists(Autostart::entryPath()));
}

void tst_Autostart::execValue_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain path") << u"/opt/zorvel/bin/Zorvel"_s << u"/opt/zorvel/bin/Zorvel"_s;
    QTest::newRow("space: quoted") << u"/home/a b/Zorvel"_s << u"\"/home/a b/Zorvel\""_s;
    QTest::newRow("percent: doubled, not a field code") << u"/opt/100%/Zorvel"_s << u"/opt/100%%/Zorvel"_s;
    // Inside quotes $ and \ take a backslash; then every backslash is escaped once more for the string.
    QTest::newRow("dollar and backslash") << u"/opt/a$b\\c/Zorvel"_s << u"\"/opt/a\\\\$b\\\\\\\\c/Zorvel\""_s;
    QTest::newRow("double quote") << u"/opt/\"q\"/Zorvel"_s << u"\"/opt/\\\\\"q\\\\\"/Zorvel\""_s;
}

void tst_Autostart::execValue()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(Autostart::execValue(program), exec);
}

void tst_Autostart::programOnTheSearchPathIsNamedBare()
{
    const QString onPath = m_environment->path() + "/bin/Zorvel"_L1;
    const QString elsewhere = m_environment->path() + "/other bin/Zorvel"_L1;
    for (const QString &path : {onPath, elsewhere}) {
        writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_environment->path() + "/bin"_L1));
    const QString bare = Autostart::execValue(onPath);
    const QString other = Autostart::execValue(elsewhere);
    qputenv("PATH", savedPath);

    QCOMPARE(bare, u"Zorvel"_s);
    // Another program of the same name on the path is not this one.
    QCOMPARE(other, u"\"%1\""_s.arg(elsewhere));
}

void tst_Autostart::trayMenuAction()
{
    MenubarController menubar;
    QAction *action = menubar.startAtLoginAction();
    QVERIFY(menubar.menu()->actions().contains(action));
    QCOMPARE(action->text(), u"Start at login"_s);
    QVERIFY(action->isCheckable());
    QVERIFY(!action->isChecked());

    action->trigger();
    QVERIFY(action->isChecked());
    QVERIFY(Autostart::isEnabled());
    QVERIFY(readFile(Autostart::entryPath())
                .contains("Exec=" + Autostart::execValue(QCoreApplication::applicationFilePath()).toUtf8() + '\n'));
    action->trigger();
    QVERIFY(!action->isChecked());
    QVERIFY(!QFile::exists(Autostart::entryPath()));

    // Changed outside the program: the mark follows the file when the menu opens.
    writeFile(Autostart::entryPath(), kPlainEntry);
    emit menubar.menu()->aboutToShow();
    QVERIFY(action->isChecked());
    QDir(m_environment->configHome() + "/autostart"_L1).removeRecursively();

    // A folder that cannot take the entry: the mark stays off.
    writeFile(m_environment->configHome() + "/autostart"_L1, "not a folder");
    emit menubar.menu()->aboutToShow();
    action->trigger();
    QVERIFY(!action->isChecked());
}

QTEST_MAIN(tst_Autostart)
#include "tst_autostart.moc"
