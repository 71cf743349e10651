// The shipped languages as the program loads them: the embedded catalogue for
// a desktop locale, reaching the login screen, the tray menu and the library's
// error texts; an unknown language keeps the English source texts.
#include "Platform/HTTP/HTTPURLResponse.h"
#include "Platform/PushButton.h"
#include "Platform/SecureTextField.h"
#include "Platform/TextField.h"
#include "Platform/TextView.h"
#include "UI/Controllers/LoginController.h"
#include "UI/Controllers/MenubarController.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <QTranslator>

using namespace Qt::StringLiterals;

// Test case with one data-driven slot; each row of shippedLanguages_data() runs shippedLanguages()
// once.
class tst_Translations : public QObject
{
    Q_OBJECT
private slots:
    void shippedLanguages_data();
    void shippedLanguages();
};

// Each row names a locale, whether a catalogue for it is expected to load, and the expected login
// button title, email placeholder, tray menu titles in menu order without separators, and the text
// for status 401.
void tst_Translations::shippedLanguages_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("unauthorized");

    QTest::newRow("German") << u"de_DE"_s << true << u"Anmelden"_s << u"E-Mail"_s
                            << QStringList {u"Öffnen"_s, u"Neu laden"_s, u"Abmelden"_s, u"Bei der Anmeldung starten"_s,
                                            u"Beenden"_s}
                            << u"nicht autorisiert"_s;
    QTest::newRow("French (Switzerland)") << u"fr_CH"_s << true << u"Se connecter"_s << u"E-mail"_s
                                          << QStringList {u"Ouvrir"_s, u"Recharger"_s, u"Se déconnecter"_s,
                                                          u"Lancer à l’ouverture de session"_s, u"Quitter"_s}
                                          << u"non autorisé"_s;
    // Here load() fails and the empty translator is still installed, so every lookup falls back to
    // the source text.
    QTest::newRow("Finnish: not shipped, English stays")
        << u"fi_FI"_s << false << u"Login"_s << u"Email"_s
        << QStringList {u"Open"_s, u"Reload"_s, u"Logout"_s, u"Start at login"_s, u"Quit"_s} << u"unauthorized"_s;
}

void tst_Translations::shippedLanguages()
{
    QFETCH(QString, locale);
    QFETCH(bool, loads);

    // As main() loads it.
    QTranslator translator;
    // QTranslator builds candidate names from the prefix, the "_" separator and the locale's UI
    // languages, with the ".qm" suffix, inside the ":/i18n" resource directory; for fr_CH it also
    // tries shorter names such as zorvel_fr.
    QCOMPARE(translator.load(QLocale(locale), u"zorvel"_s, u"_"_s, u":/i18n"_s), loads);
    // Installed before either controller is created, so the texts they set while building their
    // screens go through this catalogue.
    QCoreApplication::installTranslator(&translator);

    LoginController login({0, 0, 320, 399});
    // The button and the field exist only once view() has built the screen.
    login.view(); // builds the screen
    QTEST(login.loginButton()->title(), "login");
    QTEST(login.emailField()->placeholderString(), "email");

    MenubarController menubar;
    QStringList titles;
    for (QAction *action : menubar.menu()->actions())
        if (!action->isSeparator())
            titles << action->text();
    QTEST(titles, "menu");

    // The library's status texts are looked up through the same installed translator as the
    // screens.
    QTEST(HTTPURLResponse::localizedStringForStatusCode(401), "unauthorized");
    // Removed so the next row starts with only its own catalogue installed.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
