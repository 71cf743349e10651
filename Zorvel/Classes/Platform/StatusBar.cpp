/*
 * One shared bar hands out status items that are already installed and owned by the caller, and
 * takes them back out of the tray.
 */
#include "Platform/StatusBar.h"

#include "Platform/StatusItem.h"

StatusBar &StatusBar::systemStatusBar()
{
    static StatusBar bar;
    return bar;
}

std::unique_ptr<StatusItem> StatusBar::statusItemWithLength(double length)
{
    auto item = std::make_unique<StatusItem>(length);
    item->install();
    return item;
}

void StatusBar::removeStatusItem(StatusItem *item)
{
    if (item)
        item->uninstall();
}
