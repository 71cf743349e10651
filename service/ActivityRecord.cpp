/*
 * Converts one activity between its JSON form and an ActivityRecord. fromJson checks the fields in
 * a fixed order and stops at the first bad one, writing the reason into the optional error text.
 * toJson writes the same field names back, with a missing start as an explicit null, so its output
 * reads back through fromJson. lastActive gives the latest second the record shows, and
 * saveActivity stores that value next to each activity.
 */
#include "ActivityRecord.h"

#include <QJsonArray>
#include <QSet>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Whole seconds only; beyond 2^53 a double no longer holds every integer.
std::optional<qint64> readSeconds(const QJsonValue &value)
{
    // Only JSON numbers qualify: a numeric string such as "60" is refused, and so is a missing
    // value, which arrives here as undefined.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Example: 12.5 fails the trunc test, NaN and infinity fail isfinite, and 1e16 is past the
    // bound, while 1e15 passes; negative seconds pass down to minus the same bound.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    // The bound keeps the value far inside qint64, so this cast cannot overflow.
    return static_cast<qint64>(number);
}

// Bounds on what one activity may carry, so that the largest listing an account may hold stays
// far below what a client reads in one answer (a character may take six bytes in JSON).
constexpr qsizetype kMaxIdLength = 128;
constexpr qsizetype kMaxCommentLength = 1024;

// The comparison is exact, so "Running" or " running" is refused.
bool isKnownStatus(const QString &status)
{
    return status == "running"_L1 || status == "paused"_L1 || status == "stopped"_L1;
}
} // namespace

QJsonObject ActivityRecord::toJson() const
{
    // Spans are written in list order, which is the order fromJson read them and the position
    // order the database keeps.
    QJsonArray spans;
    for (const Interval &interval : intervals)
        spans.append(QJsonObject {{u"id"_s, interval.id}, {u"from"_s, interval.from}, {u"to"_s, interval.to}});
    return {
        {u"id"_s, id},
        {u"typeId"_s, typeId},
        {u"comment"_s, comment},
        {u"status"_s, status},
        {u"start"_s, start ? QJsonValue(*start) : QJsonValue(QJsonValue::Null)},
        {u"intervals"_s, spans},
    };
}

// fallbackId is used only when id is absent or null; an id that is present but empty, or is not a
// string, fails even when a fallback is given.
std::optional<ActivityRecord> ActivityRecord::fromJson(const QJsonObject &object, const QString &fallbackId,
                                                       QString *error)
{
    // Every failure goes through here; error may be null, and the caller then sees only an empty
    // result.
    const auto fail = [error](const QString &why) -> std::optional<ActivityRecord> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    ActivityRecord record;

    const QJsonValue id = object.value("id"_L1);
    if (id.isUndefined() || id.isNull()) {
        if (fallbackId.isEmpty())
            return fail(u"\"id\" is missing"_s);
        record.id = fallbackId;
    } else if (!id.isString() || id.toString().isEmpty()) {
        return fail(u"\"id\" must be a non-empty string"_s);
    } else {
        record.id = id.toString();
    }
    // The length limit also holds for a fallback id.
    if (record.id.size() > kMaxIdLength)
        return fail(u"\"id\" is longer than %1 characters"_s.arg(kMaxIdLength));

    const QJsonValue typeId = object.value("typeId"_L1);
    if (!typeId.isString() || typeId.toString().isEmpty())
        return fail(u"\"typeId\" must be a non-empty string"_s);
    record.typeId = typeId.toString();
    if (record.typeId.size() > kMaxIdLength)
        return fail(u"\"typeId\" is longer than %1 characters"_s.arg(kMaxIdLength));

    // comment may be absent or null, which leaves it empty; any other non-string, such as 42,
    // fails.
    const QJsonValue comment = object.value("comment"_L1);
    if (comment.isString())
        record.comment = comment.toString();
    else if (!comment.isUndefined() && !comment.isNull())
        return fail(u"\"comment\" must be a string"_s);
    if (record.comment.size() > kMaxCommentLength)
        return fail(u"\"comment\" is longer than %1 characters"_s.arg(kMaxCommentLength));

    const QJsonValue status = object.value("status"_L1);
    // status is required, and a number or null gets the same message as an unknown word.
    if (!status.isString() || !isKnownStatus(status.toString()))
        return fail(u"\"status\" must be one of \"running\", \"paused\", \"stopped\""_s);
    record.status = status.toString();

    const QJsonValue start = object.value("start"_L1);
    // An absent or null start leaves record.start empty; a present one must pass readSeconds, so
    // "start": 1.5 fails.
    if (!start.isUndefined() && !start.isNull()) {
        record.start = readSeconds(start);
        if (!record.start)
            return fail(u"\"start\" must be a whole number of seconds or null"_s);
    }

    const QJsonValue intervals = object.value("intervals"_L1);
    // intervals is optional: when it is undefined or null, toArray yields an empty array and the
    // loop below does nothing.
    if (!intervals.isUndefined() && !intervals.isNull() && !intervals.isArray())
        return fail(u"\"intervals\" must be an array"_s);
    // Span ids only have to be unique within this one activity; they are not compared with the ids
    // of other activities.
    QSet<QString> seen;
    const QJsonArray spans = intervals.toArray();
    for (qsizetype i = 0; i < spans.size(); ++i) {
        // Each message names the span by its index, e.g. the third span with a bad id gives
        // "intervals[2].id must be a non-empty string".
        const QString where = u"intervals[%1]"_s.arg(i);
        if (!spans[i].isObject())
            return fail(where + u" must be an object"_s);
        const QJsonObject span = spans[i].toObject();
        Interval interval;
        const QJsonValue spanId = span.value("id"_L1);
        if (!spanId.isString() || spanId.toString().isEmpty())
            return fail(where + u".id must be a non-empty string"_s);
        interval.id = spanId.toString();
        if (interval.id.size() > kMaxIdLength)
            return fail(where + u".id is longer than %1 characters"_s.arg(kMaxIdLength));
        if (seen.contains(interval.id))
            return fail(where + u".id repeats an earlier interval's id"_s);
        seen.insert(interval.id);
        const std::optional<qint64> from = readSeconds(span.value("from"_L1));
        const std::optional<qint64> to = readSeconds(span.value("to"_L1));
        // A missing from or to reaches readSeconds as undefined and fails here.
        if (!from || !to)
            return fail(where + u" needs \"from\" and \"to\" as whole numbers of seconds"_s);
        // A zero-length span, with from equal to to, is accepted.
        if (*to < *from)
            return fail(where + u" ends (\"to\") before it begins (\"from\")"_s);
        interval.from = *from;
        interval.to = *to;
        record.intervals.append(interval);
    }
    return record;
}

// Example: a start of 100 with spans ending at 50 and 200 gives 200; no start and no spans gives
// 0.
qint64 ActivityRecord::lastActive() const
{
    qint64 latest = start.value_or(0);
    for (const Interval &interval : intervals)
        latest = qMax(latest, interval.to);
    return latest;
}
