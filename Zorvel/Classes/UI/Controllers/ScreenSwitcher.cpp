/*
 * Keeps one login and one activities controller, each built on its first request and reused after
 * that. Asking for either screen first empties the host by hiding and unparenting its direct child
 * views, so the caller can then parent and place the view it gets back. The setters replace a kept
 * controller, so the next request returns that one instead of building a new one.
 */
#include "UI/Controllers/ScreenSwitcher.h"

#include "Platform/PushButton.h"
#include "Platform/SecureTextField.h"
#include "Platform/TextField.h"
#include "Platform/TextView.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/LoginController.h"

#include <QWidget>

namespace {
// The kept screen, made with the frame and given its delegate the first time.
template<typename Screen, typename Delegate>
Screen *screen(std::unique_ptr<Screen> &kept, Delegate *delegate, const QRectF &frame)
{
    // The frame and delegate apply only when the controller is built; later calls with another
    // frame get the existing controller unchanged.
    if (!kept) {
        kept = std::make_unique<Screen>(frame);
        kept->setDelegate(delegate);
    }
    return kept.get();
}
} // namespace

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

ActivitiesController *ScreenSwitcher::activities(QWidget *host, const QRectF &frame)
{
    cleanSubviews(host);
    return screen(m_activitiesController, m_activitiesDelegate, frame);
}

LoginController *ScreenSwitcher::login(QWidget *host, const QRectF &frame)
{
    cleanSubviews(host);
    return screen(m_loginController, m_loginDelegate, frame);
}

void ScreenSwitcher::cleanSubviews(QWidget *host)
{
    // A null host skips the emptying, so a screen can be built without touching any view.
    if (!host)
        return;
    // The loop works on a copy because setParent(nullptr) takes each view out of the host's own
    // child list.
    const QList<QWidget *> subviews = host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *subview : subviews) {
        subview->hide();
        subview->setParent(nullptr);
    }
}
