#include "UI/Controllers/ActivitiesModel.h"

#include "Extensions/QList+Extension.h"
#include "Platform/Clock.h"

#include <QPointer>
#include <QUuid>

#include <utility>

ActivitiesModel::Service ActivitiesModel::Service::sharedClient()
{
    return {
        [](ZVClient::TypesHandler handler) { ZVClient::sharedInstance().getTypesWithHandler(std::move(handler)); },
        [](ZVClient::ActivitiesHandler handler) {
            ZVClient::sharedInstance().getActivitiesWithHandler(std::move(handler));
        },
        [](const ActivityPtr &activity, ZVClient::ErrorHandler handler) {
            ZVClient::sharedInstance().postActivity(activity, std::move(handler));
        },
        [](const ActivityPtr &activity, ZVClient::ErrorHandler handler) {
            ZVClient::sharedInstance().putActivity(activity, std::move(handler));
        },
        [](ZVClient::LogoutHandler handler) { ZVClient::sharedInstance().logout(std::move(handler)); },
    };
}

ActivitiesModel::ActivitiesModel(QObject *parent)
    : ActivitiesModel(Service::sharedClient(), parent)
{ }

ActivitiesModel::ActivitiesModel(Service service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{ }

ActivityTypePtr ActivitiesModel::findTypeById(const std::optional<QString> &typeId) const
{
    if (!typeId)
        return nullptr;
    for (const ActivityTypePtr &type : m_activityTypes)
        if (type->guid() == *typeId)
            return type;
    return nullptr;
}

QString ActivitiesModel::generateGUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void ActivitiesModel::setStatus(Status status, const QString &errorText)
{
    m_status = status;
    m_errorText = errorText;
    emit statusChanged(status);
}

void ActivitiesModel::loadData()
{
    // A change in flight loads anew once it has answered; a load now would
    // only lift the overlay before that.
    if (m_changeInFlight)
        return;
    load();
}

void ActivitiesModel::load()
{
    m_parentGroup.reset();
    setStatus(Status::Loading);
    QPointer<ActivitiesModel> self(this);
    const quint64 request = ++m_request;
    m_service.getTypes([self, request](const auto &types, const auto &error) {
        if (!self || !self->isAwaited(request))
            return;
        if (error || !types)
            return self->fail(error ? error->localizedDescription() : QString());
        // The collection keeps showing the previous data until the activities are in too.
        self->m_activityTypes = Extension::flatten(*types);
        self->m_activityTypesShown = self->m_activityTypes;
        self->m_service.getActivities([self, request](const auto &activities, const auto &error) {
            if (!self || !self->isAwaited(request))
                return;
            if (error || !activities)
                return self->fail(error ? error->localizedDescription() : QString());
            self->m_activities = *activities;
            emit self->contentsChanged();
            self->setStatus(Status::Shown);
        });
    });
}

void ActivitiesModel::fail(const QString &errorText)
{
    // Whatever else is still on its way may not hide this failure.
    ++m_request;
    m_changeInFlight = false;
    setStatus(Status::Failed, errorText);
}

void ActivitiesModel::showGroup(const ActivityTypeGroupPtr &group)
{
    m_parentGroup = group;
    QList<ActivityTypePtr> shown {ActivityType::upType()};
    if (group && group->children())
        shown.append(*group->children());
    m_activityTypesShown = shown;
}

void ActivitiesModel::selectTypeAtIndex(qint64 index)
{
    if (index < 0 || index >= m_activityTypesShown.size())
        return;
    const ActivityTypePtr type = m_activityTypesShown.at(index);

    if (auto group = std::dynamic_pointer_cast<ActivityTypeGroup>(type)) {
        showGroup(group);
    } else if (type == ActivityType::upType()) {
        const std::optional<QString> parentGuid = m_parentGroup ? m_parentGroup->parentGuid() : std::nullopt;
        if (parentGuid && !parentGuid->isEmpty()) {
            showGroup(std::dynamic_pointer_cast<ActivityTypeGroup>(findTypeById(parentGuid)));
        } else {
            m_parentGroup.reset();
            m_activityTypesShown = m_activityTypes;
        }
    } else {
        startActivity(type);
        return;
    }
    emit contentsChanged();
}

bool ActivitiesModel::beginChange()
{
    if (m_changeInFlight)
        return false;
    m_changeInFlight = true;
    // A load sent before the change shows what the change is about to alter.
    ++m_request;
    setStatus(Status::Loading);
    return true;
}

void ActivitiesModel::startActivity(const ActivityTypePtr &type)
{
    if (!type || !beginChange())
        return;
    auto activity = std::make_shared<Activity>();
    activity->setGuid(generateGUID());
    activity->setStart(Clock::now());
    activity->setState(ActivityStateRunning);
    activity->setTypeId(type->guid());
    activity->setComment(QStringLiteral(""));
    activity->setIntervals({});
    m_service.postActivity(activity, loadAfterChange());
}

void ActivitiesModel::closeRunningPeriod(const ActivityPtr &activity, const QDateTime &moment)
{
    if (activity->state() != ActivityStateRunning)
        return;
    auto interval = std::make_shared<Interval>();
    interval->setGuid(generateGUID());
    interval->setFrom(activity->start());
    // With the clock behind the start (stepped back, or the activity began on
    // another machine) the span closes at its start: the service refuses a span
    // that ends before it begins, and the activity could never be paused or stopped.
    interval->setTo(activity->start() && moment < *activity->start() ? *activity->start() : moment);
    QList<IntervalPtr> intervals = activity->intervals();
    intervals.append(interval);
    activity->setIntervals(intervals);
}

ZVClient::ErrorHandler ActivitiesModel::loadAfterChange()
{
    return
        [self = QPointer<ActivitiesModel>(this), generation = m_accountGeneration](const std::optional<Error> &error) {
            if (!self || !self->isCurrent(generation))
                return;
            if (error)
                return self->fail(error->localizedDescription());
            // The overlay stays up through the load that shows the change.
            self->m_changeInFlight = false;
            self->load();
        };
}

void ActivitiesModel::changeActivity(const ActivityPtr &activity, ActivityState state)
{
    if (!activity || m_changeInFlight)
        return;
    // Stop and pause close the running period; resume opens a new one now.
    if (state == ActivityStateRunning)
        activity->setStart(Clock::now());
    else
        closeRunningPeriod(activity, Clock::now());
    activity->setState(state);
    beginChange();
    m_service.putActivity(activity, loadAfterChange());
}

void ActivitiesModel::stopActivity(const ActivityPtr &activity)
{
    changeActivity(activity, ActivityStateStopped);
}

void ActivitiesModel::pauseActivity(const ActivityPtr &activity)
{
    changeActivity(activity, ActivityStatePaused);
}

void ActivitiesModel::resumeActivity(const ActivityPtr &activity)
{
    changeActivity(activity, ActivityStateRunning);
}

QList<ActivityPtr> ActivitiesModel::activitiesRunningAt(const QDateTime &moment) const
{
    QList<ActivityPtr> running;
    for (const ActivityPtr &activity : m_activities)
        if (activity->state() == ActivityStateRunning && activity->start() && *activity->start() <= moment)
            running.append(activity);
    return running;
}

void ActivitiesModel::pauseActivitiesAt(const QList<ActivityPtr> &activities, const QDateTime &moment)
{
    QList<ActivityPtr> changed;
    for (ActivityPtr activity : activities) {
        // A load since the list was taken holds new records of the same activities.
        for (const ActivityPtr &loaded : std::as_const(m_activities))
            if (activity && loaded->guid() == activity->guid())
                activity = loaded;
        // Paused or stopped meanwhile (on another computer): its time is already settled.
        if (!activity || activity->state() != ActivityStateRunning || changed.contains(activity))
            continue;
        closeRunningPeriod(activity, moment);
        activity->setState(ActivityStatePaused);
        changed.append(activity);
    }
    if (changed.isEmpty())
        return;
    setStatus(Status::Loading);
    // Every answer is awaited, so that the one load shows all of them; the first
    // failure is the one shown.
    struct Pending
    {
        qsizetype left;
        std::optional<Error> error;
        ZVClient::ErrorHandler done;
    };
    auto pending = std::make_shared<Pending>(Pending {changed.size(), std::nullopt, loadAfterChange()});
    for (const ActivityPtr &activity : std::as_const(changed)) {
        m_service.putActivity(activity, [pending](const std::optional<Error> &error) {
            if (error && !pending->error)
                pending->error = error;
            if (--pending->left == 0)
                pending->done(pending->error);
        });
    }
}

QString ActivitiesModel::awayText(qint64 minutes)
{
    return minutes == 1 ? tr("You were away for 1 minute.") : tr("You were away for %1 minutes.").arg(minutes);
}

QString ActivitiesModel::runningText(const QList<ActivityPtr> &activities) const
{
    QStringList names;
    for (const ActivityPtr &activity : activities) {
        const ActivityTypePtr type = findTypeById(activity->typeId());
        const QString name = type ? type->name() : tr("Unknown type");
        if (!names.contains(name))
            names.append(name);
    }
    if (names.isEmpty())
        return QString();
    // Joined here rather than by the locale, whose lists are bare commas in the C locale.
    const QString list = names.size() == 1
        ? names.first()
        : tr("%1 and %2").arg(names.mid(0, names.size() - 1).join(tr(", ")), names.last());
    return names.size() == 1 ? tr("%1 was running.").arg(list) : tr("%1 were running.").arg(list);
}

void ActivitiesModel::logout()
{
    // The sign-in's answers still on their way are dropped from here on; the
    // login screen says so should the keyring keep the token.
    ++m_accountGeneration;
    ++m_request;
    m_changeInFlight = false;
    m_service.logout({});
    m_activityTypes.clear();
    m_activityTypesShown.clear();
    m_activities.clear();
    m_parentGroup.reset();
    m_status = Status::Shown;
    m_errorText.clear();
    emit cleared();
}
