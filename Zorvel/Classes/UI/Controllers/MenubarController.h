// Owns the program's one tray icon: creates the 24-point status item with its
// view and the right-click menu (with the start-at-login choice), and takes the
// icon out of the tray when it goes.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class StatusItem;
class StatusItemView;

// An activity that runs, as the icon tells of it.
struct RunningActivity
{
    QString name;
    // The start of the period it runs now.
    QDateTime since;
};

class MenubarController final : public QObject
{
    Q_OBJECT
public:
    static constexpr double kStatusItemLength = 24;

    explicit MenubarController(QObject *parent = nullptr);
    ~MenubarController() override;

    StatusItemView *statusItemView() const { return m_statusItemView.get(); }
    StatusItem *statusItem() const;

    // The icon's highlight.
    bool hasActiveIcon() const;
    void setHasActiveIcon(bool active);

    // What the icon tells at a glance: the running mark and the tooltip. The
    // running activities are absent while the program has not loaded them.
    void showActivities(bool signedIn, const std::optional<QList<RunningActivity>> &running);
    QString toolTip() const { return m_toolTip; }
    // "Coding — since 09:12" per line (with the date when not today), "Nothing
    // running", "Signed out", or the program's name while nothing is known.
    static QString toolTipText(bool signedIn, const std::optional<QList<RunningActivity>> &running,
                               const QDateTime &now);

    // The right-click menu, for trays that show only menus.
    QMenu *menu() const { return m_menu.get(); }
    QAction *openAction() const { return m_openAction; }
    QAction *reloadAction() const { return m_reloadAction; }
    QAction *logoutAction() const { return m_logoutAction; }
    QAction *startAtLoginAction() const { return m_startAtLoginAction; }
    QAction *quitAction() const { return m_quitAction; }

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<StatusItemView> m_statusItemView;
    QAction *m_openAction = nullptr;
    QAction *m_reloadAction = nullptr;
    QAction *m_logoutAction = nullptr;
    QAction *m_startAtLoginAction = nullptr;
    QAction *m_quitAction = nullptr;
    QString m_toolTip;
};
