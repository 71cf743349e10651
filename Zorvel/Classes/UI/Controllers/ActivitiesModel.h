// What the activities screen shows and does, without its widgets: the account's
// types and activities, the group being browsed, and the changes sent to the service.
#pragma once

#include "Service/ActivityType.h"
#include "Service/ZVClient.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class ActivitiesModel final : public QObject
{
    Q_OBJECT
public:
    // The requests the screen makes of the service client; a test answers them itself.
    struct Service
    {
        std::function<void(ZVClient::TypesHandler)> getTypes;
        std::function<void(ZVClient::ActivitiesHandler)> getActivities;
        std::function<void(const ActivityPtr &, ZVClient::ErrorHandler)> postActivity;
        std::function<void(const ActivityPtr &, ZVClient::ErrorHandler)> putActivity;
        std::function<void(ZVClient::LogoutHandler)> logout;

        // The one client of the program.
        static Service sharedClient();
    };

    enum class Status {
        Shown, // the collection with the last loaded data
        Loading, // a request runs
        Failed, // the collection hidden, errorText() shown
    };
    Q_ENUM(Status)

    explicit ActivitiesModel(QObject *parent = nullptr);
    explicit ActivitiesModel(Service service, QObject *parent = nullptr);

    // Every type of the account, groups followed by their descendants.
    const QList<ActivityTypePtr> &activityTypes() const { return m_activityTypes; }
    void setActivityTypes(const QList<ActivityTypePtr> &types) { m_activityTypes = types; }
    // The items of the types section, in display order.
    const QList<ActivityTypePtr> &activityTypesShown() const { return m_activityTypesShown; }
    void setActivityTypesShown(const QList<ActivityTypePtr> &types) { m_activityTypesShown = types; }
    const QList<ActivityPtr> &activities() const { return m_activities; }
    void setActivities(const QList<ActivityPtr> &activities) { m_activities = activities; }
    // The group being browsed; null at the top level.
    const ActivityTypeGroupPtr &parentGroup() const { return m_parentGroup; }
    void setParentGroup(const ActivityTypeGroupPtr &group) { m_parentGroup = group; }

    Status status() const { return m_status; }
    // The description of the last failure; empty unless the status is Failed.
    const QString &errorText() const { return m_errorText; }

    ActivityTypePtr findTypeById(const std::optional<QString> &typeId) const;
    // A new random UUID, 36 upper-case characters without braces.
    static QString generateGUID();

    // Types, then activities; contentsChanged() once both have arrived. Back to the top level.
    // Nothing while a change is in flight: the load after it shows its outcome.
    void loadData();
    // A start, pause, resume or stop was sent and has not been answered yet (the
    // load after it may still run). Another change is refused meanwhile.
    bool isChanging() const { return m_changeInFlight; }
    // An item of the types section: a group opens, "Go back" leads up, a plain type
    // starts an activity. An index outside the section does nothing.
    void selectTypeAtIndex(qint64 index);
    void startActivity(const ActivityTypePtr &type);
    // Each changes the activity in place, sends it, then loads anew; refused
    // while another change is in flight.
    void stopActivity(const ActivityPtr &activity);
    void pauseActivity(const ActivityPtr &activity);
    void resumeActivity(const ActivityPtr &activity);

    // The activities running at `moment`: in the running state and begun by then.
    QList<ActivityPtr> activitiesRunningAt(const QDateTime &moment) const;
    // Pauses each of these that still runs as if its pause had been clicked at
    // `moment`: the span ends then, not now. One load after the last answer.
    // An activity of the same id in the loaded list is the one changed.
    void pauseActivitiesAt(const QList<ActivityPtr> &activities, const QDateTime &moment);
    // "You were away for 12 minutes." and "Coding and Meeting were running.":
    // the question asked after a time away from the desk.
    static QString awayText(qint64 minutes);
    QString runningText(const QList<ActivityPtr> &activities) const;
    // Forgets the token and everything of the account; answers still on their way
    // belong to the previous account and are dropped.
    void logout();

signals:
    // The lists or the group changed: the collection must be asked anew.
    void contentsChanged();
    // Emitted on every change of status, also to the same one (a new request).
    void statusChanged(ActivitiesModel::Status status);
    // After logout(): the lists are empty and the status is Shown.
    void cleared();

private:
    void showGroup(const ActivityTypeGroupPtr &group);
    void setStatus(Status status, const QString &errorText = QString());
    void closeRunningPeriod(const ActivityPtr &activity, const QDateTime &moment);
    void changeActivity(const ActivityPtr &activity, ActivityState state);
    // The handler of a post or put: load anew on success, the error otherwise.
    ZVClient::ErrorHandler loadAfterChange();
    // Whether an answer to a request made under `generation` still counts.
    bool isCurrent(quint64 generation) const { return generation == m_accountGeneration; }
    // Whether the screen still waits for the load numbered `request`: a later
    // load, a change or a failure ends the wait for every earlier one.
    bool isAwaited(quint64 request) const { return request == m_request; }
    void load();
    bool beginChange();
    void fail(const QString &errorText);

    Service m_service;
    QList<ActivityTypePtr> m_activityTypes;
    QList<ActivityTypePtr> m_activityTypesShown;
    QList<ActivityPtr> m_activities;
    ActivityTypeGroupPtr m_parentGroup;
    Status m_status = Status::Shown;
    QString m_errorText;
    quint64 m_accountGeneration = 0;
    quint64 m_request = 0;
    bool m_changeInFlight = false;
};
