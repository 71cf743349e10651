/*
 * Shows the login or the activities screen inside its own view. On view load the choice follows
 * the client's current sign-in, and the two delegate callbacks switch later. Each screen comes
 * from the switcher, which is given this view and its full rect.
 */
#include "UI/Controllers/MainController.h"

#include "Platform/FrameLayout.h"
#include "Platform/PushButton.h"
#include "Platform/SecureTextField.h"
#include "Platform/TextField.h"
#include "Platform/TextView.h"
#include "Service/ZVClient.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/LoginController.h"

MainController::MainController(const QRectF &frame, QObject *parent)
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
    showScreen(m_screens.activities(view(), QRectF(view()->rect()))->view());
}

void MainController::didLogoutSuccessfully()
{
    showScreen(m_screens.login(view(), QRectF(view()->rect()))->view());
}

void MainController::cleanSubviews()
{
    ScreenSwitcher::cleanSubviews(view());
}

// Takes the screen into this view and sizes it to fill it, whichever screen it is.
void MainController::showScreen(QWidget *screen)
{
    screen->setParent(view());
    FrameLayout::setFrame(screen, QRectF(view()->rect()));
    screen->show();
}
