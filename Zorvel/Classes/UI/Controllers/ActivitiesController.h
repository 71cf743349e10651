// The signed-in screen: the account's activities above a grid of activity
// types (groups open in place), a bar with "Reload" and a Logout/Quit menu, and
// the one-second tick that keeps every elapsed time current while the screen is
// shown. What it shows and does lives in its ActivitiesModel; the screen builds
// the widgets and forwards.
#pragma once

#include "Platform/CollectionView.h"
#include "Platform/PushButton.h"
#include "Platform/TextView.h"
#include "Service/ActivityType.h"
#include "UI/Common/ZVController.h"
#include "UI/Common/ZVFlowLayout.h"
#include "UI/Controllers/ActivitiesControllerDelegate.h"
#include "UI/Controllers/ActivitiesModel.h"
#include "UI/Controllers/ActivityViewCell.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <optional>

inline const QString kActivityCellId = QStringLiteral("ActivityCellId");
inline const QString kTypeCellId = QStringLiteral("TypeCellId");

class ActivitiesController final : public ZVController,
                                   public CollectionViewDataSource,
                                   public CollectionViewDelegate,
                                   public ZVFlowLayoutDelegate,
                                   public ActivityViewCellDelegate
{
    Q_OBJECT
public:
    explicit ActivitiesController(const QRectF &frame, QObject *parent = nullptr);
    ~ActivitiesController() override;

    // Not owned: the panel controller owns this screen and outlives it.
    ActivitiesControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(ActivitiesControllerDelegate *delegate) { m_delegate = delegate; }

    // The records, the group being browsed and the loading state; owned.
    ActivitiesModel *model() const { return m_model; }

    const QList<ActivityTypePtr> &activityTypes() const { return m_model->activityTypes(); }
    void setActivityTypes(const QList<ActivityTypePtr> &types) { m_model->setActivityTypes(types); }
    const QList<ActivityTypePtr> &activityTypesShown() const { return m_model->activityTypesShown(); }
    void setActivityTypesShown(const QList<ActivityTypePtr> &types) { m_model->setActivityTypesShown(types); }
    const QList<ActivityPtr> &activities() const { return m_model->activities(); }
    void setActivities(const QList<ActivityPtr> &activities) { m_model->setActivities(activities); }
    const ActivityTypeGroupPtr &parentGroup() const { return m_model->parentGroup(); }
    void setParentGroup(const ActivityTypeGroupPtr &group) { m_model->setParentGroup(group); }

    // Null until the view is built; active only while the view is shown.
    QTimer *timer() const { return m_timer; }
    CollectionView *collectionView() const { return m_collectionView; }
    TextView *errorTextView() const { return m_errorTextView; }
    QToolButton *menuButton() const { return m_menuButton; }
    PushButton *reloadButton() const { return m_reloadButton; }
    ZVFlowLayout *flowLayout() const { return m_flowLayout; }

    // Types, then activities; the collection is reloaded once both have arrived.
    void loadData();
    // Clears the error display and loads anew.
    void reload();
    void showError(const QString &text);

    ActivityTypePtr findTypeById(const std::optional<QString> &typeId) const { return m_model->findTypeById(typeId); }
    static QString generateGUID() { return ActivitiesModel::generateGUID(); }

    // The bar's actions. Logout also empties the screen, so that nothing of the
    // account is shown, ticked or acted on; the next showing loads afresh.
    void onLogout();
    void onQuit();
    void onReload();
    // Posts "TimerTickNotification" and, while the view is shown, aims the timer at the next second.
    void onTick();
    // From `now` to the next tick: just past the next whole second, so that every
    // shown time (whole seconds since a whole-second start) advances by exactly one.
    static int msecsToNextTick(const QDateTime &now);
    static constexpr int kTickPastTheSecondMs = 50;

    // CollectionViewDataSource
    qint64 numberOfSectionsInCollectionView(CollectionView *collectionView) override;
    qint64 numberOfItemsInSection(CollectionView *collectionView, qint64 section) override;
    CollectionViewCell *cellForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) override;
    // CollectionViewDelegate
    void didSelectItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) override;
    // ZVFlowLayoutDelegate
    QSizeF sizeForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) override;
    double heightForHeaderInSection(CollectionView *collectionView, qint64 section) override;
    double heightForFooterInSection(CollectionView *collectionView, qint64 section) override;
    // ActivityViewCellDelegate
    void didStopActivity(const ActivityPtr &activity) override;
    void didPauseActivity(const ActivityPtr &activity) override;
    void didResumeActivity(const ActivityPtr &activity) override;

protected:
    void zvViewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBottomBar(double width);
    std::optional<QImage> tintedImage(const ActivityTypePtr &type) const;
    void modelContentsChanged();
    void modelStatusChanged(ActivitiesModel::Status status);
    void modelCleared();

    ActivitiesControllerDelegate *m_delegate = nullptr;
    ActivitiesModel *m_model = nullptr;

    QPointer<QTimer> m_timer;
    QPointer<CollectionView> m_collectionView;
    QPointer<TextView> m_errorTextView;
    QPointer<QToolButton> m_menuButton;
    QPointer<PushButton> m_reloadButton;
    ZVFlowLayout *m_flowLayout = nullptr;
    bool m_loadWhenShown = false;
};
