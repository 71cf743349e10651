// The client against every way the service's answers can go wrong: dropped
// connections, slow, endless and malformed answers, redirects, hostile token
// answers, refusals, TLS, insecure base URLs and a crowd of expired requests.
#include "tst_zvclient_fixture.h"

#include "Platform/HTTP/HTTPTask.h"

#include <QFile>
#include <QNetworkReply>
#include <QSslCertificate>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ClientFixture;

namespace {

// What the client is asked to do in a row.
enum class Call { Types, Post, Put, SignIn };
// The stored token afterwards, against the one stored before the call.
enum class TokenAfter { Unchanged, Refreshed, Rotated };

// In rule bodies and headers: "{origin}" the service's base URL, "{other}"
// another origin's, "{access}" a fresh access token the service accepts.
struct Fault
{
    QList<FailureRule> rules {};
    bool expireTokens = false;
    Call call = Call::Types;
    // When unset, faults() skips the wire comparison; an empty list, as in the insecure base URL
    // and CR LF stored-token rows, demands that the service recorded no request at all.
    std::optional<QStringList> wire {}; // "METHOD path status" the service received, in order
    // Passed to storeToken in place of the demo access token; the demo refresh token is still
    // stored unless storeNoRefreshToken is set.
    std::optional<QString> storedAccessToken {}; // instead of a working one
    // Makes faults() store std::nullopt as the refresh token, so an expired access token has
    // nothing to be refreshed with.
    bool storeNoRefreshToken = false;
    // faults() stores server.demoTokens() again right after start() and replaces its own `stored`
    // with the result, so verifyStoredToken compares against that later token, not the one the
    // request carried.
    bool newTokenWhileInFlight = false; // stored after the request went out
    // Filled through QString::arg with the service's port, so a row can point the client at the
    // running service under another host name.
    QString baseURL {}; // the client's base URL, "%1" the service's port; empty: the service's own
    // Handed to ServiceOptions::pathPrefix; with "timelog" every path on the expected wire begins
    // with /timelog.
    QString pathPrefix {}; // the service's
    // Handed to ServiceOptions::rotateRefreshTokens; the one row that sets it expects
    // TokenAfter::Rotated.
    bool rotateRefreshTokens = false;
};

// Takes the rule by value and returns the copy, so calls nest without touching the caller's rule;
// a second call with the same name appends another entry instead of replacing the first.
FailureRule withHeader(FailureRule r, const QByteArray &name, const QByteArray &value)
{
    r.headers.append({name, value});
    return r;
}

// Replaces every occurrence of each key in the map's key order, which for the bytes used in
// faults() is "{access}", "{origin}", "{other}". So "{other}oauth/api/types" becomes the other
// service's base URL followed by oauth/api/types.
QByteArray substituted(QByteArray text, const QMap<QByteArray, QByteArray> &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

// One call of whatever kind: how often a handler ran, and with what.
struct Outcome
{
    // Counts every handler report; faults() waits for the first one, then waits again and requires
    // it to still be 1, so a handler called twice fails the row.
    int count = 0;
    bool succeeded = false;
    std::optional<Error> error;

    // Keeps only the last report. succeeded needs both the handler's own flag and no error, so a
    // call that reports success together with an error still counts as a failure.
    void note(bool success, const std::optional<Error> &e)
    {
        ++count;
        succeeded = success && !e;
        error = e;
    }
    // Looks up the HTTP answer stored in the error's userInfo under
    // HTTPResponseSerializerResponseKey. It returns 0 when there is no error, no such entry, or an
    // entry that does not convert to HTTPURLResponse: "401 without a body" expects 401, "closed
    // before the answer" expects 0.
    int status() const
    {
        const QVariant response = error ? error->userInfo().value(HTTPResponseSerializerResponseKey) : QVariant();
        return response.canConvert<HTTPURLResponse>() ? response.value<HTTPURLResponse>().statusCode() : 0;
    }
};

// The PUT request's path carries this value, which is why the PUT redirect row builds its expected
// wire line from it.
const QString kActivityId = u"3F2A1C9E-0B7D-4E55-9A61-6C0D8E7F1A2B"_s;

// Starts one call and returns at once. Every handler captures outcome by reference, so the caller
// must keep the Outcome alive and at a fixed address until the handler has run; each caller waits
// with QTRY before the Outcome goes out of scope.
void start(Call call, Outcome &outcome)
{
    ZVClient &client = ZVClient::sharedInstance();
    auto activity = std::make_shared<Activity>();
    activity->setGuid(kActivityId);
    activity->setTypeId(u"T1"_s);
    activity->setState(ActivityStateRunning);
    activity->setStart(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // Post and put handlers receive only an error, so true is passed as the success flag and the
    // error alone decides the outcome.
    const auto noted = [&outcome](const std::optional<Error> &e) {
        outcome.note(true, e);
    };
    switch (call) {
    case Call::Types:
        // A types call succeeds only with a non-empty list, so a 2xx answer that yields an empty
        // list counts as a failure.
        client.getTypesWithHandler([&outcome](const std::optional<QList<ActivityTypePtr>> &t,
                                              const std::optional<Error> &e) { outcome.note(t && !t->isEmpty(), e); });
        break;
    case Call::Post:
        client.postActivity(activity, noted);
        break;
    case Call::Put:
        client.putActivity(activity, noted);
        break;
    case Call::SignIn:
        client.getTokenForUsername(TimeLoggingService::demoEmail, TimeLoggingService::demoPassword,
                                   [&outcome](const std::optional<QJsonObject> &r, const std::optional<Error> &e) {
                                       // Sign-in counts as a success whenever any JSON object
                                       // comes back, whatever keys it holds.
                                       outcome.note(r.has_value(), e);
                                   });
        break;
    }
}

// "METHOD path status" of every request the service received.
QStringList wireOf(TestService &server)
{
    // Reads the service's own record, so the lines show what arrived on the wire rather than what
    // the client meant to send.
    QStringList lines;
    for (const RecordedRequest &request : server->requests())
        lines.append(u"%1 %2 %3"_s.arg(request.method, request.path).arg(request.status));
    return lines;
}

QString fixture(const char *name)
{
    // QFINDTESTDATA yields an empty string when the file is not found, which
    // selfSignedServiceIsRefused checks before using the paths.
    return QFINDTESTDATA(QString::fromLatin1("fixtures/tls/") + QLatin1StringView(name));
}

// Peak and current resident memory of this process, in KiB (Linux).
qint64 statusKiB(const QByteArray &field)
{
    QFile file(u"/proc/self/status"_s);
    // Returns -1 when the file cannot be read, as it can only be read on Linux, and also when the
    // field is absent.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Matching on field plus ':' keeps "VmRSS" from matching a longer field name. A line
        // "VmHWM:   51234 kB" is trimmed after the colon and split on spaces, so its first token
        // gives 51234.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// Registers the types with the metatype system, as QTest needs for them to be data columns.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(TokenAfter)

class tst_FaultMatrix : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    // The client is a process-wide singleton shared by every test function and row, which is why
    // cleanup() resets it after each one.
    ZVClient &client = ZVClient::sharedInstance();

    // The stored token must be the one given, or a fresh one that the service accepts.
    void verifyStoredToken(TestService &server, const ZVTokenPtr &before, TokenAfter expected)
    {
        // The token now held by the shared credential storage, whatever the call did to it.
        const ZVTokenPtr now = ZVCredentialStorage::sharedCredentialStorage().token();
        // A failed QVERIFY or QCOMPARE in this helper returns from the helper only; the calling
        // test goes on, with the failure already recorded.
        QVERIFY(now);
        // Only Rotated demands a refresh token that is present and new; Unchanged and Refreshed
        // both demand exactly the refresh token stored before.
        if (expected == TokenAfter::Rotated)
            QVERIFY(now->refreshToken() && now->refreshToken() != before->refreshToken());
        else
            QCOMPARE(now->refreshToken(), before->refreshToken());
        if (expected == TokenAfter::Unchanged) {
            QCOMPARE(now->accessToken(), before->accessToken());
            return;
        }
        // For Refreshed and Rotated, the access token must differ and the service must accept it:
        // a GET of oauth/api/types with it as bearer must return 200. This request is recorded by
        // the service, so callers read the wire before calling here.
        QVERIFY(now->accessToken() != before->accessToken());
        TestHttp http(server.baseUrl());
        const TestHttpReply check
            = http.send("GET", u"oauth/api/types"_s, {}, {TestHttp::bearer(now->accessToken().value_or(QString()))});
        QCOMPARE(check.status, 200);
    }

private slots:
    void initTestCase()
    {
        useApplicationName("tst_faultmatrix");
        QVERIFY(m_environment.isValid());
    }
    // Runs after every row and every test function: it logs the shared client out and clears the
    // testing base URL, so neither carries over into the next case.
    void cleanup()
    {
        client.logout();
        ZVClient::setBaseURLForTesting(QString());
    }

    void faults_data()
    {
        QTest::addColumn<Fault>("fault");
        // An empty domain turns the row into a success case; code and status are then not checked.
        QTest::addColumn<QString>("domain"); // of the error handed over; empty: success
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("status"); // of the answer in the error; 0: none in it
        QTest::addColumn<TokenAfter>("tokenAfter");

        using Kind = FailureRule::Kind;
        const QString types = u"types"_s;
        const QString token = u"oauth/token"_s;
        const QString net = HTTPNetworkErrorDomain;
        const QString layer = HTTPTaskErrorDomain;
        const QString decoder = HTTPResponseSerializerErrorDomain;
        const QString ours = ZVClient::ErrorDomain;
        // Expected for rows whose error carries an answer with a status the JSON serializer does
        // not accept, such as the 401, 500 and redirect rows.
        const qint64 unacceptable = HTTPJSONResponseSerializer::UnacceptableStatusCode;
        const qint64 malformed = ZVClient::MalformedToken;
        const QByteArray list = R"([{"id":"T1","name":"Mail","order":1},{"id":"T2","name":"Break","order":2}])";
        // These three lines are the wire of a refused request that was refreshed once and
        // replayed; several rows reuse them.
        const QString firstGet = u"GET /oauth/api/types 401"_s;
        const QString refreshed = u"POST /oauth/token 200"_s;
        const QString replayed = u"GET /oauth/api/types 200"_s;

        // The network stack resends a GET once when the connection closes before any answer.
        QTest::newRow("closed before the answer")
            << Fault {{failureRule(Kind::Close, types, 200, {}, "application/json", 2)}} << net
            << qint64(QNetworkReply::RemoteHostClosedError) << 0 << TokenAfter::Unchanged;
        // The body is cut after the status line has arrived, yet the row expects the same network
        // error as a close before the answer and no status in the error.
        QTest::newRow("closed in the middle of the body")
            << Fault {{failureRule(Kind::CloseMidBody, types, 200, list, "application/json", 2)}} << net
            << qint64(QNetworkReply::RemoteHostClosedError) << 0 << TokenAfter::Unchanged;
        FailureRule slow = failureRule(Kind::Delay, types);
        // 2000 ms is four times the 500 passed to setBaseURLForTesting in faults(), so the answer
        // arrives only after the client's TimeoutError.
        slow.delayMs = 2000;
        QTest::newRow("answer slower than the time-out")
            << Fault {{slow}} << net << qint64(QNetworkReply::TimeoutError) << 0 << TokenAfter::Unchanged;
        // A body that passed the checks but does not decode carries no answer.
        QTest::newRow("truncated JSON body")
            << Fault {{answerRule(types, 200, list.left(list.size() / 2))}} << decoder
            << qint64(HTTPJSONResponseSerializer::InvalidJSON) << 0 << TokenAfter::Unchanged;
        // Here the error keeps the 200 answer, unlike the truncated-body row, so a status of 200
        // is expected.
        QTest::newRow("2xx with the wrong content type")
            << Fault {{answerRule(types, 200, list, "text/html")}} << decoder
            << qint64(HTTPJSONResponseSerializer::UnacceptableContentType) << 200 << TokenAfter::Unchanged;
        // The 401 rows below give bodies that are not an OAuth error object: no body, HTML, an
        // array, a string, null, and an error that is not a string. Each expects the 401 handed
        // over as it is, with the stored token unchanged.
        QTest::newRow("401 without a body")
            << Fault {{answerRule(types, 401, {})}} << decoder << unacceptable << 401 << TokenAfter::Unchanged;
        QTest::newRow("401 with HTML") << Fault {{answerRule(types, 401, "<html><body>Unauthorized</body></html>",
                                                             "text/html")}}
                                       << decoder << unacceptable << 401 << TokenAfter::Unchanged;
        QTest::newRow("401 OAuth body an array")
            << Fault {{answerRule(types, 401, R"(["invalid_token","Access token expired: x"])")}} << decoder
            << unacceptable << 401 << TokenAfter::Unchanged;
        QTest::newRow("401 OAuth body a string") << Fault {{answerRule(types, 401, R"("invalid_token")")}} << decoder
                                                 << unacceptable << 401 << TokenAfter::Unchanged;
        QTest::newRow("401 OAuth body null")
            << Fault {{answerRule(types, 401, "null")}} << decoder << unacceptable << 401 << TokenAfter::Unchanged;
        QTest::newRow("401 OAuth error not a string") << Fault {{answerRule(
            types, 401, R"({"error":["invalid_token"],"error_description":"Access token expired"})")}}
                                                      << decoder << unacceptable << 401 << TokenAfter::Unchanged;
        // expireTokens makes the first GET fail with 401, so it is the refresh answer of 500 that
        // ends up in the error.
        QTest::newRow("refresh answers 500") << Fault {{answerRule(token, 500, R"({"error":"server_error"})")}, true}
                                             << decoder << unacceptable << 500 << TokenAfter::Unchanged;
        QTest::newRow("refresh closes before the answer")
            << Fault {{failureRule(Kind::Close, token, 200, {}, "application/json", 2)}, true} << net
            << qint64(QNetworkReply::RemoteHostClosedError) << 0 << TokenAfter::Unchanged;
        // The only change is an expired token; the wire must show exactly the refusal, one refresh
        // and the replay.
        QTest::newRow("expired; refreshed and replayed")
            << Fault {{}, true, Call::Types, QStringList {firstGet, refreshed, replayed}} << QString() << qint64(0) << 0
            << TokenAfter::Refreshed;

        // Redirects are answers, never followed: nothing goes to the other
        // origin, and a write is not sent again as a GET.
        QTest::newRow("redirect to another origin")
            << Fault {{withHeader(answerRule(types, 302, {}), "Location", "{other}oauth/api/types")},
                      false,
                      Call::Types,
                      QStringList {u"GET /oauth/api/types 302"_s}}
            << decoder << unacceptable << 302 << TokenAfter::Unchanged;
        // The GET is refused first, then the refresh is answered 307; the wire ends there and the
        // error carries the 307.
        QTest::newRow("refresh redirected to another origin")
            << Fault {{withHeader(answerRule(token, 307, {}), "Location",
                                  "{other}oauth/token?grant_type=refresh_token")},
                      true,
                      Call::Types,
                      QStringList {firstGet, u"POST /oauth/token 307"_s}}
            << decoder << unacceptable << 307 << TokenAfter::Unchanged;
        // The expected wire shows the sign-in request arriving as a GET on oauth/token.
        QTest::newRow("password grant redirected to another origin")
            << Fault {{withHeader(answerRule(token, 308, {}), "Location", "{other}oauth/token")},
                      false,
                      Call::SignIn,
                      QStringList {u"GET /oauth/token 308"_s}}
            << decoder << unacceptable << 308 << TokenAfter::Unchanged;
        // Even a redirect to the service's own origin ends the call: the wire holds only the
        // single POST.
        QTest::newRow("POST answered 301 by the same origin")
            << Fault {{withHeader(answerRule(u"activities"_s, 301, {}), "Location", "{origin}oauth/api/activities/")},
                      false,
                      Call::Post,
                      QStringList {u"POST /oauth/api/activities 301"_s}}
            << decoder << unacceptable << 301 << TokenAfter::Unchanged;
        QTest::newRow("PUT answered 302 by the same origin")
            << Fault {{withHeader(answerRule(u"activities/*"_s, 302, {}), "Location", "{origin}oauth/api/activities")},
                      false,
                      Call::Put,
                      QStringList {u"PUT /oauth/api/activities/"_s + kActivityId + u" 302"_s}}
            << decoder << unacceptable << 302 << TokenAfter::Unchanged;

        // Token values that could split a header, or fill the keyring, are
        // refused and nothing is stored or replayed.
        QTest::newRow("refresh answer with CR LF in the access token") << Fault {
            {answerRule(
                token, 200,
                R"({"access_token":"a\r\nContent-Length: 0\r\n\r\nDELETE /oauth/api/activities/ALL HTTP/1.1","refresh_token":"r"})")},
            true,
            Call::Types,
            QStringList {firstGet,
                         refreshed}} << ours << malformed << 0 << TokenAfter::Unchanged;
        // "{access}" becomes a working access token in faults(), so only the NUL in the refresh
        // token can make this answer malformed.
        QTest::newRow("refresh answer with NUL in the refresh token")
            << Fault {{answerRule(token, 200, R"({"access_token":"{access}","refresh_token":"r\u0000x"})")},
                      true,
                      Call::Types,
                      QStringList {firstGet, refreshed}}
            << ours << malformed << 0 << TokenAfter::Unchanged;
        // The answer has 8192 access-token characters and no refresh_token. Leaving refresh_token
        // out succeeds in a later row, so here it is the length that the expected MalformedToken
        // refers to.
        QTest::newRow("refresh answer with an 8 KiB access token")
            << Fault {{answerRule(token, 200, R"({"access_token":")" + QByteArray(8192, 'a') + R"("})")},
                      true,
                      Call::Types,
                      QStringList {firstGet, refreshed}}
            << ours << malformed << 0 << TokenAfter::Unchanged;
        QTest::newRow("password grant answers a CR LF token")
            << Fault {{answerRule(token, 200, R"({"access_token":"a\r\nX-Injected: 1","refresh_token":"r"})")},
                      false,
                      Call::SignIn,
                      QStringList {u"GET /oauth/token 200"_s}}
            << ours << malformed << 0 << TokenAfter::Unchanged;
        // The malformed value is stored before the call; the empty wire means the request never
        // reaches the service, and the error comes from the task layer rather than from the
        // network.
        QTest::newRow("stored token with CR LF is not sent")
            << Fault {{}, false, Call::Types, QStringList(), u"a\r\nX-Injected: 1"_s} << layer
            << qint64(HTTPTask::InvalidHeaderValue) << 0 << TokenAfter::Unchanged;

        // Answers that never end, by size or by time.
        QTest::newRow("endless body") << Fault {{failureRule(Kind::Endless, types)}} << layer
                                      << qint64(HTTPTask::ResponseTooLarge) << 0 << TokenAfter::Unchanged;
        FailureRule trickle = failureRule(Kind::Trickle, types);
        trickle.delayMs = 100; // well inside the 500 ms of silence allowed
        // The row expects TimeoutError even though no gap between bytes comes near the 500 ms
        // limit.
        QTest::newRow("body trickling a byte every 100 ms")
            << Fault {{trickle}} << net << qint64(QNetworkReply::TimeoutError) << 0 << TokenAfter::Unchanged;

        // A 2xx the network stack could not read is a failure, not an empty list.
        QTest::newRow("corrupt gzip body")
            << Fault {{withHeader(answerRule(types, 200, "\x1f\x8b\x08\x00garbage, not deflate data at all"),
                                  "Content-Encoding", "gzip")}}
            << net << qint64(QNetworkReply::ProtocolFailure) << 0 << TokenAfter::Unchanged;
        // Only the header's first bytes are sent, so the stream ends before any compressed data.
        QTest::newRow("gzip stream cut before its first byte")
            << Fault {{withHeader(answerRule(types, 200, "\x1f\x8b\x08"), "Content-Encoding", "gzip")}} << net
            << qint64(QNetworkReply::ProtocolFailure) << 0 << TokenAfter::Unchanged;
        // An answer empty on the wire is empty, whatever encoding it names: the change was made.
        QTest::newRow("empty 201 naming gzip")
            << Fault {{withHeader(answerRule(u"activities"_s, 201, {}), "Content-Encoding", "gzip")}, false, Call::Post}
            << QString() << qint64(0) << 0 << TokenAfter::Unchanged;
        // The PUT counterpart of the previous row, with deflate instead of gzip and a 204.
        QTest::newRow("empty 204 naming deflate")
            << Fault {{withHeader(answerRule(u"activities/*"_s, 204, {}), "Content-Encoding", "deflate")},
                      false,
                      Call::Put}
            << QString() << qint64(0) << 0 << TokenAfter::Unchanged;
        // 64 MiB of '[' compressed at the highest level makes a small body that inflates to 64
        // MiB.
        QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, '['), 9);
        bomb.remove(0, 4); // Qt's length prefix; the rest is a zlib stream
        // The row expects the network layer's UnknownContentError for this answer, not the task
        // layer's ResponseTooLarge.
        QTest::newRow("deflate bomb") << Fault {{withHeader(answerRule(types, 200, bomb), "Content-Encoding",
                                                            "deflate")}}
                                      << net << qint64(QNetworkReply::UnknownContentError) << 0
                                      << TokenAfter::Unchanged;

        // The refresh token survives an answer that leaves it out; none at all is never made up.
        QTest::newRow("refresh answer without refresh_token keeps the old one")
            << Fault {{answerRule(token, 200, R"({"access_token":"{access}","token_type":"bearer"})")},
                      true,
                      Call::Types,
                      QStringList {firstGet, refreshed, replayed}}
            << QString() << qint64(0) << 0 << TokenAfter::Refreshed;
        // The wire stops at the refused GET: without a refresh token no POST to oauth/token may be
        // sent.
        Fault noRefreshToken {{}, true, Call::Types, QStringList {firstGet}};
        noRefreshToken.storeNoRefreshToken = true;
        QTest::newRow("no refresh token stored: no refresh sent")
            << noRefreshToken << ours << qint64(ZVClient::NoRefreshToken) << 0 << TokenAfter::Unchanged;
        // With rotation on at the service, the refresh must store a new refresh token as well as a
        // new access token.
        Fault rotating {{}, true, Call::Types, QStringList {firstGet, refreshed, replayed}};
        rotating.rotateRefreshTokens = true;
        QTest::newRow("expired; rotating refresh token")
            << rotating << QString() << qint64(0) << 0 << TokenAfter::Rotated;
        // Signed with an older token than the one stored by now: replayed with
        // it, no refresh. The refusal is held back until the new token is stored.
        FailureRule heldBack = failureRule(Kind::Delay, types);
        // 300 ms is below the 500 ms time-out, so the delayed refusal still arrives as an answer
        // after faults() has stored the newer token.
        heldBack.delayMs = 300;
        // Its wire has a refusal and a replay with no POST to oauth/token between them; Unchanged
        // is judged against the token stored while the request was in flight.
        Fault stale {{heldBack}, true, Call::Types, QStringList {firstGet, replayed}};
        stale.newTokenWhileInFlight = true;
        QTest::newRow("older token than the stored one; replayed without refresh")
            << stale << QString() << qint64(0) << 0 << TokenAfter::Unchanged;

        // The base URL: a path of its own survives a replay; plain http only on this computer.
        Fault prefixed {{},
                        true,
                        Call::Types,
                        QStringList {u"GET /timelog/oauth/api/types 401"_s, u"POST /timelog//oauth/token 200"_s,
                                     u"GET /timelog/oauth/api/types 200"_s}};
        // The expected wire shows the refused GET, the refresh and the replay, all under /timelog.
        prefixed.pathPrefix = u"timelog"_s;
        QTest::newRow("base URL with a path; expired, refreshed and replayed")
            << prefixed << QString() << qint64(0) << 0 << TokenAfter::Refreshed;
        // 0.0.0.0 reaches this computer's listeners, but is no loopback address.
        Fault insecure {{}, false, Call::Types, QStringList()};
        // The empty expected wire requires the client to refuse this base URL before sending
        // anything.
        insecure.baseURL = u"http://0.0.0.0:%1/"_s;
        QTest::newRow("plain http base URL off loopback")
            << insecure << ours << qint64(ZVClient::InsecureBaseURL) << 0 << TokenAfter::Unchanged;
    }
    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, domain);
        QFETCH(qint64, code);
        QFETCH(int, status);
        QFETCH(TokenAfter, tokenAfter);

        // Starts from the service's default options and overrides only the path prefix and
        // refresh-token rotation.
        ServiceOptions options = TestService::defaultOptions();
        options.pathPrefix = fault.pathPrefix;
        options.rotateRefreshTokens = fault.rotateRefreshTokens;
        TestService server(options);
        // A second service that stands for another origin; any request it records fails the row.
        TestService other;
        // An empty baseURL uses the service's own; otherwise the service's port is filled into the
        // row's pattern. The 500 is the allowed silence that the slow and trickle rows refer to.
        ZVClient::setBaseURLForTesting(fault.baseURL.isEmpty() ? server.baseUrl() : fault.baseURL.arg(server.port()),
                                       500);
        const TimeLoggingService::TokenPair tokens = server.demoTokens();
        ZVTokenPtr stored
            = storeToken(fault.storedAccessToken.value_or(tokens.accessToken),
                         fault.storeNoRefreshToken ? std::nullopt : std::optional<QString>(tokens.refreshToken));
        // Expiry comes after storing, so the first request carries a token the service refuses
        // with 401.
        if (fault.expireTokens)
            server->expireAllAccessTokens();
        // "{access}" is read from demoTokens() after the expiry, so it is a token the service
        // accepts at this point.
        const QMap<QByteArray, QByteArray> values {{"{origin}", server.baseUrl().toUtf8()},
                                                   {"{other}", other.baseUrl().toUtf8()},
                                                   {"{access}", server.demoTokens().accessToken.toUtf8()}};
        // Each rule is a copy, so substituting placeholders leaves fault.rules as the row gave
        // them; headers are substituted by reference within the copy.
        for (FailureRule r : std::as_const(fault.rules)) {
            r.body = substituted(r.body, values);
            for (auto &header : r.headers)
                header.second = substituted(header.second, values);
            server->addFailure(r);
        }

        Outcome outcome;
        start(fault.call, outcome);
        // Runs after start(), so the request already sent carries the older access token.
        if (fault.newTokenWhileInFlight)
            stored = storeTokens(server.demoTokens());
        // Waits up to 15 s for the first report, processing events so the network replies are
        // delivered.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count, 1, 15000);
        // The waiting continues after the first report so that a second handler call, such as one
        // from a late reply, is still counted.
        QTest::qWait(1200); // past every delayed answer and deadline, to catch a second call
        QCOMPARE(outcome.count, 1);

        // Checked for every row: no redirect or other path may reach the second service.
        QVERIFY2(other->requests().isEmpty(), "a request reached another origin");
        if (fault.wire)
            QCOMPARE(wireOf(server), *fault.wire);
        // Runs after the wire comparison, because a refreshed token is checked with a request of
        // its own.
        verifyStoredToken(server, stored, tokenAfter);
        if (domain.isEmpty()) {
            QVERIFY2(outcome.succeeded, qPrintable(outcome.error ? outcome.error->fullDescription() : QString()));
            return;
        }
        // Both are checked because note() could report failure with no error; an error row needs
        // an actual error.
        QVERIFY(outcome.error);
        QVERIFY(!outcome.succeeded);
        QCOMPARE(outcome.error->domain(), domain);
        QCOMPARE(outcome.error->code(), code);
        QCOMPARE(outcome.status(), status);
        QVERIFY(!outcome.error->localizedDescription().isEmpty()); // what a screen shows
        // An answer must be in the error exactly when the row expects a status: present for a
        // status like 401, absent when the expected status is 0.
        QCOMPARE(outcome.error->userInfo().contains(HTTPResponseSerializerResponseKey), status != 0);
    }

    // However much a service sends, the client holds at most the answer
    // limit: the endless body ends in one error, and the peak resident memory
    // (VmHWM, reset through /proc/self/clear_refs) stays far below what an
    // unbounded read reaches (gigabytes within seconds).
    void endlessAnswerKeepsMemoryBounded()
    {
        TestService server;
        // 5000 is ten times the 500 used in the fault matrix.
        ZVClient::setBaseURLForTesting(server.baseUrl(), 5000);
        storeTokens(server.demoTokens());
        server->addFailure(failureRule(FailureRule::Kind::Endless, u"types"_s));

        QFile clearRefs(u"/proc/self/clear_refs"_s);
        // Writing "5" to clear_refs resets the peak resident size (VmHWM) to the current size on
        // Linux; where that is not allowed, the test is skipped rather than failed.
        if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
            QSKIP("the peak resident memory cannot be reset here");
        clearRefs.close();
        // Measured after the reset, so VmHWM minus this value is the growth during the call alone.
        const qint64 before = statusKiB("VmRSS");

        Outcome outcome;
        start(Call::Types, outcome);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count, 1, 15000);
        QTest::qWait(100);
        QCOMPARE(outcome.count, 1);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code(), qint64(HTTPTask::ResponseTooLarge));

#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer keeps freed memory in quarantine: the peak says little there.
        return;
#endif
        const qint64 growthKiB = statusKiB("VmHWM") - before;
        qInfo("peak resident memory grew by %lld KiB while reading an endless answer", growthKiB);
        // 256 * 1024 KiB is 256 MiB, the most the peak may grow while the endless answer is read.
        QVERIFY2(growthKiB < 256 * 1024, qPrintable(u"grew by %1 KiB"_s.arg(growthKiB)));
    }

    // A certificate nobody vouches for is refused before any request is sent,
    // and the error carries no answer.
    void selfSignedServiceIsRefused()
    {
        const QString certificate = fixture("self-signed-cert.pem");
        const QString key = fixture("self-signed-key.pem");
        // An empty path means QFINDTESTDATA found no fixture, which would otherwise surface later
        // as an unclear error from the service.
        QVERIFY(!certificate.isEmpty() && !key.isEmpty());
        // The PEM file must hold exactly one certificate.
        QCOMPARE(QSslCertificate::fromPath(certificate).size(), 1);
        ServiceOptions options = TestService::defaultOptions();
        options.tlsCertificateFile = certificate;
        options.tlsKeyFile = key;
        TestService server(options);
        // Given a certificate and key, the service must be serving TLS, or the test would not
        // exercise a handshake.
        QVERIFY(server.baseUrl().startsWith(u"https://"_s));
        ZVClient::setBaseURLForTesting(server.baseUrl(), 5000);
        const ZVTokenPtr stored = storeTokens(server.demoTokens());

        Outcome call;
        start(Call::Types, call);
        QTRY_COMPARE_WITH_TIMEOUT(call.count, 1, 15000);
        QTest::qWait(100);
        QCOMPARE(call.count, 1);
        QVERIFY(call.error);
        QCOMPARE(call.error->domain(), HTTPNetworkErrorDomain);
        QCOMPARE(call.error->code(), qint64(QNetworkReply::SslHandshakeFailedError));
        // None of the three answer or data keys may be present: no HTTP answer was ever received.
        QVERIFY(!call.error->userInfo().contains(HTTPResponseSerializerResponseKey));
        QVERIFY(!call.error->userInfo().contains(HTTPResponseSerializerDataKey));
        QVERIFY(!call.error->userInfo().contains(JSONResponseSerializerWithDataKey));
        // The service recorded nothing, because the handshake failed before any HTTP request could
        // be sent.
        QVERIFY(server->requests().isEmpty());
        // Unchanged compares the values only and sends no request of its own.
        verifyStoredToken(server, stored, TokenAfter::Unchanged);
    }

    // Requests refused at once for an expired token share one refresh and
    // are each replayed: every handler once, with the types. Against a
    // service that rotates refresh tokens and revokes a reused one, a second
    // round must work as well as the first.
    void expiredAtOnce_data()
    {
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("rotate");
        QTest::newRow("twenty") << 20 << false;
        QTest::newRow("five, rotating refresh tokens with reuse detection") << 5 << true;
    }
    void expiredAtOnce()
    {
        QFETCH(int, requests);
        QFETCH(bool, rotate);

        ServiceOptions options = TestService::defaultOptions();
        options.rotateRefreshTokens = rotate;
        TestService server(options);
        ZVClient::setBaseURLForTesting(server.baseUrl(), 10000);
        ZVTokenPtr stored = storeTokens(server.demoTokens());

        // Two rounds, so the token stored by the first refresh must itself be refreshable,
        // including a refresh token rotated in round one.
        for (int round = 0; round < 2; ++round) {
            server->expireAllAccessTokens();
            // Clearing the record limits the wire to this round, which also drops the check
            // request that verifyStoredToken sent in the previous round.
            server->clearRequests();
            // The list is sized once and never resized, so the Outcome references captured by the
            // handlers stay valid.
            QList<Outcome> outcomes(requests);
            for (Outcome &outcome : outcomes)
                start(Call::Types, outcome);
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(outcomes.cbegin(), outcomes.cend(), [](const Outcome &o) { return o.count; }), 30000);
            QTest::qWait(100);
            for (qsizetype i = 0; i < outcomes.size(); ++i) {
                const Outcome &outcome = outcomes.at(i);
                QCOMPARE(outcome.count, 1);
                QVERIFY2(outcome.succeeded,
                         qPrintable(u"round %1, request %2: %3"_s.arg(round).arg(i).arg(
                             outcome.error ? outcome.error->fullDescription() : QString())));
            }
            const QStringList wire = wireOf(server);
            QCOMPARE(wire.count(u"GET /oauth/api/types 401"_s), requests);
            QCOMPARE(wire.count(u"POST /oauth/token 200"_s), 1);
            QCOMPARE(wire.count(u"GET /oauth/api/types 200"_s), requests);
            // With 20 requests the wire has 41 lines: 20 refusals, 1 refresh and 20 replays, and
            // nothing else.
            QCOMPARE(wire.size(), 2 * requests + 1);
            verifyStoredToken(server, stored, rotate ? TokenAfter::Rotated : TokenAfter::Refreshed);
            // The next round checks rotation and change against the token stored in this round,
            // not against the first one.
            stored = ZVCredentialStorage::sharedCredentialStorage().token();
        }
    }

    // The token answers are logged where they were, with every token masked.
    void tokenAnswersAreLoggedMasked()
    {
        TestService server;
        ZVClient::setBaseURLForTesting(server.baseUrl());
        // The capture starts before the sign-in, so both the sign-in answer and the refresh answer
        // are logged into it.
        LogCapture logs;

        std::optional<QJsonObject> granted;
        client.getTokenForUsername(TimeLoggingService::demoEmail, TimeLoggingService::demoPassword,
                                   [&](const std::optional<QJsonObject> &r, const std::optional<Error> &) {
                                       // A failed sign-in still sets granted, to an empty object,
                                       // so QTRY_VERIFY ends and the empty-token check below fails
                                       // instead.
                                       granted = r ? r : QJsonObject();
                                   });
        QTRY_VERIFY(granted);
        const QString access = granted->value(u"access_token"_s).toString();
        const QString refresh = granted->value(u"refresh_token"_s).toString();
        QVERIFY(!access.isEmpty() && !refresh.isEmpty());
        // Expiring after storing forces the next types call through a refresh, whose answer is the
        // second one logged.
        storeToken(access, refresh);
        server->expireAllAccessTokens();

        Outcome outcome;
        start(Call::Types, outcome);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count, 1, 15000);
        QVERIFY(outcome.succeeded);
        const QString renewed = client.accessToken().value_or(QString());
        QVERIFY(renewed != access);

        const QStringList lines = logs.network();
        const QStringList answers
            = logs.networkStartingWith({u"Get token successfully: "_s, u"Refresh token successfully: "_s});
        // Exactly two token answers must be logged, in order: the sign-in, then the refresh.
        QCOMPARE(answers, (QStringList {u"Get token successfully: "_s, u"Refresh token successfully: "_s}));
        for (const QString &line : lines) {
            // None of the three token values may appear in any network line, not only in the lines
            // that log an answer.
            QVERIFY2(!line.contains(access) && !line.contains(refresh) && !line.contains(renewed), qPrintable(line));
            if (line.contains("successfully"_L1))
                QVERIFY2(line.contains(R"("access_token":"<masked>")"_L1), qPrintable(line));
        }
    }
};

// Runs without a GUI application; the event loop is still there for the network replies and the
// QTRY waits.
QTEST_GUILESS_MAIN(tst_FaultMatrix)
#include "tst_faultmatrix.moc"
