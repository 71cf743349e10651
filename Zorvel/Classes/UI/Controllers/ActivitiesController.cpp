#include "UI/Controllers/ActivitiesController.h"

#include "Extensions/QColor+Extension.h"
#include "Extensions/QImage+Extension.h"
#include "Platform/Clock.h"
#include "Platform/FrameLayout.h"
#include "Platform/Images.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PushButton.h"
#include "Platform/TextView.h"
#include "UI/Controllers/ActivityTypeViewCell.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace {

constexpr double kBarHeight = 40;
constexpr double kErrorHeight = 100;
constexpr QSizeF kActivityItemSize {320, 50};
constexpr QSizeF kTypeItemSize {53, 53};
const char kUnknownTypeName[] = QT_TRANSLATE_NOOP("ActivitiesController", "Unknown type");

// Three dots: the menu button's face.
QIcon menuIcon()
{
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60));
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(10 + i * 10, 20), 3, 3);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

ActivitiesController::ActivitiesController(const QRectF &frame, QObject *parent)
    : ZVController(frame, parent)
    , m_model(new ActivitiesModel(this))
{
    connect(m_model, &ActivitiesModel::contentsChanged, this, &ActivitiesController::modelContentsChanged);
    connect(m_model, &ActivitiesModel::statusChanged, this, &ActivitiesController::modelStatusChanged);
    connect(m_model, &ActivitiesModel::cleared, this, &ActivitiesController::modelCleared);
}

ActivitiesController::~ActivitiesController()
{
    // The timer holds the screen: it must never fire into a screen that is going away.
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
    }
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
        m_collectionView->setCollectionViewLayout(nullptr);
    }
}

void ActivitiesController::zvViewDidLoad()
{
    QWidget *root = view();
    const double width = root->width();
    const double height = root->height();

    m_errorTextView = new TextView(root);
    m_errorTextView->setAccessibleName(tr("Error"));
    FrameLayout::setFrame(m_errorTextView, {0, height - kErrorHeight, width, kErrorHeight});

    m_collectionView = new CollectionView(root);
    m_collectionView->setAccessibleName(tr("Activities and activity types"));
    FrameLayout::setFrame(m_collectionView, {0, kBarHeight, width, height - kBarHeight});
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    m_collectionView->registerClass<ActivityTypeViewCell>(kTypeCellId);
    m_collectionView->registerClass<ActivityViewCell>(kActivityCellId);
    m_flowLayout = new ZVFlowLayout(this);
    m_flowLayout->setDelegate(this);
    m_collectionView->setCollectionViewLayout(m_flowLayout);
    m_collectionView->reloadData();

    buildBottomBar(width);
    // The keyboard starts in the collection and reads on to the bar, left to right.
    root->setFocusProxy(m_collectionView);
    QWidget::setTabOrder(m_collectionView, m_reloadButton);
    QWidget::setTabOrder(m_reloadButton, m_menuButton);

    // Each tick re-arms the timer for just past the next second: a coarse or a
    // plain repeating timer drifts across the second, and the times shown then
    // now and then skip or repeat a second. It runs while the screen is shown.
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &ActivitiesController::onTick);

    loadData();
    root->installEventFilter(this);
}

bool ActivitiesController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && event->type() == QEvent::Show) {
        if (std::exchange(m_loadWhenShown, false))
            reload();
        // Every row shows this moment's time at once, and the tick goes on from there.
        onTick();
    } else if (watched == view() && event->type() == QEvent::Hide && m_timer) {
        // Nothing shows the time while the screen is hidden: nothing ticks.
        m_timer->stop();
    }
    return ZVController::eventFilter(watched, event);
}

int ActivitiesController::msecsToNextTick(const QDateTime &now)
{
    const int intoSecond = int(now.toMSecsSinceEpoch() % 1000 + 1000) % 1000;
    // A tick that fired a moment early still aims at the next second, not this one.
    return 1000 - intoSecond + kTickPastTheSecondMs;
}

void ActivitiesController::buildBottomBar(double width)
{
    QWidget *root = view();
    auto *bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("bottomBar"));
    // A palette, not a style sheet: a style sheet would hand the bar's buttons
    // the desktop theme's colours instead of the panel's own.
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor(179, 179, 179, 102));
    bar->setPalette(barPalette);
    bar->setAutoFillBackground(true);
    FrameLayout::setFrame(bar, {0, 0, width, kBarHeight});

    // A pull-down: the button itself is the untitled first item, the menu lists the rest.
    m_menuButton = new QToolButton(bar);
    m_menuButton->setAccessibleName(tr("Menu"));
    m_menuButton->setToolTip(tr("Logout or Quit"));
    m_menuButton->setIcon(menuIcon());
    m_menuButton->setIconSize(QSize(20, 20));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(0, 0, 0, 60); border-radius: 15px;"
                                               " background: rgba(255, 255, 255, 190); }"
                                               "QToolButton:pressed { background: rgba(200, 200, 200, 220); }"
                                               "QToolButton:focus { border: 2px solid palette(highlight); }"
                                               "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_menuButton);
    menu->setAccessibleName(tr("Menu"));
    menu->addAction(tr("Logout"), this, &ActivitiesController::onLogout);
    menu->addAction(tr("Quit"), this, &ActivitiesController::onQuit);
    m_menuButton->setMenu(menu);
    FrameLayout::setFrame(m_menuButton, {width - 35, 5, 30, 30});

    m_reloadButton = new PushButton(bar);
    m_reloadButton->setTitle(tr("Reload"));
    connect(m_reloadButton, &QPushButton::clicked, this, &ActivitiesController::onReload);
    FrameLayout::setFrame(m_reloadButton, {5, 5, 100, 30});

    bar->raise();
}

void ActivitiesController::loadData()
{
    m_model->loadData();
}

void ActivitiesController::modelContentsChanged()
{
    if (m_collectionView)
        m_collectionView->reloadData();
}

void ActivitiesController::modelStatusChanged(ActivitiesModel::Status status)
{
    switch (status) {
    case ActivitiesModel::Status::Shown:
        hideLoading();
        break;
    case ActivitiesModel::Status::Loading:
        showLoading();
        break;
    case ActivitiesModel::Status::Failed:
        showError(m_model->errorText());
        break;
    }
}

void ActivitiesController::reload()
{
    // The change in flight loads anew when it answers; until then its overlay stays.
    if (m_model->isChanging())
        return;
    m_errorTextView->setString(QString());
    m_collectionView->show();
    view()->setFocusProxy(m_collectionView);
    loadData();
}

void ActivitiesController::showError(const QString &text)
{
    hideLoading();
    m_collectionView->hide();
    // While the collection is hidden, Reload is the way on.
    view()->setFocusProxy(m_reloadButton);
    if (QWidget *focus = QApplication::focusWidget(); focus && m_collectionView->isAncestorOf(focus))
        m_reloadButton->setFocus(Qt::OtherFocusReason);
    m_errorTextView->setString(text);
}

qint64 ActivitiesController::numberOfSectionsInCollectionView(CollectionView *)
{
    return 2;
}

qint64 ActivitiesController::numberOfItemsInSection(CollectionView *, qint64 section)
{
    return section == 0 ? activities().size() : activityTypesShown().size();
}

std::optional<QImage> ActivitiesController::tintedImage(const ActivityTypePtr &type) const
{
    return Extension::imageTintedWithColor(Images::image(type->imageId()), Extension::colorWithRGB(type->color()));
}

CollectionViewCell *ActivitiesController::cellForItemAtIndexPath(CollectionView *collectionView,
                                                                 const IndexPath &indexPath)
{
    if (indexPath.section == 0) {
        auto *cell = static_cast<ActivityViewCell *>(
            collectionView->dequeueReusableCellWithIdentifier(kActivityCellId, indexPath));
        cell->setDelegate(this);
        const ActivityPtr &activity = m_model->activities().at(indexPath.item);
        // The service should only list activities of known types; a stray one still gets a readable row.
        const ActivityTypePtr type = findTypeById(activity->typeId());
        cell->setTypeImage(type ? tintedImage(type) : std::nullopt);
        cell->typeLabel()->setString(type ? type->name() : tr(kUnknownTypeName));
        cell->setToolTip(cell->typeLabel()->string());
        cell->setupWithActivity(activity);
        return cell;
    }

    auto *cell = static_cast<ActivityTypeViewCell *>(
        collectionView->dequeueReusableCellWithIdentifier(kTypeCellId, indexPath));
    const ActivityTypePtr &type = activityTypesShown().at(indexPath.item);
    if (type == ActivityType::upType()) {
        cell->typeLabel()->setString(tr("Go back"));
        cell->setTypeImage(std::nullopt);
        cell->childrenCountLabel()->setString(QString());
        cell->setAccessibleName(tr("Go back"));
        cell->setToolTip(tr("Go back"));
        return cell;
    }
    const auto group = std::dynamic_pointer_cast<ActivityTypeGroup>(type);
    cell->childrenCountLabel()->setString(group ? QString::number(group->children() ? group->children()->size() : 0)
                                                : QString());
    cell->typeLabel()->setString(type->name());
    cell->setTypeImage(tintedImage(type));
    // The whole name, also where the tile cuts it short.
    cell->setToolTip(type->name());
    cell->setAccessibleName(group ? tr("%1, group of %2").arg(type->name(), cell->childrenCountLabel()->string())
                                  : type->name());
    return cell;
}

void ActivitiesController::didSelectItemAtIndexPath(CollectionView *, const IndexPath &indexPath)
{
    // The overlay stops the pointer and the keyboard; an assistive tool's
    // "press" reaches the covered items all the same.
    if (loadingView())
        return;
    if (indexPath.section != 0)
        m_model->selectTypeAtIndex(indexPath.item);
}

QSizeF ActivitiesController::sizeForItemAtIndexPath(CollectionView *, const IndexPath &indexPath)
{
    return indexPath.section == 0 ? kActivityItemSize : kTypeItemSize;
}

double ActivitiesController::heightForHeaderInSection(CollectionView *, qint64)
{
    return 0;
}

double ActivitiesController::heightForFooterInSection(CollectionView *, qint64)
{
    return 0;
}

void ActivitiesController::didStopActivity(const ActivityPtr &activity)
{
    if (!loadingView())
        m_model->stopActivity(activity);
}

void ActivitiesController::didPauseActivity(const ActivityPtr &activity)
{
    if (!loadingView())
        m_model->pauseActivity(activity);
}

void ActivitiesController::didResumeActivity(const ActivityPtr &activity)
{
    if (!loadingView())
        m_model->resumeActivity(activity);
}

void ActivitiesController::onLogout()
{
    m_model->logout();
    m_loadWhenShown = true;
    if (m_delegate)
        m_delegate->didLogoutSuccessfully();
}

void ActivitiesController::modelCleared()
{
    if (m_collectionView) {
        // Rows kept for reuse still hold their activities, and every row ticks.
        for (QWidget *widget : m_collectionView->findChildren<QWidget *>())
            if (auto *cell = dynamic_cast<ActivityViewCell *>(widget))
                cell->setupWithActivity(nullptr);
        m_errorTextView->setString(QString());
        m_collectionView->show();
        m_collectionView->reloadData();
    }
    hideLoading();
}

void ActivitiesController::onQuit()
{
    qCInfo(lcZorvel, "onQuit:");
    QCoreApplication::quit();
}

void ActivitiesController::onReload()
{
    reload();
}

void ActivitiesController::onTick()
{
    if (m_timer && view()->isVisible())
        m_timer->start(msecsToNextTick(Clock::now()));
    NotificationCenter::defaultCenter().postNotification(kTimerTickNotification);
}
