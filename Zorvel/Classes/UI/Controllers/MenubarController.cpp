#include "UI/Controllers/MenubarController.h"

#include "Platform/Images.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusItem.h"
#include "UI/Controllers/StatusItemView.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace {
QPixmap statusItemImage()
{
    // Drawn at thrice its size, so that the tray's pictures stay sharp up to 64
    // pixels (a scale of 2 and more).
    return Images::pixmap(u"statusItem"_s, {}, 3).value_or(QPixmap());
}
} // namespace

MenubarController::MenubarController(QObject *parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setAccessibleName(tr("Zorvel"));
    m_openAction = m_menu->addAction(tr("Open"));
    m_reloadAction = m_menu->addAction(tr("Reload"));
    m_logoutAction = m_menu->addAction(tr("Logout"));
    m_menu->addSeparator();
    m_quitAction = m_menu->addAction(tr("Quit"));

    m_statusItemView
        = std::make_unique<StatusItemView>(StatusBar::systemStatusBar().statusItemWithLength(kStatusItemLength));
    // Both pictures are the same image, looked up twice: the highlight is the
    // background drawn behind it.
    m_statusItemView->setImage(statusItemImage());
    m_statusItemView->setAlternateImage(statusItemImage());
    statusItem()->setToolTip(tr("Zorvel"));
    statusItem()->setMenu(m_menu.get());
}

MenubarController::~MenubarController()
{
    StatusBar::systemStatusBar().removeStatusItem(statusItem());
}

StatusItem *MenubarController::statusItem() const
{
    return m_statusItemView->statusItem();
}

bool MenubarController::hasActiveIcon() const
{
    return m_statusItemView->isHighlighted();
}

void MenubarController::setHasActiveIcon(bool active)
{
    m_statusItemView->setHighlighted(active);
}
