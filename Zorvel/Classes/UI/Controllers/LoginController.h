// The screen shown while no token is stored: e-mail and password fields, a
// "Login" button and an error area. Signs in by the password grant, stores the
// token and tells its delegate.
#pragma once

#include "UI/Common/ZVController.h"
#include "UI/Controllers/LoginControllerDelegate.h"

#include <QJsonObject>
#include <QPointer>
#include <optional>

class Error;
class PushButton;
class SecureTextField;
class TextField;
class TextView;

// Source texts of the screen's messages, shown through tr().
inline constexpr char kLoginValidationMessage[]
    = QT_TRANSLATE_NOOP("LoginController", "Username or password cannot be empty");
// The service accepted the password, but the token could not be kept.
inline constexpr char kLoginNotSavedMessage[] = QT_TRANSLATE_NOOP(
    "LoginController",
    "Signed in, but the sign-in could not be saved in the keyring. Unlock the keyring and try again.");

// A Logout whose removal the keyring refused (the person dismissed its prompt).
inline constexpr char kLogoutNotRemovedMessage[]
    = QT_TRANSLATE_NOOP("LoginController", "Signed out here, but the sign-in could not be removed from the keyring.");

class LoginController final : public ZVController
{
    Q_OBJECT
public:
    explicit LoginController(const QRectF &frame, QObject *parent = nullptr);
    ~LoginController() override;

    // Not owned: the owner of the screen is its delegate and outlives it.
    LoginControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LoginControllerDelegate *delegate) { m_delegate = delegate; }

    // Null until the view is built.
    TextField *emailField() const { return m_emailField; }
    SecureTextField *passwordField() const { return m_passwordField; }
    PushButton *loginButton() const { return m_loginButton; }
    TextView *errorTextView() const { return m_errorTextView; }

    // The button's action: validation, then the password grant.
    void logIn();

protected:
    void zvViewDidLoad() override;

private:
    void didReceiveToken(const std::optional<QJsonObject> &response, const std::optional<Error> &error);
    void didStoreToken(bool stored);
    void showTokenNotRemoved();

    LoginControllerDelegate *m_delegate = nullptr;
    QPointer<TextField> m_emailField;
    QPointer<SecureTextField> m_passwordField;
    QPointer<PushButton> m_loginButton;
    QPointer<TextView> m_errorTextView;
    quint64 m_notRemovedToken = 0;
};
