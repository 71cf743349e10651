#include "MainController.h"

#include "ActivitiesController.h"
#include "LoginController.h"
#include "PushButton.h"
#include "SecureTextField.h"
#include "TextField.h"
#include "TextView.h"
#include "ZVClient.h"

MainController::MainController(const Rect &frame, QObject *parent)
    : ZVController(frame, parent)
{ }

MainController::~MainController() = default;

void MainController::zvViewDidLoad()
{
    if (ZVClient::sharedInstance().isLoggedIn())
        didLoginSuccessfully();
    else
        didLogoutSuccessfully();
}

void MainController::didLoginSuccessfully()
{
    showScreen(m_screens.activities(view(), Geometry::bounds(view()))->view());
}

void MainController::didLogoutSuccessfully()
{
    showScreen(m_screens.login(view(), Geometry::bounds(view()))->view());
}

void MainController::cleanSubviews()
{
    ScreenSwitcher::cleanSubviews(view());
}

void MainController::showScreen(QWidget *screen)
{
    screen->setParent(view());
    Geometry::setFrame(screen, Geometry::bounds(view()));
    screen->show();
}
