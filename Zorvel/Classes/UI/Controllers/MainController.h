// A screen that hosts the login and activities screens inside its own view and
// switches between them on sign-in and sign-out. Nothing creates it today: the
// panel controller hosts the two screens itself.
#pragma once

#include "UI/Common/ZVController.h"
#include "UI/Controllers/ActivitiesControllerDelegate.h"
#include "UI/Controllers/LoginControllerDelegate.h"
#include "UI/Controllers/ScreenSwitcher.h"

class MainController final : public ZVController, public LoginControllerDelegate, public ActivitiesControllerDelegate
{
    Q_OBJECT
public:
    explicit MainController(const QRectF &frame, QObject *parent = nullptr);
    ~MainController() override;

    ActivitiesController *activitiesController() const { return m_screens.activitiesController(); }
    LoginController *loginController() const { return m_screens.loginController(); }

    void didLoginSuccessfully() override;
    void didLogoutSuccessfully() override;
    void cleanSubviews();

protected:
    void zvViewDidLoad() override;

private:
    void showScreen(QWidget *screen);

    ScreenSwitcher m_screens {this, this};
};
