/*
 * Runs the tray icon: the constructor builds the right-click menu and the status item's view and
 * sets the initial signed-in, nothing-known state. showActivities sets the running mark and a
 * tooltip made by toolTipText. The start-at-login mark is read from Autostart at start, after each
 * toggle and each time the menu opens. The destructor takes the item out of the status bar.
 */
#include "UI/Controllers/MenubarController.h"

#include "Platform/Autostart.h"
#include "Platform/Clock.h"
#include "Platform/Images.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusItem.h"
#include "UI/Controllers/StatusItemView.h"

#include <QCoreApplication>
#include <QLocale>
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
    m_startAtLoginAction = m_menu->addAction(tr("Start at login"));
    m_startAtLoginAction->setCheckable(true);
    m_startAtLoginAction->setChecked(Autostart::isEnabled());
    // Only a person's choice writes the entry; the mark follows the file, which
    // may also change outside the program.
    connect(m_startAtLoginAction, &QAction::triggered, this, [this](bool checked) {
        Autostart::setEnabled(checked, QCoreApplication::applicationFilePath());
        // Read back after the write, so a write that failed leaves the mark showing the actual
        // state.
        m_startAtLoginAction->setChecked(Autostart::isEnabled());
    });
    connect(m_menu.get(), &QMenu::aboutToShow, this,
            [this] { m_startAtLoginAction->setChecked(Autostart::isEnabled()); });
    m_menu->addSeparator();
    m_quitAction = m_menu->addAction(tr("Quit"));

    m_statusItemView
        = std::make_unique<StatusItemView>(StatusBar::systemStatusBar().statusItemWithLength(kStatusItemLength));
    // Both pictures are the same image, looked up twice: the highlight is the
    // background drawn behind it.
    m_statusItemView->setImage(statusItemImage());
    m_statusItemView->setAlternateImage(statusItemImage());
    statusItem()->setMenu(m_menu.get());
    // Signed in with nothing loaded: no running mark, and the tooltip is the program's name.
    showActivities(true, std::nullopt);
}

MenubarController::~MenubarController()
{
    StatusBar::systemStatusBar().removeStatusItem(statusItem());
}

void MenubarController::showActivities(bool signedIn, const std::optional<QList<RunningActivity>> &running)
{
    // The mark shows only when signed in and a known list has at least one activity.
    m_statusItemView->setRunning(signedIn && running && !running->isEmpty());
    m_toolTip = toolTipText(signedIn, running, Clock::now());
    statusItem()->setToolTip(m_toolTip);
}

QString MenubarController::toolTipText(bool signedIn, const std::optional<QList<RunningActivity>> &running,
                                       const QDateTime &now)
{
    if (!signedIn)
        return tr("Signed out");
    if (!running)
        return tr("Zorvel");
    if (running->isEmpty())
        return tr("Nothing running");
    QStringList lines;
    // Dates are compared in local time. A start yesterday at 23:50 shows its short date before
    // "23:50", while one today at 09:12 shows "09:12" alone.
    const QDate today = now.toLocalTime().date();
    for (const RunningActivity &activity : *running) {
        const QDateTime since = activity.since.toLocalTime();
        QString when = since.toString(u"HH:mm"_s);
        if (since.date() != today)
            when = QLocale().toString(since.date(), QLocale::ShortFormat) + u' ' + when;
        // One line per activity, in the list's order.
        lines << tr("%1 — since %2").arg(activity.name, when);
    }
    return lines.join(u'\n');
}

StatusItem *MenubarController::statusItem() const
{
    // The item belongs to the view; the menu and tooltip are set on it.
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
