#include "ScreenSwitcher.h"

#include "ActivitiesController.h"
#include "LoginController.h"
#include "PushButton.h"
#include "SecureTextField.h"
#include "TextField.h"
#include "TextView.h"

#include <QWidget>

ScreenSwitcher::ScreenSwitcher(LoginControllerDelegate *loginDelegate, ActivitiesControllerDelegate *activitiesDelegate)
    : m_loginDelegate(loginDelegate)
    , m_activitiesDelegate(activitiesDelegate)
{ }

ScreenSwitcher::~ScreenSwitcher() = default;

void ScreenSwitcher::setActivitiesController(std::unique_ptr<ActivitiesController> controller)
{
    m_activitiesController = std::move(controller);
}

void ScreenSwitcher::setLoginController(std::unique_ptr<LoginController> controller)
{
    m_loginController = std::move(controller);
}

ActivitiesController *ScreenSwitcher::activities(QWidget *host, const Rect &frame)
{
    cleanSubviews(host);
    if (!m_activitiesController) {
        m_activitiesController = std::make_unique<ActivitiesController>(frame);
        m_activitiesController->setDelegate(m_activitiesDelegate);
    }
    return m_activitiesController.get();
}

LoginController *ScreenSwitcher::login(QWidget *host, const Rect &frame)
{
    cleanSubviews(host);
    if (!m_loginController) {
        m_loginController = std::make_unique<LoginController>(frame);
        m_loginController->setDelegate(m_loginDelegate);
    }
    return m_loginController.get();
}

void ScreenSwitcher::cleanSubviews(QWidget *host)
{
    if (!host)
        return;
    const QList<QWidget *> subviews = host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *subview : subviews) {
        subview->hide();
        subview->setParent(nullptr);
    }
}
