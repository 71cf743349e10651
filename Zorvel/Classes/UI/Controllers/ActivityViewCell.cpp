#include "UI/Controllers/ActivityViewCell.h"

#include "Platform/Clock.h"
#include "Platform/FrameLayout.h"
#include "Platform/Geometry.h"
#include "Platform/Images.h"
#include "Platform/Log.h"
#include "Platform/TextView.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr QSizeF kCellSize {400, 50};
constexpr QRectF kTypeLabelFrame {50, 35, 100, 15};
constexpr QRectF kTypeImageFrame {0, 0, 50, 50};
constexpr QRectF kTimerLabelFrame {50, 0, 100, 35};
constexpr QRectF kPauseResumeFrame {210, 2, 46, 46};
constexpr QRectF kStopFrame {260, 2, 46, 46};

} // namespace

ActivityViewCell::ActivityViewCell(const QRectF &frame, QWidget *parent)
    : CollectionViewCell(parent)
{
    FrameLayout::setFrame(this, {frame.x(), frame.y(), kCellSize.width(), kCellSize.height()});
    QWidget *content = contentView();

    m_typeLabel = makeLabel(content, 12, kTypeLabelFrame);
    elideText(m_typeLabel);

    m_typeImageView = new QLabel(content);
    m_typeImageView->setAlignment(Qt::AlignCenter);
    m_typeImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    FrameLayout::setFrame(m_typeImageView, kTypeImageFrame);

    m_timerLabel = makeLabel(content, 18, kTimerLabelFrame);
    // A fixed name keeps the label from telling a screen reader of every tick; the
    // row's name carries the time whenever it is asked for.
    m_timerLabel->setAccessibleName(tr("Elapsed time"));

    m_pauseButton = makeButton(QStringLiteral("pause@2x.png"), tr("Pause"), kPauseResumeFrame);
    QObject::connect(m_pauseButton, &QPushButton::clicked, this, [this] { onPause(); });
    m_resumeButton = makeButton(QStringLiteral("resume@2x.png"), tr("Resume"), kPauseResumeFrame);
    QObject::connect(m_resumeButton, &QPushButton::clicked, this, [this] { onResume(); });
    m_stopButton = makeButton(QStringLiteral("stop@2x.png"), tr("Stop"), kStopFrame);
    QObject::connect(m_stopButton, &QPushButton::clicked, this, [this] { onStop(); });

    m_tickToken = NotificationCenter::defaultCenter().addObserver(kTimerTickNotification,
                                                                  [this](const QString &) { onTick(); });
}

ActivityViewCell::~ActivityViewCell()
{
    NotificationCenter::defaultCenter().removeObserver(m_tickToken);
}

QPushButton *ActivityViewCell::makeButton(const QString &imageName, const QString &accessibleName, const QRectF &frame)
{
    auto *button = new QPushButton(contentView());
    const QSize size(int(frame.width()), int(frame.height()));
    // Both densities, so that the image stays crisp when the row is drawn at 2x.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0})
        if (const std::optional<QPixmap> pixmap = Images::pixmap(imageName, size, ratio))
            icon.addPixmap(*pixmap);
    button->setIcon(icon);
    button->setIconSize(size);
    button->setFlat(true);
    // Borderless on a clear background; a soft disc behind the image while it is pressed.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"
                       "QPushButton:pressed { background: rgba(0, 0, 0, 30); border-radius: 23px; }"
                       "QPushButton:focus { border: 2px solid palette(highlight); border-radius: 23px; }"));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    // The collection hands Tab to the selected row's buttons; a click leaves the
    // keyboard where it was. Return acts as Space does.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    FrameLayout::setFrame(button, frame);
    return button;
}

void ActivityViewCell::setTypeImage(const std::optional<QImage> &image)
{
    Images::showInImageView(m_typeImageView, image);
}

void ActivityViewCell::setupWithActivity(const ActivityPtr &activity)
{
    const ActivityState state = activity ? activity->state() : ActivityStateStopped;
    // A stopped activity can be neither paused nor resumed from its row.
    m_pauseButton->setVisible(state == ActivityStateRunning);
    m_resumeButton->setVisible(state == ActivityStatePaused);
    m_activity = activity;
    updateDuration();
}

qint64 ActivityViewCell::elapsedSeconds(const Activity *activity, const QDateTime &now)
{
    if (!activity)
        return 0;
    qint64 total = 0;
    for (const IntervalPtr &interval : activity->intervals())
        if (interval)
            total += interval->duration();
    // Only the open period advances: a paused or stopped activity's time lies in its
    // intervals already, and its start is the start of the last period it ran.
    if (activity->state() == ActivityStateRunning && activity->start())
        total += activity->start()->msecsTo(now) / 1000; // whole seconds, truncated toward zero
    return total;
}

QString ActivityViewCell::durationText(qint64 seconds)
{
    const long long hours = seconds / 3600;
    const long long minutes = (seconds % 3600) / 60;
    const long long secs = seconds % 60;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", hours, minutes, secs);
}

QString ActivityViewCell::accessibleText() const
{
    QString state;
    switch (m_activity ? m_activity->state() : ActivityStateStopped) {
    case ActivityStateRunning:
        state = tr("running");
        break;
    case ActivityStatePaused:
        state = tr("paused");
        break;
    default:
        state = tr("stopped");
        break;
    }
    return tr("%1, %2, %3").arg(m_typeLabel->string(), m_timerLabel->string(), state);
}

void ActivityViewCell::updateDuration()
{
    // setText, not setString: a description that changes every second would be announced.
    m_timerLabel->setText(durationText(elapsedSeconds(m_activity.get(), Clock::now())));
    FrameLayout::setFrame(m_timerLabel, kTimerLabelFrame);
    qCDebug(lcTimer, "Timer label: %s", qUtf8Printable(Geometry::toString(FrameLayout::frame(m_timerLabel))));
}

void ActivityViewCell::onStop()
{
    if (m_delegate && m_activity)
        m_delegate->didStopActivity(m_activity);
}

void ActivityViewCell::onPause()
{
    if (m_delegate && m_activity)
        m_delegate->didPauseActivity(m_activity);
}

void ActivityViewCell::onResume()
{
    if (m_delegate && m_activity)
        m_delegate->didResumeActivity(m_activity);
}

void ActivityViewCell::onTick()
{
    updateDuration();
}
