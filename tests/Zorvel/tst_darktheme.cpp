// The panel on a dark desktop theme: the login and activities screens, their
// loading and error texts, drawn in the open panel over a dark desktop while
// the application's palette is dark. Every text must read dark on a light
// ground. The pictures are kept beside the test's build for looking at.
#include "Platform/SecureTextField.h"
#include "Platform/TextField.h"
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "Service/ZVToken.h"
#include "TestService.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/LoginController.h"
#include "UI/Controllers/PanelController.h"
#include "UI/Controllers/ZVPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Timeout in milliseconds for waits that depend on the test service, such as the login grant that
// the delay rule below holds back.
constexpr int kWait = 10000;
// The dark grey laid under the panel's grab, so any transparent or translucent part of the panel
// is judged against a dark desktop.
const QColor kDesktop(0x20, 0x20, 0x20);

// Light text on dark window and base colours, set as the application palette before the controller
// exists, so a widget that draws with the palette's text colours comes out light and fails the
// darkest-pixel check.
QPalette darkPalette()
{
    // The two-colour constructor takes the button and window colours; the roles below then set
    // text, base and placeholder for every group, and the disabled text roles on their own.
    QPalette palette(QColor(0x35, 0x35, 0x35), QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xaa, 0xaa, 0xaa));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xaa, 0xaa, 0xaa));
    return palette;
}

// The text a user would read in the widget, or empty if it shows none; an empty line edit counts
// by its placeholder, so a field's hint is checked too.
QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return {};
}

// The open panel as it shows over a dark desktop, in device pixels.
QImage picture(ZVPanel *panel)
{
    // The image is made in device pixels and tagged with the ratio, so grab(), also in device
    // pixels, lands one to one at the origin; at a ratio of 2 a 320 by 410 panel gives a 640 by
    // 820 image.
    const qreal ratio = panel->devicePixelRatio();
    QImage image(panel->size() * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    // The fill comes first and the grab is drawn over it, so only what the panel leaves
    // transparent shows the desktop grey.
    image.fill(kDesktop);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, panel->grab());
    painter.end();
    return image;
}
} // namespace

// The helper's failures end the test function too.
#define CHECK_TEXTS(name)                                                                                              \
    do {                                                                                                               \
        verifyTextsDarkOnLight(name);                                                                                  \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// One panel controller serves the whole run; each screen test opens the panel and cleanup closes
// it, so every function starts with the panel shut.
class tst_DarkTheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void loginScreen();
    void activitiesScreen();

private:
    // Every visible text of the panel: its ground (the median grey under the
    // widget) light, its darkest pixels dark.
    void verifyTextsDarkOnLight(const QString &name);
    void openPanel();
    void closePanel();

    std::unique_ptr<TestService> m_service;
    std::unique_ptr<PanelController> m_controller;
};

// The client is pointed at the local test service and any stored token removed before the
// controller is made, so the first panel has no credentials; the dark palette is also set before
// any of the panel's widgets exist.
void tst_DarkTheme::initTestCase()
{
    QCoreApplication::setOrganizationDomain(u"zorvel.org"_s);
    QCoreApplication::setApplicationName(u"tst_darktheme"_s);
    m_service = std::make_unique<TestService>();
    ZVClient::setBaseURLForTesting(m_service->baseUrl());
    ZVCredentialStorage::sharedCredentialStorage().removeToken();
    QApplication::setPalette(darkPalette());
    m_controller = std::make_unique<PanelController>(nullptr);
}

// The controller goes first, then the token stored by the activities test is removed so it does
// not outlive the run.
void tst_DarkTheme::cleanupTestCase()
{
    m_controller.reset();
    ZVCredentialStorage::sharedCredentialStorage().removeToken();
    ZVClient::setBaseURLForTesting(QString());
}

// Closes a panel left open, for instance by a failed check, so the next function's openPanel
// starts from a closed panel.
void tst_DarkTheme::cleanup()
{
    if (m_controller->hasActivePanel())
        closePanel();
}

void tst_DarkTheme::openPanel()
{
    // A grab taken while the opening animation still runs would judge a partly drawn panel, so
    // this waits for it to stop, then checks the full size.
    m_controller->setHasActivePanel(true);
    QTRY_VERIFY(!m_controller->animation() || m_controller->animation()->state() == QAbstractAnimation::Stopped);
    QCOMPARE(m_controller->window()->size(), QSize(320, 410));
}

void tst_DarkTheme::closePanel()
{
    // Waits until the window is hidden, so the next open starts afresh.
    m_controller->setHasActivePanel(false);
    QTRY_VERIFY(!m_controller->window()->isVisible());
}

void tst_DarkTheme::verifyTextsDarkOnLight(const QString &name)
{
    ZVPanel *panel = m_controller->window();
    const QImage image = picture(panel);
    // The picture is kept as dark-theme-<name>.png in the test's build directory.
    image.save(QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(u"dark-theme-%1.png"_s.arg(name)));
    int texts = 0;
    // findChildren reaches every descendant, so texts inside nested layouts and views are checked
    // too.
    for (QWidget *widget : panel->findChildren<QWidget *>()) {
        const QString text = textOf(widget);
        // isVisibleTo skips widgets hidden themselves or under a hidden parent within the panel.
        if (text.isEmpty() || !widget->isVisibleTo(panel))
            continue;
        const qreal ratio = image.devicePixelRatio();
        // The widget's rectangle in device pixels, clipped to the image; a label at (10,20) of 100
        // by 16 at a ratio of 2 gives (20,40), 200 by 32.
        const QRect area = QRect(widget->mapTo(panel, QPoint(0, 0)) * ratio, widget->size() * ratio) & image.rect();
        QList<int> greys;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                greys.append(qGray(image.pixel(x, y)));
        // The ground is what most of the widget shows (text covers little of
        // it); the darkest pixels are the text's.
        std::sort(greys.begin(), greys.end());
        // The median: for 6400 greys it is the 3200th from zero, which is ground as long as text
        // covers under half the widget.
        const int ground = greys.at(greys.size() / 2);
        // The one darkest pixel stands for the text.
        const int darkest = greys.first();
        const QString what = u"%1 \"%2\" on %3: ground %4, darkest %5"_s
                                 .arg(name, text, QString::fromLatin1(widget->metaObject()->className()))
                                 .arg(ground)
                                 .arg(darkest);
        // Out of 255: a light-on-dark text fails the ground check, a washed-out grey text fails
        // the darkest check.
        QVERIFY2(ground >= 180, qPrintable(what));
        QVERIFY2(darkest <= 110, qPrintable(what));
        ++texts;
    }
    // At least one text must have been checked, so a screen showing nothing cannot pass.
    QVERIFY2(texts > 0, qPrintable(name));
}

void tst_DarkTheme::loginScreen()
{
    openPanel();
    LoginController *login = m_controller->loginController();
    QVERIFY(login);
    CHECK_TEXTS(u"login"_s);

    // The loading text while the grant is on its way, then the error it brings.
    m_service->service().addFailure({FailureRule::Kind::Delay, u"oauth/token"_s, {}, 1, 500, {}, {}, 1500, {}});
    // A wrong password for the demo account, so the delayed grant ends in an error whose text is
    // checked last.
    login->emailField()->setText(TimeLoggingService::demoEmail);
    login->passwordField()->setText(u"not the password"_s);
    login->loginButton()->click();
    // The loading view can only be caught while the delay rule still holds the grant back.
    QTRY_VERIFY_WITH_TIMEOUT(login->loadingView(), kWait);
    CHECK_TEXTS(u"login-loading"_s);
    // The loading view going away and the error text filling are both awaited before the error
    // picture.
    QTRY_VERIFY_WITH_TIMEOUT(!login->loadingView(), kWait);
    QTRY_VERIFY(!login->errorTextView()->text().isEmpty());
    CHECK_TEXTS(u"login-error"_s);
}

void tst_DarkTheme::activitiesScreen()
{
    // The demo account's tokens are stored before the panel opens, so the panel opens with
    // credentials and offers an activities controller.
    const auto tokens = m_service->demoTokens();
    auto token = std::make_shared<ZVToken>();
    token->setAccessToken(tokens.accessToken);
    token->setRefreshToken(tokens.refreshToken);
    ZVCredentialStorage::sharedCredentialStorage().storeToken(token);

    openPanel();
    ActivitiesController *activities = m_controller->activitiesController();
    QVERIFY(activities);
    // Waits out the first load so the loaded screen, not its loading view, is judged.
    QTRY_VERIFY_WITH_TIMEOUT(!activities->loadingView(), kWait);
    CHECK_TEXTS(u"activities"_s);

    // An error status for the types request, so the reload below ends in the error view.
    m_service->service().addFailure({FailureRule::Kind::Answer, u"types"_s, {}, 1, 503, {}, {}, 0, {}});
    activities->onReload();
    QTRY_VERIFY_WITH_TIMEOUT(!activities->loadingView(), kWait);
    // The error view must exist and show within the panel before its text is judged.
    QTRY_VERIFY(activities->errorTextView() && activities->errorTextView()->isVisibleTo(m_controller->window()));
    CHECK_TEXTS(u"activities-error"_s);
}

QTEST_MAIN(tst_DarkTheme)
#include "tst_darktheme.moc"
