// Tests of the reference service's API below oauth/api/: bearer tokens, the demo
// types, listing, creating and replacing activities, and the refusals with their bodies.
#include "TestSupport.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
using Header = QPair<QByteArray, QByteArray>;

// A type id of the account's catalogue; fill() puts it in place of %TYPE and activity() gives it
// to every activity it builds.
const QString kWork = u"5E6A1C00-0000-4000-8000-000000000001"_s;
// Id of the paused activity that init() posts before each test; the PUT rows and several tests
// address it.
const QString kExisting = u"0E0E0E0E-0000-4000-8000-000000000001"_s;

// Placeholders in the table bodies: %TYPE a type of the account, %NOW the time.
QByteArray fill(QByteArray body)
{
    // The body is taken by value, so the table rows keep their placeholders; %NOW becomes the
    // current time in whole seconds since the epoch, so a body with "start":%NOW gets the moment
    // the row runs as its start.
    return body.replace("%TYPE", kWork.toLatin1())
        .replace("%NOW", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
}

// Builds an activity in the shape the API stores and answers: an absent start becomes a JSON null,
// and each span gets the activity id, "-I" and its position counted from 1 as its id, so spans
// {{10, 20}, {30, 40}} for id X become intervals X-I1 and X-I2.
QJsonObject activity(const QString &id, const QString &status, std::optional<qint64> start,
                     const QList<std::pair<qint64, qint64>> &spans = {})
{
    QJsonArray intervals;
    int n = 0;
    for (const auto &[from, to] : spans)
        intervals.append(QJsonObject {{u"id"_s, u"%1-I%2"_s.arg(id).arg(++n)}, {u"from"_s, from}, {u"to"_s, to}});
    return {{u"id"_s, id},
            {u"typeId"_s, kWork},
            {u"comment"_s, u""_s},
            {u"status"_s, status},
            {u"start"_s, start ? QJsonValue(*start) : QJsonValue()},
            {u"intervals"_s, intervals}};
}

QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Collects the id of each element in listing order; an element without an id contributes an empty
// string.
QStringList ids(const QJsonArray &array)
{
    QStringList result;
    for (const QJsonValue &value : array)
        result.append(value.toObject().value("id"_L1).toString());
    return result;
}
} // namespace

class tst_ServiceApi : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void authorization_data();
    void authorization();
    void typesAreTheDemoCatalogue();
    void demoActivitiesRunAndPause();
    void writes_data();
    void writes();
    void listingKeepsRecentStoppedActivitiesOnly();
    void putReplacesStateAndIntervals();
    void accountsAreSeparate();

private:
    TestHttpReply api(const QByteArray &method, const QString &path, const QByteArray &body = {});
    QJsonArray listActivities();

    // init() builds a fresh service and client for each test, so posted activities or expired
    // tokens never carry over from one test to the next.
    std::unique_ptr<TestService> m_server;
    std::unique_ptr<TestHttp> m_http;
    // Access token of the demo account, sent by api() with every request.
    QString m_token;
};

void tst_ServiceApi::init()
{
    m_server = std::make_unique<TestService>();
    m_http = std::make_unique<TestHttp>(m_server->baseUrl());
    m_token = m_server->demoTokens().accessToken;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Every test starts with this one paused activity in the demo account; if posting it is
    // refused, the test fails before its own body runs.
    QCOMPARE(
        api("POST", u"activities"_s, toJson(activity(kExisting, u"paused"_s, now - 60, {{now - 60, now - 30}}))).status,
        201);
}

void tst_ServiceApi::cleanup()
{
    // The client is released before the service whose base URL it was built from.
    m_http.reset();
    m_server.reset();
}

TestHttpReply tst_ServiceApi::api(const QByteArray &method, const QString &path, const QByteArray &body)
{
    // Paths are relative to oauth/api/, and every call carries the demo bearer token and the JSON
    // header, so tests only name the method, the rest of the path and the body.
    return m_http->send(method, u"oauth/api/"_s + path, body, {TestHttp::bearer(m_token), TestHttp::json()});
}

QJsonArray tst_ServiceApi::listActivities()
{
    const TestHttpReply reply = api("GET", u"activities"_s);
    // A failed listing is only logged and its result still returned, so the comparisons that use
    // it report the mismatch with this cause in the output.
    if (reply.status != 200)
        qWarning("listing activities answered %d", reply.status);
    return reply.array();
}

void tst_ServiceApi::authorization_data()
{
    // target goes out verbatim through sendRaw, so extra leading slashes and unknown paths reach
    // the service unchanged; an empty error column means success with a JSON array as body.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QList<Header>>("headers"); // "%T" stands for a valid access token, "%R" for a refresh token
    QTest::addColumn<bool>("expire");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("description");

    const QString unauthorized = u"Full authentication is required to access this resource"_s;
    const QList<Header> bearer {{"Authorization", "Bearer %T"}};
    QTest::newRow("types") << QByteArray("/oauth/api/types") << bearer << false << 200 << QString() << QString();
    // Two or three leading slashes must be matched as if there were one.
    QTest::newRow("activities behind two slashes")
        << QByteArray("//oauth/api/activities") << bearer << false << 200 << QString() << QString();
    QTest::newRow("types behind three slashes")
        << QByteArray("///oauth/api/types") << bearer << false << 200 << QString() << QString();
    // The scheme name must be matched regardless of case.
    QTest::newRow("lower-case scheme") << QByteArray("/oauth/api/types")
                                       << QList<Header> {{"Authorization", "bearer %T"}} << false << 200 << QString()
                                       << QString();
    QTest::newRow("no token") << QByteArray("/oauth/api/types") << QList<Header>() << false << 401 << u"unauthorized"_s
                              << unauthorized;
    QTest::newRow("empty bearer") << QByteArray("/oauth/api/activities") << QList<Header> {{"Authorization", "Bearer "}}
                                  << false << 401 << u"unauthorized"_s << unauthorized;
    // Basic client credentials are not a bearer token and get the same unauthorized answer as a
    // missing header.
    QTest::newRow("client credentials instead of a token")
        << QByteArray("/oauth/api/types") << QList<Header> {TestHttp::basic(u"androidClient"_s, u"wombat"_s)} << false
        << 401 << u"unauthorized"_s << unauthorized;
    QTest::newRow("unknown token") << QByteArray("/oauth/api/types")
                                   << QList<Header> {{"Authorization", "Bearer feedface"}} << false << 401
                                   << u"invalid_token"_s << u"Invalid access token"_s;
    // A refresh token is refused as an unknown access token, so the two kinds of token are kept
    // apart.
    QTest::newRow("refresh token as access token")
        << QByteArray("/oauth/api/types") << QList<Header> {{"Authorization", "Bearer %R"}} << false << 401
        << u"invalid_token"_s << u"Invalid access token"_s;
    // expire makes the service expire every access token before the request, turning the demo
    // token into an expired one with its own description.
    QTest::newRow("expired token") << QByteArray("//oauth/api/activities") << bearer << true << 401
                                   << u"invalid_token"_s << u"Access token expired"_s;
    // An unknown path below oauth/api/ is checked for a token first: without one the answer is
    // 401, and only with a valid token does it become 404.
    QTest::newRow("unknown API path needs a token too")
        << QByteArray("/oauth/api/nothing") << QList<Header>() << false << 401 << u"unauthorized"_s << unauthorized;
    QTest::newRow("unknown API path") << QByteArray("/oauth/api/nothing") << bearer << false << 404 << u"not_found"_s
                                      << u"No resource at /oauth/api/nothing"_s;
    QTest::newRow("unknown path") << QByteArray("/favicon.ico") << QList<Header>() << false << 404 << u"not_found"_s
                                  << u"No resource at /favicon.ico"_s;
    // Even with a valid token, a path naming the test hooks below oauth/api/ is answered like any
    // unknown resource.
    QTest::newRow("test hooks are not API") << QByteArray("/oauth/api/__test/requests") << bearer << false << 404
                                            << u"not_found"_s << u"No resource at /oauth/api/__test/requests"_s;
}

void tst_ServiceApi::authorization()
{
    QFETCH(QByteArray, target);
    QFETCH(QList<Header>, headers);
    QFETCH(bool, expire);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, description);

    const TimeLoggingService::TokenPair tokens = m_server->demoTokens();
    // The placeholders are filled in on the fetched copy of the headers, with the tokens of this
    // test's own fresh service.
    for (Header &header : headers)
        header.second.replace("%T", tokens.accessToken.toLatin1()).replace("%R", tokens.refreshToken.toLatin1());
    description.replace(u"%T"_s, tokens.accessToken).replace(u"%R"_s, tokens.refreshToken);
    if (expire)
        m_server->service().expireAllAccessTokens();

    const TestHttpReply reply = m_http->sendRaw("GET", target, {}, headers);
    QCOMPARE(reply.status, status);
    // Every answer, error or success, known path or not, must be declared as JSON.
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    if (error.isEmpty()) {
        QVERIFY(QJsonDocument::fromJson(reply.body).isArray());
    } else {
        // Errors carry both error and error_description, and both are compared in full here.
        QCOMPARE(reply.object().value("error"_L1).toString(), error);
        QCOMPARE(reply.object().value("error_description"_L1).toString(), description);
    }
}

void tst_ServiceApi::typesAreTheDemoCatalogue()
{
    const TestHttpReply reply = api("GET", u"types"_s);
    QCOMPARE(reply.status, 200);
    const QJsonArray types = reply.array();

    QMap<QString, QJsonObject> byId;
    QStringList imageIds;
    for (const QJsonValue &value : types) {
        const QJsonObject type = value.toObject();
        // keys() is sorted, so each type must hold exactly these seven keys.
        QCOMPARE(type.keys(),
                 (QStringList {u"color"_s, u"group"_s, u"id"_s, u"imageId"_s, u"name"_s, u"order"_s, u"parentId"_s}));
        QVERIFY(type.value("id"_L1).isString() && type.value("name"_L1).isString());
        QVERIFY(type.value("group"_L1).isBool());
        QVERIFY(type.value("parentId"_L1).isNull() || type.value("parentId"_L1).isString());
        const double color = type.value("color"_L1).toDouble(-1);
        QVERIFY(color >= 0 && color <= 0xFFFFFF && color == std::trunc(color));
        QVERIFY(type.value("order"_L1).isDouble());
        byId.insert(type.value("id"_L1).toString(), type);
        // Only the image ids of types that are not groups are collected; groups are checked
        // separately below.
        if (!type.value("group"_L1).toBool())
            imageIds.append(type.value("imageId"_L1).toString());
    }
    // The map keeps one entry per id, so its size equals the count of types only if no id repeats.
    QCOMPARE(byId.size(), types.size()); // ids are unique

    imageIds.sort();
    QCOMPARE(imageIds,
             (QStringList {u"code"_s, u"design"_s, u"email"_s, u"lunch"_s, u"meeting"_s, u"phone"_s, u"reading"_s,
                           u"sport"_s, u"study"_s, u"travel"_s, u"work"_s, u"writing"_s}));

    // Nesting: every parent is a group of the list; two top-level groups, one of
    // them holding a group; one group without members.
    QMap<QString, int> members;
    // A type whose parentId is null or missing gets an empty parent here and counts as top level.
    for (const QJsonObject &type : std::as_const(byId)) {
        const QString parent = type.value("parentId"_L1).toString();
        if (parent.isEmpty())
            continue;
        // Each named parent must exist in the list and be a group; members counts the direct
        // children of each group.
        QVERIFY2(byId.contains(parent) && byId[parent].value("group"_L1).toBool(), qPrintable(parent));
        ++members[parent];
    }
    int topGroups = 0, nestedGroups = 0, emptyGroups = 0;
    for (const QJsonObject &type : std::as_const(byId)) {
        if (!type.value("group"_L1).toBool())
            continue;
        // Every group shows the folder image.
        QCOMPARE(type.value("imageId"_L1).toString(), u"folder"_s);
        (type.value("parentId"_L1).isNull() ? topGroups : nestedGroups)++;
        // A group absent from members has no children and counts as empty; the comparison adds 0
        // or 1.
        emptyGroups += members.value(type.value("id"_L1).toString()) == 0;
    }
    QCOMPARE(topGroups, 2);
    QCOMPARE(nestedGroups, 1);
    QCOMPARE(emptyGroups, 1);
}

void tst_ServiceApi::demoActivitiesRunAndPause()
{
    QJsonArray activities = listActivities();
    QCOMPARE(activities.size(), 3); // two of the demo, one of init()
    QStringList statuses;
    qint64 previousStart = 0;
    for (const QJsonValue &value : activities) {
        const QJsonObject object = value.toObject();
        const qint64 start = object.value("start"_L1).toInteger();
        // Listing order is by ascending start, and a null start reads as 0 here.
        QVERIFY2(start >= previousStart, "listed by start");
        previousStart = start;
        // The activity posted by init() is skipped, so only the demo's own two are checked.
        if (object.value("id"_L1).toString() == kExisting)
            continue;
        statuses.append(object.value("status"_L1).toString());
        const QJsonArray intervals = object.value("intervals"_L1).toArray();
        if (object.value("status"_L1).toString() == "paused"_L1) {
            // A paused activity has at least one span, and each span ends no earlier than it
            // begins.
            QVERIFY(intervals.size() >= 1);
            for (const QJsonValue &span : intervals)
                QVERIFY(span.toObject().value("to"_L1).toInteger() >= span.toObject().value("from"_L1).toInteger());
            // A paused activity keeps the start of its last span.
            QCOMPARE(start, intervals.last().toObject().value("from"_L1).toInteger());
        } else {
            // The running one has no spans yet but does have a positive start.
            QVERIFY(intervals.isEmpty());
            QVERIFY(start > 0);
        }
    }
    statuses.sort();
    // Of the demo's two activities, one is running and one is paused.
    QCOMPARE(statuses, (QStringList {u"paused"_s, u"running"_s}));
}

void tst_ServiceApi::writes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: success, the answer is the stored activity
    QTest::addColumn<QString>("description"); // a part of the expected description

    const QString put = u"activities/"_s + kExisting;
    // A valid new activity for POST; fill() sets %TYPE and %NOW when the row runs.
    const QByteArray good
        = R"({"id":"NEW-1","typeId":"%TYPE","comment":"c","status":"running","start":%NOW,"intervals":[]})";
    // A valid replacement for the activity init() posted: stopped, with one span from 100 up to
    // the current time; many rows below derive from it by replacing text.
    const QByteArray goodPut
        = R"({"id":"0E0E0E0E-0000-4000-8000-000000000001","typeId":"%TYPE","comment":"done","status":"stopped","start":100,"intervals":[{"id":"A","from":100,"to":%NOW}]})";

    QTest::newRow("POST") << QByteArray("POST") << u"activities"_s << good << 201 << QString() << QString();
    // Comment and intervals may be left out, and start may be null.
    QTest::newRow("POST without intervals and comment")
        << QByteArray("POST") << u"activities"_s
        << QByteArray(R"({"id":"NEW-2","typeId":"%TYPE","status":"paused","start":null})") << 201 << QString()
        << QString();
    // goodPut names the id init() already stored, so posting it is a conflict whose description
    // names that id.
    QTest::newRow("POST existing id") << QByteArray("POST") << u"activities"_s
                                      << QByteArray(goodPut).replace("stopped", "running") << 409 << u"conflict"_s
                                      << kExisting;
    QTest::newRow("POST not JSON") << QByteArray("POST") << u"activities"_s << QByteArray("{\"id\": ") << 400
                                   << u"invalid_request"_s << u"not valid JSON"_s;
    // An empty body counts as invalid JSON, not as an empty object.
    QTest::newRow("POST empty body") << QByteArray("POST") << u"activities"_s << QByteArray() << 400
                                     << u"invalid_request"_s << u"not valid JSON"_s;
    QTest::newRow("POST array") << QByteArray("POST") << u"activities"_s << QByteArray("[" + good + "]") << 400
                                << u"invalid_request"_s << u"must be a JSON object"_s;
    QTest::newRow("POST without id") << QByteArray("POST") << u"activities"_s
                                     << QByteArray(R"({"typeId":"%TYPE","status":"running","start":1})") << 400
                                     << u"invalid_request"_s << u"\"id\""_s;
    // Status values are matched case-sensitively, so only the lower-case names pass.
    QTest::newRow("POST status in capitals")
        << QByteArray("POST") << u"activities"_s << QByteArray(good).replace("running", "Running") << 400
        << u"invalid_request"_s << u"\"status\""_s;
    QTest::newRow("POST without status") << QByteArray("POST") << u"activities"_s
                                         << QByteArray(R"({"id":"N","typeId":"%TYPE","start":1})") << 400
                                         << u"invalid_request"_s << u"\"status\""_s;
    QTest::newRow("POST unknown typeId") << QByteArray("POST") << u"activities"_s
                                         << QByteArray(good).replace("%TYPE", "NO-SUCH-TYPE") << 400
                                         << u"invalid_request"_s << u"Unknown typeId: NO-SUCH-TYPE"_s;
    // Errors inside intervals name the element by its index, here the first, whose to is below its
    // from.
    QTest::newRow("POST interval ends before it begins")
        << QByteArray("POST") << u"activities"_s
        << QByteArray(
               R"({"id":"N","typeId":"%TYPE","status":"paused","start":5,"intervals":[{"id":"A","from":10,"to":9}]})")
        << 400 << u"invalid_request"_s << u"intervals[0]"_s;
    QTest::newRow("POST fractional seconds")
        << QByteArray("POST") << u"activities"_s
        << QByteArray(
               R"({"id":"N","typeId":"%TYPE","status":"paused","start":5,"intervals":[{"id":"A","from":1.5,"to":9}]})")
        << 400 << u"invalid_request"_s << u"whole numbers"_s;
    QTest::newRow("POST start as text") << QByteArray("POST") << u"activities"_s
                                        << QByteArray(good).replace("%NOW", "\"today\"") << 400 << u"invalid_request"_s
                                        << u"\"start\""_s;
    // Interval ids must be unique within an activity, and the second element, the repeat, is the
    // one named.
    QTest::newRow("POST repeated interval id")
        << QByteArray("POST") << u"activities"_s
        << QByteArray(
               R"({"id":"N","typeId":"%TYPE","status":"stopped","start":1,"intervals":[{"id":"A","from":1,"to":2},{"id":"A","from":3,"to":4}]})")
        << 400 << u"invalid_request"_s << u"intervals[1]"_s;
    // Bounds that keep the largest listing an account may hold readable by the client.
    QTest::newRow("POST id of 129 characters")
        << QByteArray("POST") << u"activities"_s << QByteArray(good).replace("NEW-1", QByteArray(129, 'I')) << 400
        << u"invalid_request"_s << u"longer than 128"_s;
    // 128 characters is the longest id accepted; the row above shows one more is refused.
    QTest::newRow("POST id of 128 characters")
        << QByteArray("POST") << u"activities"_s << QByteArray(good).replace("NEW-1", QByteArray(128, 'I')) << 201
        << QString() << QString();
    // Comments may have at most 1024 characters.
    QTest::newRow("POST comment of 1025 characters")
        << QByteArray("POST") << u"activities"_s
        << QByteArray(good).replace("\"c\"", "\"" + QByteArray(1025, 'c') + "\"") << 400 << u"invalid_request"_s
        << u"\"comment\" is longer than 1024"_s;
    QTest::newRow("POST interval id of 129 characters")
        << QByteArray("POST") << u"activities"_s
        << QByteArray(
               R"({"id":"N","typeId":"%TYPE","status":"paused","start":5,"intervals":[{"id":"IDS","from":5,"to":9}]})")
               .replace("IDS", QByteArray(129, 'S'))
        << 400 << u"invalid_request"_s << u"intervals[0].id is longer"_s;
    // The 1 MiB comment alone makes the body longer than 1048576 bytes, so the size limit answers
    // 413 and its description quotes that limit in bytes.
    QTest::newRow("POST over 1 MiB") << QByteArray("POST") << u"activities"_s
                                     << QByteArray(good).replace("\"c\"", "\"" + QByteArray(1024 * 1024, 'x') + "\"")
                                     << 413 << u"request_too_large"_s << u"1048576"_s;

    QTest::newRow("PUT") << QByteArray("PUT") << put << goodPut << 200 << QString() << QString();
    // Without an id in the body, the id in the path is used, and writes() expects the answer to
    // carry it.
    QTest::newRow("PUT without id in body")
        << QByteArray("PUT") << put << QByteArray(R"({"typeId":"%TYPE","status":"running","start":%NOW})") << 200
        << QString() << QString();
    QTest::newRow("PUT unknown id") << QByteArray("PUT") << u"activities/NO-SUCH"_s
                                    << QByteArray(goodPut).replace(kExisting.toLatin1(), "NO-SUCH") << 404
                                    << u"not_found"_s << u"NO-SUCH"_s;
    // An id in the body that differs from the path is refused rather than ignored.
    QTest::newRow("PUT id differs from path")
        << QByteArray("PUT") << put << QByteArray(goodPut).replace(kExisting.toLatin1(), "OTHER") << 400
        << u"invalid_request"_s << u"differs"_s;
    QTest::newRow("PUT bad status") << QByteArray("PUT") << put << QByteArray(goodPut).replace("stopped", "done") << 400
                                    << u"invalid_request"_s << u"\"status\""_s;
    // Replacing the end with 99 puts it before the span's start of 100.
    QTest::newRow("PUT interval ends before it begins")
        << QByteArray("PUT") << put << QByteArray(goodPut).replace("\"to\":%NOW", "\"to\":99") << 400
        << u"invalid_request"_s << u"before"_s;
    QTest::newRow("PUT unknown typeId") << QByteArray("PUT") << put << QByteArray(goodPut).replace("%TYPE", "X") << 400
                                        << u"invalid_request"_s << u"Unknown typeId: X"_s;
    // The comment "done" grows past 1 MiB, so the body exceeds the size limit.
    QTest::newRow("PUT over 1 MiB") << QByteArray(
        "PUT") << put << QByteArray(goodPut).replace("\"done\"", "\"" + QByteArray(1024 * 1024 + 1, 'x') + "\"")
                                    << 413 << u"request_too_large"_s << u"1048576"_s;

    // Method refusals name the method in their description: the collection refuses PUT, a single
    // activity refuses POST and DELETE, and the types refuse POST.
    QTest::newRow("PUT on the collection")
        << QByteArray("PUT") << u"activities"_s << goodPut << 405 << u"method_not_allowed"_s << u"PUT"_s;
    QTest::newRow("POST on one activity")
        << QByteArray("POST") << put << goodPut << 405 << u"method_not_allowed"_s << u"POST"_s;
    QTest::newRow("DELETE one activity") << QByteArray("DELETE") << put << QByteArray() << 405
                                         << u"method_not_allowed"_s << u"DELETE"_s;
    QTest::newRow("POST types") << QByteArray("POST") << u"types"_s << good << 405 << u"method_not_allowed"_s
                                << u"POST"_s;
}

void tst_ServiceApi::writes()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, description);

    // The same filled body is sent and later parsed as the expected answer, so both share one
    // value of %NOW.
    body = fill(body);
    // Listing before and after the write lets the refused rows prove that nothing was stored.
    const QJsonArray before = listActivities();
    const TestHttpReply reply = api(method, path, body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    const QJsonArray after = listActivities();

    if (!error.isEmpty()) {
        QCOMPARE(reply.object().value("error"_L1).toString(), error);
        const QString text = reply.object().value("error_description"_L1).toString();
        QVERIFY2(text.contains(description), qPrintable(text));
        // A refused write leaves the listing exactly as it was.
        QCOMPARE(after, before); // nothing stored
        return;
    }

    // The answer is the stored activity, absent keys filled in, and the listing shows it.
    QJsonObject expected = QJsonDocument::fromJson(body).object();
    if (!expected.contains("id"_L1))
        expected.insert(u"id"_s, path.section(u'/', 1));
    // Keys left out of the body must come back with their defaults: an empty comment, no intervals
    // and a null start.
    for (const auto &[key, value] :
         {std::pair {u"comment"_s, QJsonValue(u""_s)}, std::pair {u"intervals"_s, QJsonValue(QJsonArray())},
          std::pair {u"start"_s, QJsonValue(QJsonValue::Null)}}) {
        if (!expected.contains(key))
            expected.insert(key, value);
    }
    // The answer must equal the body as sent plus these defaults, so the service may add no other
    // key and change no value.
    QCOMPARE(reply.object(), expected);
    const QString id = expected.value("id"_L1).toString();
    // The listing must show the same object under that id; if the id is missing from the listing,
    // listed stays empty and the comparison fails.
    QJsonObject listed;
    for (const QJsonValue &value : after) {
        if (value.toObject().value("id"_L1).toString() == id)
            listed = value.toObject();
    }
    QCOMPARE(listed, expected);
    // A successful POST adds one activity, and a PUT keeps the count.
    QCOMPARE(after.size(), before.size() + (method == "POST" ? 1 : 0));
}

void tst_ServiceApi::listingKeepsRecentStoppedActivitiesOnly()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 hour = 3600;
    // Posted out of start order; the test expects a stopped activity to vanish when its last span
    // ended 25 hours ago but to stay when it ended 23 hours ago, while the paused and running ones
    // stay however old they are.
    const QList<QJsonObject> posted {
        activity(u"OLD-STOPPED"_s, u"stopped"_s, now - 30 * hour, {{now - 30 * hour, now - 25 * hour}}),
        activity(u"RECENT-STOPPED"_s, u"stopped"_s, now - 30 * hour, {{now - 30 * hour, now - 23 * hour}}),
        // Its start counts as activity too, even without intervals.
        activity(u"STARTED-RECENTLY"_s, u"stopped"_s, now - hour),
        activity(u"OLD-PAUSED"_s, u"paused"_s, now - 100 * hour, {{now - 100 * hour, now - 99 * hour}}),
        activity(u"OLD-RUNNING"_s, u"running"_s, now - 200 * hour),
        activity(u"NO-START"_s, u"stopped"_s, std::nullopt),
    };
    for (const QJsonObject &object : posted)
        QCOMPARE(api("POST", u"activities"_s, toJson(object)).status, 201);

    // NO-START is stopped with neither a start nor spans, so it has no recent activity and must be
    // hidden.
    const QStringList listed = ids(listActivities());
    for (const QString &hidden : {u"OLD-STOPPED"_s, u"NO-START"_s})
        QVERIFY2(!listed.contains(hidden), qPrintable(hidden));
    // Ordered by start: the oldest start first, whatever the order of posting.
    QStringList mine;
    for (const QString &id : listed) {
        // Keeps the short hyphenated ids posted here: kExisting starts with 0E0E and is skipped,
        // as is any id of 20 characters or more.
        if (id.contains(u'-') && !id.startsWith(u"0E0E"_s) && id.size() < 20)
            mine.append(id);
    }
    // Starts of now minus 200, 100 and 30 hours and minus one hour give this order; RECENT-STOPPED
    // shares its start with the hidden OLD-STOPPED.
    QCOMPARE(mine, (QStringList {u"OLD-RUNNING"_s, u"OLD-PAUSED"_s, u"RECENT-STOPPED"_s, u"STARTED-RECENTLY"_s}));
}

void tst_ServiceApi::putReplacesStateAndIntervals()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString path = u"activities/"_s + kExisting;
    // The first PUT stores three spans, and the second must replace them rather than merge with
    // them.
    QCOMPARE(api("PUT", path,
                 toJson(activity(kExisting, u"paused"_s, now - 10,
                                 {{now - 50, now - 40}, {now - 30, now - 20}, {now - 10, now}})))
                 .status,
             200);
    QCOMPARE(api("PUT", path, toJson(activity(kExisting, u"running"_s, now, {{now - 50, now - 40}}))).status, 200);

    QJsonObject stored;
    for (const QJsonValue &value : listActivities()) {
        if (value.toObject().value("id"_L1).toString() == kExisting)
            stored = value.toObject();
    }
    // activity() names spans by position, so the one span left is kExisting-I1, and the stored
    // object must match the second PUT exactly.
    QCOMPARE(stored, activity(kExisting, u"running"_s, now, {{now - 50, now - 40}}));
}

void tst_ServiceApi::accountsAreSeparate()
{
    // addUser returns true for a new account, and issueTokens gives it tokens without going
    // through a login.
    QVERIFY(m_server->service().addUser(u"ann@zorvel.test"_s, u"ann-pw"_s));
    const QString annToken = m_server->service().issueTokens(u"ann@zorvel.test"_s).accessToken;
    // Requests as the new account send only its bearer token, without the JSON header that api()
    // adds.
    const auto asAnn = [&](const QByteArray &method, const QString &path, const QByteArray &body = {}) {
        return m_http->send(method, u"oauth/api/"_s + path, body, {TestHttp::bearer(annToken)});
    };

    // A new account has the type catalogue but no activities.
    QCOMPARE(asAnn("GET", u"types"_s).array(), api("GET", u"types"_s).array());
    QCOMPARE(asAnn("GET", u"activities"_s).array(), QJsonArray());

    // The same id in two accounts is two activities; neither account reaches the other's.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(asAnn("POST", u"activities"_s, toJson(activity(kExisting, u"running"_s, now))).status, 201);
    // The new account's PUT changes only its own copy: the demo account's activity with the same
    // id must still be paused.
    QCOMPARE(asAnn("PUT", u"activities/"_s + kExisting, toJson(activity(kExisting, u"stopped"_s, now))).status, 200);
    const QJsonArray demo = listActivities();
    for (const QJsonValue &value : demo) {
        if (value.toObject().value("id"_L1).toString() == kExisting)
            QCOMPARE(value.toObject().value("status"_L1).toString(), u"paused"_s);
    }
    // The new account lists exactly the one activity it posted.
    QCOMPARE(ids(asAnn("GET", u"activities"_s).array()), QStringList {kExisting});
}

QTEST_GUILESS_MAIN(tst_ServiceApi)
#include "tst_serviceapi.moc"
