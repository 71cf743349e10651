// The login and activities screens of one host view: each screen is made on
// its first showing and kept, and showing one takes every other view out of
// the host. The panel and the switcher screen both host the two this way.
#pragma once

#include <QRectF>

#include <memory>

class ActivitiesController;
class ActivitiesControllerDelegate;
class LoginController;
class LoginControllerDelegate;
class QWidget;

class ScreenSwitcher final
{
public:
    // The screens' delegates (their host's owner); not owned.
    ScreenSwitcher(LoginControllerDelegate *loginDelegate, ActivitiesControllerDelegate *activitiesDelegate);
    ~ScreenSwitcher();

    ActivitiesController *activitiesController() const { return m_activitiesController.get(); }
    void setActivitiesController(std::unique_ptr<ActivitiesController> controller);
    LoginController *loginController() const { return m_loginController.get(); }
    void setLoginController(std::unique_ptr<LoginController> controller);

    // Empties the host and hands back the screen to put there, made with the
    // frame if it is the first time; the caller places its view.
    ActivitiesController *activities(QWidget *host, const QRectF &frame);
    LoginController *login(QWidget *host, const QRectF &frame);

    // Takes every view out of the host, over a copy of the list.
    static void cleanSubviews(QWidget *host);

private:
    LoginControllerDelegate *m_loginDelegate;
    ActivitiesControllerDelegate *m_activitiesDelegate;
    std::unique_ptr<ActivitiesController> m_activitiesController;
    std::unique_ptr<LoginController> m_loginController;
};
