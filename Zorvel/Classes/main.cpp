// The program's entry point: a tray application without a window of its own,
// which runs until it is told to quit.
#include "AppDelegate.h"
#include "Platform/CollectionView.h"
#include "Platform/Log.h"
#include "Platform/SessionPlatform.h"
#include "UI/Controllers/ZVPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#ifdef ZORVEL_TEST_BASE_URL
#include "Service/ZVClient.h"
#endif
#ifdef ZORVEL_TEST_IDLE_MINUTES
#include "UI/Controllers/AwayController.h"
#endif

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // A Wayland compositor places every window itself, so the panel could not
    // open under the icon there; through Xwayland a window may stand at a
    // point of the screen. Decided before the application exists, told once
    // the log can say it.
    const SessionPlatform::Session session = SessionPlatform::current(argc, argv);
    const SessionPlatform::Choice platform = SessionPlatform::choose(session);
    if (platform == SessionPlatform::Choice::Xwayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // The choice is ours only for this process, not for the programs it starts.
    if (platform == SessionPlatform::Choice::Xwayland) {
        if (session.platformVariable.isEmpty()) {
            qunsetenv("QT_QPA_PLATFORM");
            qCInfo(lcZorvel)
                << "Wayland session: running through Xwayland, so that the panel opens under the tray icon";
        } else {
            qputenv("QT_QPA_PLATFORM", session.platformVariable.toLocal8Bit());
            qCInfo(lcZorvel).noquote()
                << "Wayland session: running through Xwayland, so that the panel opens under the tray icon, although"
                << "QT_QPA_PLATFORM is" << session.platformVariable << "(-platform wayland runs natively)";
        }
    } else if (platform == SessionPlatform::Choice::NativeWayland) {
        qCInfo(lcZorvel) << "Wayland session without Xwayland: the panel cannot be placed under the tray icon here";
    }
    // The keyring item and the settings are named after these.
    QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
    QCoreApplication::setApplicationName(u"Zorvel"_s);
    // The desktop's language: Qt's own texts from the system, ours from the program.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    QTranslator translator;
    if (translator.load(QLocale(), u"zorvel"_s, u"_"_s, u":/i18n"_s))
        QCoreApplication::installTranslator(&translator);
    // Closing the panel, the one window, must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // After the application's own factories, so that ours are asked first; before
    // the event loop, where the accessibility bridge first asks for the application.
    QAccessible::installFactory(ZVPanel::accessibleFactory);
    QAccessible::installFactory(CollectionView::accessibleFactory);
#ifdef ZORVEL_TEST_BASE_URL
    // Only the builds for the end-to-end test and the tray benchmark point elsewhere.
    ZVClient::setBaseURLForTesting(QStringLiteral(ZORVEL_TEST_BASE_URL));
#endif
#ifdef ZORVEL_TEST_IDLE_MINUTES
    // The time-away test waits a minute, not the build's threshold.
    AwayController::setIdleMinutesForTesting(ZORVEL_TEST_IDLE_MINUTES);
#endif

    AppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationShouldTerminate(); });
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    return app.exec();
}
