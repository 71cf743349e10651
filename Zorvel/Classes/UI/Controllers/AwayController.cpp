/*
 * Asks, after a time away with activities running, whether to keep that time. The idle source's
 * two signals record the leaving moment and the return. A long enough absence, signed in at both
 * moments, reloads the activities model and waits for that load to end. If any activity ran at the
 * leaving moment, a shaded cover with a question card goes over the activities screen. Keep,
 * Escape, folding the panel or a cleared model leave the activities as they are. Discard has the
 * model pause them at the leaving moment, and forget() returns every member to its idle state.
 */
#include "UI/Controllers/AwayController.h"

#include "Platform/FrameLayout.h"
#include "Platform/IdleSource.h"
#include "Platform/Log.h"
#include "Platform/PushButton.h"
#include "Platform/TextView.h"
#include "UI/Controllers/ActivitiesController.h"
#include "UI/Controllers/ActivitiesModel.h"
#include "UI/Controllers/PanelController.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>

#include <array>

namespace {
#ifndef ZORVEL_IDLE_MINUTES
// The default threshold in minutes; defining the macro at build time replaces it.
#define ZORVEL_IDLE_MINUTES 10
#endif
// Kept in a variable so that setIdleMinutesForTesting can change it; personReturned reads it
// through idleMinutes().
int s_idleMinutes = ZORVEL_IDLE_MINUTES;

// The card's size; showQuestion centres it across the cover and sets it 40 from the cover's bottom
// edge. On a 400 x 600 view the card's frame is x = (400 - 290) / 2 = 55, y = 600 - 150 - 40 =
// 410.
constexpr QSizeF kCardSize {290, 150};

// Escape on any of the question's controls keeps the time.
class EscapeFilter final : public QObject
{
public:
    EscapeFilter(std::function<void()> onEscape, QObject *parent)
        : QObject(parent)
        , m_onEscape(std::move(onEscape))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The Escape press is consumed, so no other handler sees it; every other event goes to the
        // base filter.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_onEscape();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEscape;
};
} // namespace

int AwayController::idleMinutes()
{
    return s_idleMinutes;
}

void AwayController::setIdleMinutesForTesting(int minutes)
{
    s_idleMinutes = minutes;
}

AwayController::AwayController(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{ }

AwayController::~AwayController()
{
    // Cuts the panel watch, then deletes the cover if it still exists; the QPointer is null if the
    // screen already deleted it.
    disconnect(m_panelConnection);
    delete m_question.data();
}

void AwayController::watch(IdleSource *source)
{
    // The source is not owned: these connections end when either object goes.
    connect(source, &IdleSource::personLeft, this, &AwayController::personLeft);
    connect(source, &IdleSource::personReturned, this, &AwayController::personReturned);
}

ActivitiesModel *AwayController::model() const
{
    // Null while the panel or its activities screen has not been made.
    PanelController *panel = m_hooks.panel();
    return panel && panel->activitiesController() ? panel->activitiesController()->model() : nullptr;
}

void AwayController::personLeft(const QDateTime &leftAt)
{
    // Gone again before answering: the question to come covers the whole time
    // since the first moment.
    if (m_question)
        return;
    // Records the moment and the sign-in state; personReturned checks that sign-in again at the
    // return.
    m_leftAt = leftAt;
    m_signedInWhenLeft = m_hooks.isLoggedIn();
}

void AwayController::personReturned(const QDateTime &backAt)
{
    // A return with no recorded leaving, or one after forget(), asks nothing.
    if (!m_leftAt.isValid())
        return;
    m_backAt = backAt;
    // A lock counts as away from its first moment: a short one is no time away.
    const bool longEnough = m_leftAt.msecsTo(backAt) >= qint64(idleMinutes()) * 60'000;
    // With a 10-minute threshold the limit is 600000 ms. Leaving at 9:00:00 and returning at
    // 9:09:59 gives 599000 ms, so the leaving is forgotten. A sign-out at either moment forgets it
    // too.
    if (!longEnough || !m_signedInWhenLeft || !m_hooks.isLoggedIn()) {
        forget();
        return;
    }
    // A second return during a pending load reuses that load; m_backAt already holds the latest
    // return for ask().
    if (m_waitingForData)
        return;
    // What ran is asked of the service, not of a list loaded hours ago: Discard
    // sends the whole activity, and must not undo a change made elsewhere
    // meanwhile. A screen not made yet loads as it is made.
    ActivitiesModel *activities = model();
    if (activities)
        activities->loadData();
    else
        activities = m_hooks.panel()->preparedActivitiesController()->model();
    m_waitingForData = true;
    // The load ends in its answer, a failure, or a sign-out that drops it.
    auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    const auto loaded = [this, connections] {
        for (const QMetaObject::Connection &connection : *connections)
            disconnect(connection);
        m_waitingForData = false;
        ask();
    };
    (*connections)[0]
        = connect(activities, &ActivitiesModel::statusChanged, this, [loaded](ActivitiesModel::Status status) {
              // Any status other than Loading ends the wait, a failed load as well; ask() then
              // checks for Shown.
              if (status != ActivitiesModel::Status::Loading)
                  loaded();
          });
    (*connections)[1] = connect(activities, &ActivitiesModel::cleared, this, loaded);
}

void AwayController::ask()
{
    // State reset during the load leaves nothing to ask.
    if (!m_leftAt.isValid())
        return;
    ActivitiesModel *activities = model();
    // A screen that could not load knows nothing of what ran: nothing to ask.
    if (!activities || activities->status() != ActivitiesModel::Status::Shown) {
        forget();
        return;
    }
    // The activities that ran at the leaving moment; discard() pauses exactly these.
    m_running = activities->activitiesRunningAt(m_leftAt);
    if (m_running.isEmpty()) {
        forget();
        return;
    }
    // Whole minutes, rounded down: 12 min 59 s away reads as 12.
    const qint64 minutes = m_leftAt.secsTo(m_backAt) / 60;
    qCInfo(lcZorvel).noquote() << "Back after" << minutes << "minutes away with" << m_running.size()
                               << "activities running: asking whether to keep the time";
    showQuestion(ActivitiesModel::awayText(minutes), activities->runningText(m_running));
}

void AwayController::showQuestion(const QString &away, const QString &running)
{
    // Opens the panel first so that the activities screen exists. If no panel ended up active, the
    // question is dropped with all state.
    m_hooks.openPanel();
    PanelController *panel = m_hooks.panel();
    ActivitiesController *screen = panel ? panel->activitiesController() : nullptr;
    if (!screen || !panel->hasActivePanel()) {
        forget();
        return;
    }
    // Built once; while a question is shown, a later call only rewrites its texts and raises it.
    if (!m_question) {
        QWidget *view = screen->view();
        const QRectF bounds = QRectF(view->rect());
        // Over the whole screen, so that nothing under it takes a click meanwhile.
        auto *cover = new QWidget(view);
        cover->setObjectName(QStringLiteral("awayQuestion"));
        QPalette shade = cover->palette();
        // A half-transparent grey, so the activities show through but look inactive.
        shade.setColor(QPalette::Window, QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.5f));
        cover->setPalette(shade);
        cover->setAutoFillBackground(true);
        FrameLayout::setFrame(cover, bounds);

        auto *card = new QFrame(cover);
        card->setObjectName(QStringLiteral("awayCard"));
        card->setFrameShape(QFrame::StyledPanel);
        QPalette plain = card->palette();
        plain.setColor(QPalette::Window, Qt::white);
        card->setPalette(plain);
        card->setAutoFillBackground(true);
        card->setAccessibleName(tr("Time away"));
        FrameLayout::setFrame(card,
                              {(bounds.width() - kCardSize.width()) / 2, bounds.height() - kCardSize.height() - 40,
                               kCardSize.width(), kCardSize.height()});

        m_awayLabel = new TextView(card);
        QFont bold = m_awayLabel->font();
        bold.setBold(true);
        m_awayLabel->setFont(bold);
        // The labels span the card less 15 on each side: 260 wide for a 290 card.
        FrameLayout::setFrame(m_awayLabel, {15, 110, kCardSize.width() - 30, 28});
        m_runningLabel = new TextView(card);
        FrameLayout::setFrame(m_runningLabel, {15, 55, kCardSize.width() - 30, 52});

        m_discardButton = new PushButton(card);
        m_discardButton->setTitle(tr("Discard"));
        m_discardButton->setToolTip(tr("Pause them at the moment you left"));
        FrameLayout::setFrame(m_discardButton, {15, 12, 120, 32});
        m_keepButton = new PushButton(card);
        m_keepButton->setTitle(tr("Keep"));
        m_keepButton->setToolTip(tr("Count the time away"));
        // x = 290 - 135 = 155, so Keep ends 15 from the card's edge, matching Discard's 15 from
        // the other edge.
        FrameLayout::setFrame(m_keepButton, {kCardSize.width() - 135, 12, 120, 32});
        connect(m_keepButton, &QPushButton::clicked, this, &AwayController::keep);
        connect(m_discardButton, &QPushButton::clicked, this, &AwayController::discard);
        // Keep, the answer that changes nothing, comes first.
        QWidget::setTabOrder(m_keepButton, m_discardButton);

        // The filter is a child of the cover, so it is deleted with it; every Escape ends in
        // keep().
        auto *escape = new EscapeFilter([this] { keep(); }, cover);
        for (QWidget *widget : {cover, static_cast<QWidget *>(card), static_cast<QWidget *>(m_keepButton),
                                static_cast<QWidget *>(m_discardButton)})
            widget->installEventFilter(escape);

        m_question = cover;
        // Folding the panel without an answer keeps the time; so does a sign-out.
        m_panelConnection = connect(panel, &PanelController::hasActivePanelChanged, this, [this](bool open) {
            if (!open)
                keep();
        });
        connect(screen->model(), &ActivitiesModel::cleared, cover, [this] { keep(); });
        cover->show();
    }
    m_awayLabel->setString(away);
    m_runningLabel->setString(running);
    // Both texts in one name, so a screen reader announces the whole question on the cover.
    m_question->setAccessibleName(away + QLatin1Char(' ') + running);
    m_question->raise();
    // Focus on Keep: a key press that answers without reading changes nothing.
    m_keepButton->setFocus(Qt::OtherFocusReason);
}

void AwayController::keep()
{
    // Logs only when a question was on screen; forget() runs in every case.
    if (m_question)
        qCInfo(lcZorvel) << "Time away kept";
    forget();
}

void AwayController::discard()
{
    ActivitiesModel *activities = model();
    // Copied first, because forget() clears the members.
    const QList<ActivityPtr> running = m_running;
    const QDateTime leftAt = m_leftAt;
    forget();
    // No model, or nothing recorded as running: nothing to pause.
    if (!activities || running.isEmpty())
        return;
    qCInfo(lcZorvel).noquote() << "Time away discarded: pausing" << running.size() << "activities at"
                               << leftAt.toString(Qt::ISODate);
    activities->pauseActivitiesAt(running, leftAt);
}

void AwayController::forget()
{
    // An invalid m_leftAt is the idle state that personReturned and ask() check.
    m_leftAt = QDateTime();
    m_backAt = QDateTime();
    m_running.clear();
    m_signedInWhenLeft = false;
    disconnect(m_panelConnection);
    if (m_question) {
        QWidget *question = m_question;
        QWidget *screen = question->parentWidget();
        // Checked before the delete, while the focused widget still exists.
        const bool hadFocus = question->isAncestorOf(QApplication::focusWidget());
        // Cleared before the delete, so question() is already null while the cover is being
        // destroyed.
        m_question = nullptr;
        delete question;
        // The keyboard goes back to the screen, where it was before the question.
        if (hadFocus && screen)
            screen->setFocus(Qt::OtherFocusReason);
    }
}
