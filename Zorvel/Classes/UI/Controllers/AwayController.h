// Asks, when the person comes back to the desk after a time away with
// activities running, whether to keep the time: the panel drops down by itself
// with the question over the activities; Discard pauses them at the moment the
// person left, Keep, Escape or folding the panel changes nothing.
#pragma once

#include "Platform/PushButton.h"
#include "Platform/TextView.h"
#include "Service/ActivityType.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class ActivitiesModel;
class IdleSource;
class PanelController;
class QWidget;

class AwayController final : public QObject
{
    Q_OBJECT
public:
    // The build's threshold (ZORVEL_IDLE_MINUTES), unless a test build set its own.
    static int idleMinutes();
    static void setIdleMinutesForTesting(int minutes);

    // What the controller needs of the program; the application delegate gives it.
    struct Hooks
    {
        // The panel controller, made on first use.
        std::function<PanelController *()> panel;
        // Opens the panel under the icon, as a click would; nothing if it is open.
        std::function<void()> openPanel;
        std::function<bool()> isLoggedIn;
    };

    explicit AwayController(Hooks hooks, QObject *parent = nullptr);
    ~AwayController() override;

    // Listens to the source's two moments; not owned.
    void watch(IdleSource *source);

    void personLeft(const QDateTime &leftAt);
    void personReturned(const QDateTime &backAt);

    // The question while it is shown, else null; its two buttons.
    QWidget *question() const { return m_question; }
    PushButton *keepButton() const { return m_keepButton; }
    PushButton *discardButton() const { return m_discardButton; }
    const QList<ActivityPtr> &runningWhenLeft() const { return m_running; }

    void keep();
    void discard();

private:
    ActivitiesModel *model() const;
    // Once the screen's data is in: the question, if anything ran.
    void ask();
    void showQuestion(const QString &away, const QString &running);
    void forget();

    Hooks m_hooks;
    QDateTime m_leftAt;
    QDateTime m_backAt;
    bool m_signedInWhenLeft = false;
    bool m_waitingForData = false;
    QList<ActivityPtr> m_running;
    QPointer<QWidget> m_question;
    QPointer<TextView> m_awayLabel;
    QPointer<TextView> m_runningLabel;
    QPointer<PushButton> m_keepButton;
    QPointer<PushButton> m_discardButton;
    QMetaObject::Connection m_panelConnection;
};
