/*
 * The sign-in screen: zvViewDidLoad builds the e-mail and password fields, the button and the
 * error area. logIn checks the fields, shows the loading overlay and requests a token by password
 * from the shared client. didReceiveToken gives the token a fixed lifetime and hands it to the
 * credential storage. didStoreToken then hides the overlay and either shows an error or tells the
 * delegate. Each asynchronous answer reaches the controller through a QPointer, and a notification
 * observer, removed in the destructor, shows the message for a refused logout removal.
 */
#include "UI/Controllers/LoginController.h"

#include "Platform/Assertion.h"
#include "Platform/Error.h"
#include "Platform/FrameLayout.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PushButton.h"
#include "Platform/SecureTextField.h"
#include "Platform/TextField.h"
#include "Platform/TextView.h"
#include "Service/ZVClient.h"
#include "Service/ZVCredentialStorage.h"
#include "Service/ZVToken.h"

#include <QDateTime>

namespace {
// The lifetime the stored token is given; the answer's "expires_in" is not used.
constexpr qint64 kTokenLifetimeSeconds = 3600;
} // namespace

LoginController::LoginController(const QRectF &frame, QObject *parent)
    : ZVController(frame, parent)
{
    // The observer's token is kept for removeObserver in the destructor; the notification's string
    // is ignored.
    m_notRemovedToken = NotificationCenter::defaultCenter().addObserver(
        kTokenNotRemovedNotification, [this](const QString &) { showTokenNotRemoved(); });
}

LoginController::~LoginController()
{
    NotificationCenter::defaultCenter().removeObserver(m_notRemovedToken);
}

void LoginController::zvViewDidLoad()
{
    using A = FrameLayout::Attribute;
    QWidget *screen = view();
    FrameLayout *constraints = FrameLayout::of(screen);

    m_emailField = new TextField(screen);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setEditable(true);
    m_emailField->setPlaceholderString(tr("Email"));
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Left 60 and Right -60 inset the field 60 from each side of the screen.
    constraints->tie(m_emailField, A::Left, 60);
    constraints->tie(m_emailField, A::Right, -60);
    constraints->tie(m_emailField, A::Top, 50);
    constraints->tie(m_emailField, A::Height, 30);

    m_passwordField = new SecureTextField(screen);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEditable(true);
    m_passwordField->setPlaceholderString(tr("Password"));
    // Each row sits 20 below the previous one and takes the e-mail field's sides and height of 30.
    constraints->tie(m_passwordField, A::Top, m_emailField, A::Bottom, 20);
    constraints->tie(m_passwordField, A::Left, m_emailField);
    constraints->tie(m_passwordField, A::Right, m_emailField);
    constraints->tie(m_passwordField, A::Height, m_emailField);

    m_loginButton = new PushButton(screen);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setTitle(tr("Login"));
    connect(m_loginButton, &QPushButton::clicked, this, &LoginController::logIn);
    constraints->tie(m_loginButton, A::Top, m_passwordField, A::Bottom, 20);
    constraints->tie(m_loginButton, A::Left, m_emailField);
    constraints->tie(m_loginButton, A::Right, m_emailField);
    constraints->tie(m_loginButton, A::Height, m_emailField);

    m_errorTextView = new TextView(screen);
    m_errorTextView->setObjectName(QStringLiteral("errorTextView"));
    m_errorTextView->setAccessibleName(tr("Error"));
    m_errorTextView->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_errorTextView->setString(QString());
    // A fixed frame, not tied to the fields: 200 x 80 at (60, 40).
    FrameLayout::setFrame(m_errorTextView, QRectF {60, 40, 200, 80});

    // Keyboard users: Tab runs down the form, Return in a field acts as the button.
    QWidget::setTabOrder(m_emailField, m_passwordField);
    QWidget::setTabOrder(m_passwordField, m_loginButton);
    const auto returnLogsIn = [this] {
        // Ignored while the overlay shows, so Return cannot start a second request. click() emits
        // the same clicked signal as a mouse press.
        if (!loadingView() && m_loginButton)
            m_loginButton->click();
    };
    connect(m_emailField, &QLineEdit::returnPressed, this, returnLogsIn);
    connect(m_passwordField, &QLineEdit::returnPressed, this, returnLogsIn);
    // Focus given to the screen goes to the e-mail field.
    screen->setFocusProxy(m_emailField);
}

void LoginController::logIn()
{
    // A field not built counts as empty, which leads to the validation message.
    const QString email = m_emailField ? m_emailField->stringValue() : QString();
    const QString password = m_passwordField ? m_passwordField->stringValue() : QString();
    // Either field empty: only the message, no request.
    if (email.isEmpty() || password.isEmpty()) {
        m_errorTextView->setString(tr(kLoginValidationMessage));
        return;
    }
    // Clears an earlier error before the new attempt.
    m_errorTextView->setString(QString());
    showLoading();

    // A controller deleted before the answer arrives is not called.
    QPointer<LoginController> self(this);
    ZVClient::sharedInstance().getTokenForUsername(
        email, password, [self](const std::optional<QJsonObject> &response, const std::optional<Error> &error) {
            if (self)
                self->didReceiveToken(response, error);
        });
}

void LoginController::didReceiveToken(const std::optional<QJsonObject> &response, const std::optional<Error> &error)
{
    // A failure leaves the overlay off and shows the error's text; with no error and no body, the
    // area is left empty.
    if (error || !response) {
        hideLoading();
        m_errorTextView->setString(error ? error->localizedDescription() : QString());
        return;
    }

    const ZVTokenPtr token = ZVToken::fromTokenAnswer(*response);
    // The expiry is counted from now: a token received at 12:00 UTC expires at 13:00 UTC.
    token->setExpiresAt(QDateTime::currentDateTimeUtc().addSecs(kTokenLifetimeSeconds));
    // The overlay stays while the keyring may be waiting for its unlock prompt,
    // so that nobody starts a second sign-in meanwhile.
    QPointer<LoginController> self(this);
    ZVCredentialStorage::sharedCredentialStorage().storeToken(token, [self](bool stored) {
        if (self)
            self->didStoreToken(stored);
    });
}

void LoginController::didStoreToken(bool stored)
{
    // Hidden on both outcomes, so the form can be used again.
    hideLoading();
    if (!stored) {
        // A sign-in the next request or the next start cannot find is none:
        // staying here sends nothing without a token.
        m_errorTextView->setString(tr(kLoginNotSavedMessage));
        return;
    }
    // A Logout from the tray menu while the keyring stored it: it stays signed out.
    if (!ZVClient::sharedInstance().isLoggedIn())
        return;

    // A screen that signs in must have a delegate to take the next step.
    ZV_PARAMETER_ASSERT(m_delegate, "self.delegate");
    m_delegate->didLoginSuccessfully();
}

void LoginController::showTokenNotRemoved()
{
    // Before the view is built there is no error area, and the notification shows nothing.
    if (m_errorTextView)
        m_errorTextView->setString(tr(kLogoutNotRemovedMessage));
}
