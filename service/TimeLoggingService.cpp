/*
 * Runs a loopback HTTP or HTTPS service with an OAuth-style token endpoint (password and refresh
 * grants), token revocation, and a bearer-protected API for an account's types and activities, all
 * backed by ServiceDatabase. listen builds a ServiceHttpServer whose callback is dispatch;
 * dispatch reduces each request to an Incoming, lets test hooks and failure rules act first when
 * built in, then route produces an HttpReply through a Done callback that send writes back.
 * Password checks run on a small thread pool and return through a queued call on the private
 * context object, so the database, throttle and pendingHashes are only touched on the event-loop
 * thread. start must open the database and fill the decoy hash before listen; a timer then purges
 * expired tokens every hour.
 */
#include "TimeLoggingService.h"

#include "ActivityRecord.h"
#include "HttpReply.h"
#include "PasswordHasher.h"
#include "RequestGate.h"
#include "ServiceDatabase.h"
#include "ServiceHttpServer.h"
#include "ServiceTcpServer.h"
#include "SignInThrottle.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

// Info level is enabled by default, so the per-request lines from logLine appear whenever
// logRequests is set.
Q_LOGGING_CATEGORY(lcService, "zorvel.service", QtInfoMsg)

namespace {
// One day: a stopped activity stays in listings, and counts against the listed quotas, while its
// last activity is within this window.
constexpr qint64 kRecentSeconds = 24 * 3600;
// Expired access tokens are kept a day, so that a client hears "expired" rather than "invalid".
constexpr qint64 kAccessTokenGraceMs = 24 * 3600 * 1000;
// Hourly, after the purge that start runs at once.
constexpr int kPurgeIntervalMs = 3600 * 1000;

// Shared text of every 401 for missing or wrong client credentials and for a missing bearer token.
const QString kUnauthorizedDescription = u"Full authentication is required to access this resource"_s;

// A request reduced to what the service looks at.
struct Incoming
{
    // Wire name from methodName; any method outside its list becomes "UNKNOWN" and then matches no
    // route's allowed methods.
    QString method;
    QString path; // as received, percent-escapes kept
    QString query; // as received, without "?"
    // Example: "/oauth//token" gives ["oauth", "token"]; with a path prefix these are the pieces
    // after it.
    QStringList segments; // decoded path pieces, empty ones (extra slashes) dropped
    // A header sent twice ends up once, its values joined with ", " in arrival order.
    QMap<QString, QString> headers; // lower-case names
    QByteArray body;
    // Peer address as text; the sign-in throttle keys its per-address count on it.
    QString address; // the client's

    QString header(const QString &name) const { return headers.value(name); }
    // A substring test, so "keep-alive, close" also closes; every other value keeps the connection
    // open.
    bool wantsClose() const { return header(u"connection"_s).contains("close"_L1, Qt::CaseInsensitive); }
};

// Maps the parser's method enumeration to the name the routes compare against.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return u"GET"_s;
    case QHttpServerRequest::Method::Put:
        return u"PUT"_s;
    case QHttpServerRequest::Method::Delete:
        return u"DELETE"_s;
    case QHttpServerRequest::Method::Post:
        return u"POST"_s;
    case QHttpServerRequest::Method::Head:
        return u"HEAD"_s;
    case QHttpServerRequest::Method::Options:
        return u"OPTIONS"_s;
    case QHttpServerRequest::Method::Patch:
        return u"PATCH"_s;
    case QHttpServerRequest::Method::Connect:
        return u"CONNECT"_s;
    case QHttpServerRequest::Method::Trace:
        return u"TRACE"_s;
    default:
        return u"UNKNOWN"_s;
    }
}

// Builds the Incoming for one request; prefix holds the configured path prefix already split into
// pieces.
Incoming readRequest(const QHttpServerRequest &request, QTcpSocket *socket, const QStringList &prefix)
{
    Incoming in;
    in.method = methodName(request.method());
    const QUrl url = request.url();
    in.path = url.path(QUrl::FullyEncoded);
    in.query = url.query(QUrl::FullyEncoded);
    // Prefer the target as written: the parsed URL loses the first piece of
    // "//oauth/token" as if it named a host. The parsed path must still end the
    // raw one, else the gate lost its place and the parsed URL has to do.
    if (const std::optional<QByteArray> target = RequestGate::takeTarget(socket)) {
        // Drops any fragment: "/oauth/token?x=1#f" becomes "/oauth/token?x=1".
        const QByteArray raw = target->first(target->contains('#') ? target->indexOf('#') : target->size());
        // With no "?" the mark is the end of the target, so the whole target is path and the query
        // stays empty.
        const qsizetype mark = raw.contains('?') ? raw.indexOf('?') : raw.size();
        const QString rawPath = QString::fromLatin1(raw.first(mark));
        // Example: for "//oauth/token" the parsed path is "/token", which the raw path ends with,
        // so "//oauth/token" is used and routes as oauth/token.
        if (rawPath.endsWith(in.path) || in.path.isEmpty()) {
            in.path = rawPath;
            // The query is replaced only together with the path, so both always come from the same
            // source.
            in.query = mark == raw.size() ? QString() : QString::fromLatin1(raw.mid(mark + 1));
        }
    }
    // Splitting happens before decoding, so an escaped "%2F" stays inside one segment instead of
    // adding a level.
    for (const QString &piece : in.path.split(u'/', Qt::SkipEmptyParts))
        in.segments.append(QUrl::fromPercentEncoding(piece.toUtf8()));
    // Served below a prefix, the service knows nothing outside it.
    if (!prefix.isEmpty())
        in.segments = in.segments.mid(0, prefix.size()) == prefix ? in.segments.mid(prefix.size()) : QStringList();
    // Names are lower-cased, so lookups through header() are case-insensitive.
    for (const auto &[name, value] : request.headers()) {
        const QString key = QString::fromLatin1(name).toLower();
        const QString text = QString::fromLatin1(value);
        in.headers[key] = in.headers.contains(key) ? in.headers[key] + u", "_s + text : text;
    }
    in.body = request.body();
    // The socket's peer, not a forwarded header, is what the throttle sees.
    in.address = socket->peerAddress().toString();
    return in;
}

// Query values are taken as the client wrote them: percent-escapes decoded,
// "+" kept, since the client puts user names and passwords in without escaping.
QMap<QString, QString> parseQuery(const QString &query)
{
    // Keeps raw text in both key and value apart from percent-decoding.
    QMap<QString, QString> result;
    // A piece without "=" yields its key with an empty value.
    for (const QString &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(u'=');
        const QString key = QUrl::fromPercentEncoding(piece.left(equals < 0 ? piece.size() : equals).toUtf8());
        const QString value = equals < 0 ? QString() : QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8());
        // The first occurrence of a key wins and empty keys are dropped: "a=1&a=2&=x&b" gives {a:
        // "1", b: ""}.
        if (!key.isEmpty() && !result.contains(key))
            result.insert(key, value);
    }
    return result;
}

#ifdef ZORVEL_SERVICE_TEST_HOOKS
// The path a failure rule names: below oauth/api/ for the API, else the whole path.
QString rulePath(QStringList segments)
{
    // Needs a third piece: "oauth/api/activities" becomes "activities", while "oauth/api" itself
    // stays whole.
    if (segments.size() > 2 && segments[0] == "oauth"_L1 && segments[1] == "api"_L1)
        segments.remove(0, 2);
    return segments.join(u'/');
}

bool rulePathMatches(const QString &rule, const QString &path)
{
    // The rule is normalised the same way as the request, so "/oauth/api/types" and "types" name
    // the same path.
    const QString wanted = rulePath(rule.split(u'/', Qt::SkipEmptyParts));
    // A trailing "*" turns the rule into a prefix: "activities*" matches "activities/42" and also
    // "activitiesX".
    if (wanted.endsWith(u'*'))
        return path.startsWith(wanted.chopped(1));
    // Without "*" only the exact path matches.
    return wanted == path;
}

// Names used on the hook endpoint both when reading rules and when echoing them.
QString kindName(FailureRule::Kind kind)
{
    switch (kind) {
    case FailureRule::Kind::Answer:
        return u"answer"_s;
    case FailureRule::Kind::Close:
        return u"close"_s;
    case FailureRule::Kind::CloseMidBody:
        return u"closeMidBody"_s;
    case FailureRule::Kind::Hang:
        return u"hang"_s;
    case FailureRule::Kind::Delay:
        return u"delay"_s;
    case FailureRule::Kind::Endless:
        return u"endless"_s;
    case FailureRule::Kind::Trickle:
        return u"trickle"_s;
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

// Case-insensitive, so "CLOSEMIDBODY" and "closeMidBody" both select the same kind; unknown names
// give nullopt.
std::optional<FailureRule::Kind> kindFromName(const QString &name)
{
    for (auto kind :
         {FailureRule::Kind::Answer, FailureRule::Kind::Close, FailureRule::Kind::CloseMidBody, FailureRule::Kind::Hang,
          FailureRule::Kind::Delay, FailureRule::Kind::Endless, FailureRule::Kind::Trickle}) {
        if (kindName(kind).compare(name, Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

// Produces the same fields hookEndpoint reads, header bytes and content type as Latin-1, body as
// UTF-8.
QJsonObject ruleToJson(const FailureRule &rule)
{
    QJsonObject headers;
    for (const auto &[name, value] : rule.headers)
        headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return {
        {u"kind"_s, kindName(rule.kind)},
        {u"path"_s, rule.path},
        {u"method"_s, rule.method},
        {u"count"_s, rule.count},
        {u"status"_s, rule.status},
        {u"contentType"_s, QString::fromLatin1(rule.contentType)},
        {u"body"_s, QString::fromUtf8(rule.body)},
        {u"delayMs"_s, rule.delayMs},
        {u"headers"_s, headers},
    };
}
#endif

// Both failure paths write through error, so callers must pass a non-null pointer.
std::optional<QJsonObject> parseObject(const QByteArray &body, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // offset is the byte position in the body where parsing stopped.
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"Body is not valid JSON: %1 at offset %2"_s.arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = u"Body must be a JSON object"_s;
        return std::nullopt;
    }
    return document.object();
}

// The Allow header lists the methods the resource accepts; the message shows the path relative to
// any prefix.
HttpReply methodNotAllowed(const Incoming &in, const QString &allowed)
{
    HttpReply reply = HttpReply::error(405, u"method_not_allowed"_s,
                                       u"%1 is not allowed on /%2"_s.arg(in.method, in.segments.join(u'/')));
    // Appended after the error body is built, so the reply keeps its JSON content type.
    reply.headers.append(qMakePair(QByteArray("Allow"), allowed.toLatin1()));
    return reply;
}

HttpReply notFound(const Incoming &in)
{
    return HttpReply::error(404, u"not_found"_s, u"No resource at /%1"_s.arg(in.segments.join(u'/')));
}

// The reason reaches only the service log; the client always gets the same generic description.
HttpReply serverError(const QString &why)
{
    qCWarning(lcService, "storage failure: %s", qUtf8Printable(why));
    return HttpReply::error(500, u"server_error"_s, u"The service could not complete the request"_s);
}

// Retry-After carries whole seconds, as given by the caller.
HttpReply refusal(int status, const QString &code, const QString &description, qint64 retryAfterSeconds)
{
    HttpReply reply = HttpReply::error(status, code, description);
    reply.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(retryAfterSeconds)));
    return reply;
}
} // namespace

// Holds all service state behind TimeLoggingService; q lets the test hooks go through the public
// methods.
class TimeLoggingServicePrivate
{
public:
    using Done = std::function<void(const HttpReply &)>;

    // Both throttle rules share the first wait and a 15-minute ceiling and differ only in how many
    // failures are free.
    explicit TimeLoggingServicePrivate(TimeLoggingService *q, ServiceOptions options)
        : q(q)
        , options(std::move(options))
        , throttle({this->options.freeFailuresPerAccount, this->options.firstBackOffMs, 15 * 60 * 1000},
                   {this->options.freeFailuresPerAddress, this->options.firstBackOffMs, 15 * 60 * 1000})
    {
        // Between one and four hashing threads, however many cores the machine reports.
        hashing.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
    }

    bool openDatabase(QString *error);
    bool listen(QString *error);

    void dispatch(const QHttpServerRequest &request, QTcpSocket *socket);
    void send(QTcpSocket *socket, const Incoming &in, const HttpReply &reply);
    void logLine(const Incoming &in, int status) const;

    void route(const Incoming &in, Done done);
    void tokenEndpoint(const Incoming &in, Done done);
    void passwordGrant(const Incoming &in, const QMap<QString, QString> &params, Done done);
    HttpReply refreshGrant(const QMap<QString, QString> &params);
    HttpReply revokeEndpoint(const Incoming &in);
    HttpReply apiEndpoint(const Incoming &in);
    HttpReply listActivities(qint64 account);
    HttpReply storeActivity(const Incoming &in, qint64 account, const std::optional<QString> &pathId);
    void purgeTokens();

#ifdef ZORVEL_SERVICE_TEST_HOOKS
    HttpReply hookEndpoint(const Incoming &in);
    std::optional<FailureRule> takeFailure(const Incoming &in);
    void applyFailure(QTcpSocket *socket, const Incoming &in, const FailureRule &rule, qsizetype logIndex);
    void recordStatus(qsizetype logIndex, int status);
#endif

    bool clientAuthenticated(const Incoming &in) const;
    HttpReply tokenAnswer(const QString &accessToken, const QString &refreshToken) const;
    std::optional<QString> issueAccessToken(qint64 account, const QString &session);
    // A new sign-in: a refresh token and an access token of a new session.
    std::optional<TimeLoggingService::TokenPair> grantTokens(qint64 account);

    // Back pointer to the public object, used by hookEndpoint for addFailure,
    // expireAllAccessTokens and addUser.
    TimeLoggingService *q;
    ServiceOptions options;
    // Stays null until openDatabase succeeds; purgeTokens and expireAllAccessTokens check for
    // that.
    std::unique_ptr<ServiceDatabase> db;
    // Its destruction also deletes the listener, which is parented to it.
    std::unique_ptr<ServiceHttpServer> http;
    QTcpServer *listener = nullptr; // owned by http
    // One policy shared by the gate on every connection; listen fills its fields before the
    // listener accepts anything.
    std::shared_ptr<RequestGate::Policy> policy = std::make_shared<RequestGate::Policy>();
    // Password hashes are checked here, off the event loop, so that one client's sign-ins do not
    // hold up another's requests; at most maxPendingHashes wait.
    QThreadPool hashing;
    // Raised before a check is queued and lowered in its result callback, both on the event-loop
    // thread.
    int pendingHashes = 0;
    QObject context; // receives the hashing threads' results; gone with the service
    // Checked in place of an unknown account's hash, so that both refusals cost the same.
    PasswordHasher::Hash decoy;
    // Consulted before a password check and updated only when its result is known.
    SignInThrottle throttle;
    // Connected in start, with context as receiver so the connection ends with the service.
    QTimer purgeTimer;
#ifdef ZORVEL_SERVICE_TEST_HOOKS
    // Ordered: takeFailure uses the first rule that matches, so rules added later have lower
    // precedence.
    QList<FailureRule> failures;
    // Indexed by the logIndex dispatch hands out; a status of 0 means no answer has been recorded.
    QList<RecordedRequest> requests;
#endif
};

// ---- start-up -------------------------------------------------------------------------------

bool TimeLoggingServicePrivate::openDatabase(QString *error)
{
    // Opening is idempotent: addUser before start opens the database, and start then reuses it.
    if (db)
        return true;
    // Opened into a local first, so a failed open or seed leaves db null and the next call tries
    // again.
    auto opened = std::make_unique<ServiceDatabase>(options.databasePath);
    if (!opened->open(error))
        return false;
    if (options.demoAccount
        && !opened->seedDemo(TimeLoggingService::demoEmail, TimeLoggingService::demoPassword,
                             options.passwordIterations)) {
        // error may be null, for example when issueTokens calls with nullptr.
        if (error)
            *error = u"cannot seed the demo account into %1: %2"_s.arg(options.databasePath, opened->lastError());
        return false;
    }
    db = std::move(opened);
    return true;
}

bool TimeLoggingServicePrivate::listen(QString *error)
{
    // Stores the reason when the caller wants one and returns false, so each check can end in one
    // line.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // TLS is chosen as soon as either file is configured; both are then required below.
    const bool tls = !options.tlsCertificateFile.isEmpty() || !options.tlsKeyFile.isEmpty();
    // Created before the listener so the listener can be parented to it.
    http = std::make_unique<ServiceHttpServer>(
        [this](const QHttpServerRequest &request, QTcpSocket *socket) { dispatch(request, socket); });
    // The gate limits are copied from the options before any connection can be accepted.
    policy->maxBodyBytes = options.maxBodyBytes;
    policy->maxHeadBytes = options.maxHeadBytes;
    policy->timeoutMs = options.requestTimeoutMs;
    policy->maxConnections = options.maxConnections;
    policy->parser = http.get();
    // The gate's own log lines obey the same logRequests switch as logLine.
    policy->log = [this](const QByteArray &method, const QByteArray &path, int status) {
        if (options.logRequests)
            qCInfo(lcService, "%s %s %d", method.constData(), path.constData(), status);
    };

    if (tls) {
        if (options.tlsCertificateFile.isEmpty() || options.tlsKeyFile.isEmpty())
            return fail(u"TLS needs both a certificate and a key"_s);
        if (!QSslSocket::supportsSsl())
            return fail(u"TLS is not available on this machine"_s);
        // Reads every certificate in the file, so the file may hold a whole chain.
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(options.tlsCertificateFile);
        if (chain.isEmpty())
            return fail(u"cannot read a PEM certificate from %1"_s.arg(options.tlsCertificateFile));
        QFile keyFile(options.tlsKeyFile);
        if (!keyFile.open(QIODevice::ReadOnly))
            return fail(u"cannot read %1: %2"_s.arg(options.tlsKeyFile, keyFile.errorString()));
        const QByteArray pem = keyFile.readAll();
        // The key type is not configured: RSA is tried first, then EC.
        QSslKey key(pem, QSsl::Rsa);
        if (key.isNull())
            key = QSslKey(pem, QSsl::Ec);
        if (key.isNull())
            return fail(u"cannot read a PEM private key (RSA or EC) from %1"_s.arg(options.tlsKeyFile));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        // No client certificate is requested or checked.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto *server = new QSslServer(http.get());
        server->setSslConfiguration(configuration);
        // The gate is attached to each TLS socket when its handshake starts, the point where this
        // server hands the socket out.
        QObject::connect(server, &QSslServer::startedEncryptionHandshake, server,
                         [gatePolicy = policy](QSslSocket *socket) { RequestGate::attach(socket, gatePolicy); });
        listener = server;
    } else {
        // The plain server attaches the gate itself in incomingConnection.
        listener = new ServiceTcpServer(policy, http.get());
    }
    // Undoes the partial setup: resetting http also deletes the listener, and the cleared pointer
    // makes port() return 0.
    const auto giveUp = [&](const QString &why) {
        http.reset();
        listener = nullptr;
        return fail(why);
    };
    // A non-negative descriptor means an already open listening socket was passed in; it is used
    // instead of opening a port.
    if (options.listenDescriptor >= 0) {
        // A socket systemd holds for the service while it is down: take it as it is, if it is loopback's.
        if (!listener->setSocketDescriptor(options.listenDescriptor))
            return giveUp(u"cannot use the socket handed over: %1"_s.arg(listener->errorString()));
        // A passed-in socket bound to anything but loopback is refused, keeping the service
        // loopback-only either way.
        if (!listener->serverAddress().isLoopback())
            return giveUp(
                u"the socket handed over listens on %1, not on loopback"_s.arg(listener->serverAddress().toString()));
    } else if (!listener->listen(QHostAddress::LocalHost, options.port)) {
        // Loopback only: the service is a stand-in for tests and demos, never a public server.
        return giveUp(u"cannot listen on 127.0.0.1:%1: %2"_s.arg(options.port).arg(listener->errorString()));
    }
    // The port actually bound, which differs from options.port when that is 0 and the system picks
    // one.
    policy->port = listener->serverPort();
    // The parser is bound only after the listener is set up and listening.
    http->bind(listener);
    return true;
}

// ---- the wire -------------------------------------------------------------------------------

void TimeLoggingServicePrivate::dispatch(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The prefix is split the same way on every request, so surrounding or doubled slashes in it
    // do not matter.
    const Incoming in = readRequest(request, socket, options.pathPrefix.split(u'/', Qt::SkipEmptyParts));
    qsizetype logIndex = -1;
#ifdef ZORVEL_SERVICE_TEST_HOOKS
    // Hook requests are answered at once; they are neither recorded nor subject to failure rules.
    if (options.testHooks && in.segments.value(0) == "__test"_L1) {
        send(socket, in, hookEndpoint(in));
        return;
    }
    if (options.testHooks) {
        // Recorded with status 0; recordStatus fills in the real status once the answer is known.
        requests.append({in.method, in.path, in.query, in.headers, in.body, 0});
        logIndex = requests.size() - 1;
    }
    // A matching failure rule replaces the normal answer entirely; only the Delay kind still runs
    // the route.
    if (const std::optional<FailureRule> rule = takeFailure(in)) {
        applyFailure(socket, in, *rule, logIndex);
        return;
    }
#endif
    // The answer may come later (a password check runs on another thread): the socket may be gone by then.
    const quint64 place = RequestGate::place(socket);
    // in is captured by value because the password grant answers after dispatch has returned; the
    // QPointer turns null if the socket is deleted meanwhile.
    route(in, [this, socket = QPointer<QTcpSocket>(socket), in, logIndex, place](const HttpReply &reply) {
#ifdef ZORVEL_SERVICE_TEST_HOOKS
        recordStatus(logIndex, reply.status);
#else
        Q_UNUSED(logIndex);
#endif
        // Checked twice: once when the reply exists, again when the gate runs the write, which can
        // be later.
        if (socket)
            RequestGate::deliver(socket, place, [this, socket, in, reply] {
                if (socket)
                    send(socket, in, reply);
            });
    });
}

void TimeLoggingServicePrivate::send(QTcpSocket *socket, const Incoming &in, const HttpReply &reply)
{
    logLine(in, reply.status);
    // Only the client's Connection header decides whether the connection closes after this answer.
    const bool close = in.wantsClose();
    // An answer to HEAD announces its body but carries none.
    socket->write(reply.serialize(close, in.method == "HEAD"_L1 ? 0 : -1));
    // disconnectFromHost closes only after the queued answer has been written.
    if (close)
        socket->disconnectFromHost();
    else
        RequestGate::answered(socket);
}

// Only the path: the query of the token endpoint carries passwords and tokens.
void TimeLoggingServicePrivate::logLine(const Incoming &in, int status) const
{
    if (!options.logRequests)
        return;
    // Method, path and status only; headers and query are never logged.
    qCInfo(lcService, "%s %s %d", qUtf8Printable(in.method), qUtf8Printable(in.path), status);
}

#ifdef ZORVEL_SERVICE_TEST_HOOKS
void TimeLoggingServicePrivate::recordStatus(qsizetype logIndex, int status)
{
    // Indexes left over from before a clear of the request log are ignored.
    if (logIndex >= 0 && logIndex < requests.size())
        requests[logIndex].status = status;
}

std::optional<FailureRule> TimeLoggingServicePrivate::takeFailure(const Incoming &in)
{
    // Rules are matched against the path with any oauth/api prefix removed, as rulePath does for
    // the rule itself.
    const QString path = rulePath(in.segments);
    for (qsizetype i = 0; i < failures.size(); ++i) {
        FailureRule &rule = failures[i];
        // A rule without a method matches every method.
        if (!rule.method.isEmpty() && rule.method.compare(in.method, Qt::CaseInsensitive) != 0)
            continue;
        if (!rulePathMatches(rule.path, path))
            continue;
        // Copied before the count is lowered, so the caller sees the rule as it was when it fired.
        const FailureRule taken = rule;
        // Example: count 2 fires twice and is then removed; a count of 0 or less is never lowered
        // and fires on every match.
        if (rule.count > 0 && --rule.count == 0)
            failures.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

void TimeLoggingServicePrivate::applyFailure(QTcpSocket *socket, const Incoming &in, const FailureRule &rule,
                                             qsizetype logIndex)
{
    // Shadows the member on purpose: every branch records under this request's log index.
    const auto recordStatus = [&](int status) {
        this->recordStatus(logIndex, status);
    };
    switch (rule.kind) {
    // Goes through send, so a client's Connection: close is honoured as for a real answer.
    case FailureRule::Kind::Answer: {
        recordStatus(rule.status);
        send(socket, in, {rule.status, rule.contentType, rule.body, rule.headers});
        return;
    }
    // The head is written by hand because HttpReply would add a length.
    case FailureRule::Kind::Endless: {
        recordStatus(rule.status);
        logLine(in, rule.status);
        // No length and no end: the body runs until the client gives up.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(rule.status) + ' ' + HttpReply::reasonPhrase(rule.status)
            + "\r\nContent-Type: " + rule.contentType + "\r\nConnection: close\r\n";
        for (const auto &[name, value] : rule.headers)
            head += name + ": " + value + "\r\n";
        // The body opens with "[", so a client sees the start of a JSON array that never ends.
        socket->write(head + "\r\n[");
        // Without a body in the rule, a JSON object repeated 1024 times is written again and
        // again.
        const QByteArray piece
            = rule.body.isEmpty() ? QByteArray(R"({"id":"E","name":"Endless","order":1},)").repeated(1024) : rule.body;
        // Written only as fast as the client reads, so the service itself stays small.
        const auto feed = [socket = QPointer<QTcpSocket>(socket), piece] {
            // Refills only while less than 256 KiB wait in the socket's buffer.
            while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                socket->write(piece);
        };
        // The socket is the context object, so the connection ends when the socket is deleted.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
        return;
    }
    case FailureRule::Kind::Trickle: {
        recordStatus(rule.status);
        logLine(in, rule.status);
        // The head announces a body of a million spaces; only one byte goes out now.
        HttpReply reply {rule.status, rule.contentType, QByteArray(1000000, ' '), rule.headers};
        socket->write(reply.serialize(false, 1));
        // Parented to the socket, so the timer stops when the socket is deleted.
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(" ");
        });
        // One space per delayMs, or per 100 ms when no positive delay is given.
        timer->start(rule.delayMs > 0 ? rule.delayMs : 100);
        return;
    }
    // Neither answer nor status: the client sees the connection drop, logged and recorded as
    // status 0.
    case FailureRule::Kind::Close:
        recordStatus(0);
        logLine(in, 0);
        socket->disconnectFromHost();
        return;
    case FailureRule::Kind::CloseMidBody: {
        recordStatus(rule.status);
        logLine(in, rule.status);
        const HttpReply reply {rule.status, rule.contentType, rule.body.isEmpty() ? QByteArray(64, 'x') : rule.body,
                               rule.headers};
        // Half the body is written, at least one byte: a 64-byte body stops after 32.
        socket->write(reply.serialize(false, qMax<qsizetype>(1, reply.body.size() / 2)));
        socket->disconnectFromHost();
        return;
    }
    // Nothing is written and the connection stays open until the client gives up.
    case FailureRule::Kind::Hang:
        recordStatus(0);
        logLine(in, 0);
        return;
    case FailureRule::Kind::Delay: {
        // The request takes effect now; only its answer waits.
        route(in,
              [this, socket = QPointer<QTcpSocket>(socket), in, logIndex,
               delayMs = rule.delayMs](const HttpReply &reply) {
                  this->recordStatus(logIndex, reply.status);
                  // A negative delay counts as 0; with http as context the pending answer is
                  // dropped if the server goes first.
                  QTimer::singleShot(qMax(0, delayMs), http.get(), [this, socket, in, reply] {
                      // Written directly, without the gate's delivery step, and only if the client
                      // is still connected.
                      if (socket && socket->state() == QAbstractSocket::ConnectedState)
                          send(socket, in, reply);
                  });
              });
        return;
    }
    }
}
#endif

// ---- routes ---------------------------------------------------------------------------------

void TimeLoggingServicePrivate::route(const Incoming &in, Done done)
{
    // Segments are those after any path prefix.
    const QStringList &s = in.segments;
    // Exact comparison: "oauth/token/x" falls through to 404.
    if (s == QStringList {u"oauth"_s, u"token"_s})
        return tokenEndpoint(in, std::move(done));
    if (s == QStringList {u"oauth"_s, u"revoke"_s})
        return done(revokeEndpoint(in));
    // Everything under oauth/api goes to apiEndpoint, which checks the bearer token first, so an
    // unknown API path without a token gets 401 rather than 404.
    if (s.size() >= 2 && s[0] == "oauth"_L1 && s[1] == "api"_L1)
        return done(apiEndpoint(in));
    done(notFound(in));
}

bool TimeLoggingServicePrivate::clientAuthenticated(const Incoming &in) const
{
    // The scheme name is matched case-insensitively, as "Basic" or "basic".
    const QString authorization = in.header(u"authorization"_s).trimmed();
    if (!authorization.startsWith("basic "_L1, Qt::CaseInsensitive))
        return false;
    // Skips the six characters of "basic "; malformed base64 yields nothing and fails the check.
    const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QString pair = QString::fromUtf8(*decoded);
    const qsizetype colon = pair.indexOf(u':');
    // Split at the first colon, so the secret may contain colons; an empty client id is refused.
    return colon > 0 && pair.left(colon) == TimeLoggingService::clientId
        && pair.mid(colon + 1) == TimeLoggingService::clientSecret;
}

HttpReply TimeLoggingServicePrivate::tokenAnswer(const QString &accessToken, const QString &refreshToken) const
{
    // expires_in follows the configured access lifetime; the scope is always "read write".
    HttpReply reply = HttpReply::json(200,
                                      QJsonObject {
                                          {u"access_token"_s, accessToken},
                                          {u"token_type"_s, u"bearer"_s},
                                          {u"refresh_token"_s, refreshToken},
                                          {u"expires_in"_s, options.tokenLifetimeSeconds},
                                          {u"scope"_s, u"read write"_s},
                                      });
    // Token answers must not be cached by clients or intermediaries.
    reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    reply.headers.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
    return reply;
}

std::optional<QString> TimeLoggingServicePrivate::issueAccessToken(qint64 account, const QString &session)
{
    // Only the digest is stored; the plain token exists only in this answer.
    const QString token = PasswordHasher::randomToken();
    // The lifetime is widened to 64 bits before multiplying, so large values do not overflow.
    const qint64 expiresAt = QDateTime::currentMSecsSinceEpoch() + qint64(options.tokenLifetimeSeconds) * 1000;
    if (!db->storeToken(PasswordHasher::tokenDigest(token), ServiceDatabase::TokenKind::Access, account, expiresAt,
                        session))
        return std::nullopt;
    return token;
}

std::optional<TimeLoggingService::TokenPair> TimeLoggingServicePrivate::grantTokens(qint64 account)
{
    // A random session id shared by the refresh token and every access token issued from it;
    // revocation and rotation act on it.
    const QString session = PasswordHasher::randomToken();
    const QString refresh = PasswordHasher::randomToken();
    // The refresh token is stored before the access token is issued.
    const qint64 expiresAt = QDateTime::currentMSecsSinceEpoch() + options.refreshTokenLifetimeSeconds * 1000;
    if (!db->storeToken(PasswordHasher::tokenDigest(refresh), ServiceDatabase::TokenKind::Refresh, account, expiresAt,
                        session))
        return std::nullopt;
    const std::optional<QString> access = issueAccessToken(account, session);
    if (!access)
        return std::nullopt;
    return TimeLoggingService::TokenPair {*access, refresh};
}

void TimeLoggingServicePrivate::tokenEndpoint(const Incoming &in, Done done)
{
    // Both methods are accepted, and parameters are read from the query either way.
    if (in.method != "GET"_L1 && in.method != "POST"_L1)
        return done(methodNotAllowed(in, u"GET, POST"_s));
    // The client must authenticate before any grant is looked at.
    if (!clientAuthenticated(in))
        return done(HttpReply::error(401, u"unauthorized"_s, kUnauthorizedDescription));

    const QMap<QString, QString> params = parseQuery(in.query);
    const QString grant = params.value(u"grant_type"_s);
    if (grant == "password"_L1)
        return passwordGrant(in, params, std::move(done));
    if (grant == "refresh_token"_L1)
        return done(refreshGrant(params));
    // A missing grant type and an unknown one get different descriptions.
    done(HttpReply::error(400, u"unsupported_grant_type"_s,
                          grant.isEmpty() ? u"Missing grant type"_s : u"Unsupported grant type: %1"_s.arg(grant)));
}

void TimeLoggingServicePrivate::passwordGrant(const Incoming &in, const QMap<QString, QString> &params, Done done)
{
    const QString email = params.value(u"username"_s);
    const QString password = params.value(u"password"_s);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Checked before any hashing, so a throttled attempt costs no password check. Example: a wait
    // of 1500 ms answers 429 with Retry-After 2.
    if (const qint64 waitMs = throttle.wait(email, in.address, now)) {
        // Rounds up to whole seconds, so a wait of 1 ms still reports 1 second.
        const qint64 seconds = (waitMs + 999) / 1000;
        return done(refusal(429, u"too_many_attempts"_s,
                            u"Too many failed sign-ins: try again in %1 seconds"_s.arg(seconds), seconds));
    }
    // Refuses with 503 once maxPendingHashes checks are queued or running.
    if (pendingHashes >= options.maxPendingHashes)
        return done(refusal(503, u"temporarily_unavailable"_s, u"The service is busy: try again in a moment"_s, 1));

    // An unknown e-mail checks the decoy hash, so both kinds of refusal take the same path and
    // time.
    const std::optional<ServiceDatabase::Credentials> account = db->credentials(email);
    const PasswordHasher::Hash stored = account ? account->hash : decoy;
    // Runs on the event-loop thread through context; captures copies because it outlives this
    // call.
    auto finish = [this, email, address = in.address, account, done = std::move(done)](bool matches) {
        --pendingHashes;
        if (!account || !matches) {
            // Failures count for the e-mail as given even when no such account exists.
            throttle.failed(email, address, QDateTime::currentMSecsSinceEpoch());
            return done(HttpReply::error(400, u"invalid_grant"_s, u"Bad credentials"_s));
        }
        // Success clears only the account's count; the address keeps its failures.
        throttle.succeeded(email);
        const std::optional<TimeLoggingService::TokenPair> tokens = grantTokens(account->accountId);
        done(tokens ? tokenAnswer(tokens->accessToken, tokens->refreshToken) : serverError(db->lastError()));
    };
    // Counted before the job starts, so the limit also covers checks that have not begun.
    ++pendingHashes;
    // Only the hash comparison runs on the pool thread; it captures copies and touches neither
    // database nor throttle.
    hashing.start([context = &context, password, stored, finish = std::move(finish)] {
        const bool matches = PasswordHasher::verify(password, stored);
        // Queued to context's thread, so finish never runs on the pool thread.
        QMetaObject::invokeMethod(
            context, [finish, matches] { finish(matches); }, Qt::QueuedConnection);
    });
}

HttpReply TimeLoggingServicePrivate::refreshGrant(const QMap<QString, QString> &params)
{
    // The token is never echoed: an error description may end up in a log or on a screen.
    const HttpReply invalid = HttpReply::error(400, u"invalid_grant"_s, u"Invalid refresh token"_s);
    const QString refresh = params.value(u"refresh_token"_s);
    if (refresh.isEmpty())
        return invalid;
    // Tokens are looked up by digest only, as they were stored.
    const QString digest = PasswordHasher::tokenDigest(refresh);
    // Retired tokens are checked first, so a reused token never reaches the refresh lookup below.
    if (const auto retired = db->token(digest, ServiceDatabase::TokenKind::Retired)) {
        // A refresh token that was used once already: someone holds a copy, so every session
        // of the account ends.
        if (!db->removeTokensOfAccount(retired->accountId))
            return serverError(db->lastError());
        return HttpReply::error(400, u"invalid_grant"_s,
                                u"Reused refresh token: every session of the account is revoked"_s);
    }
    // An unknown token gets the same answer as an empty one.
    const std::optional<ServiceDatabase::TokenRecord> record = db->token(digest, ServiceDatabase::TokenKind::Refresh);
    if (!record)
        return invalid;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A token without an expiry never expires here.
    if (record->expiresAtMs && *record->expiresAtMs <= now) {
        // An expired refresh token is deleted when presented, so a second try answers "invalid"
        // instead of "expired".
        if (!db->removeToken(digest, ServiceDatabase::TokenKind::Refresh))
            return serverError(db->lastError());
        return HttpReply::error(400, u"invalid_grant"_s, u"Expired refresh token"_s);
    }
    // The new access token joins the refresh token's session, so revoking the session ends it too.
    const std::optional<QString> access = issueAccessToken(record->accountId, record->session);
    if (!access)
        return serverError(db->lastError());
    if (!options.rotateRefreshTokens) {
        // The refresh token stays valid and goes back unchanged beside the new access token.
        return tokenAnswer(*access, refresh);
    }
    // Rotation retires the used token and issues one with a full lifetime counted from now, in the
    // same session.
    const QString next = PasswordHasher::randomToken();
    if (!db->rotateToken(digest, PasswordHasher::tokenDigest(next), record->accountId,
                         now + options.refreshTokenLifetimeSeconds * 1000, record->session))
        return serverError(db->lastError());
    return tokenAnswer(*access, next);
}

// Token revocation in the manner of RFC 7009: the client's own authentication, the token in the
// form body (or the query); an unknown token is no error. A refresh token ends its whole session.
HttpReply TimeLoggingServicePrivate::revokeEndpoint(const Incoming &in)
{
    if (in.method != "POST"_L1)
        return methodNotAllowed(in, u"POST"_s);
    if (!clientAuthenticated(in))
        return HttpReply::error(401, u"unauthorized"_s, kUnauthorizedDescription);
    // The form body is read with the same rules as a query string.
    QMap<QString, QString> params = parseQuery(QString::fromLatin1(in.body));
    // Inserting the query's map replaces equal keys, so a token given in both places is taken from
    // the query.
    params.insert(parseQuery(in.query));
    const QString token = params.value(u"token"_s);
    if (token.isEmpty())
        return HttpReply::error(400, u"invalid_request"_s, u"Missing token"_s);
    const QString digest = PasswordHasher::tokenDigest(token);
    // Stays true when no kind matches, so an unknown token still answers 200.
    bool done = true;
    // An access token ends alone; its session's other tokens stay valid.
    if (db->token(digest, ServiceDatabase::TokenKind::Access)) {
        done = db->removeToken(digest, ServiceDatabase::TokenKind::Access);
    } else {
        // A refresh or retired token found here ends its whole session, or only itself when it
        // carries no session.
        for (auto kind : {ServiceDatabase::TokenKind::Refresh, ServiceDatabase::TokenKind::Retired}) {
            if (const auto record = db->token(digest, kind))
                done = record->session.isEmpty() ? db->removeToken(digest, kind) : db->removeSession(record->session);
        }
    }
    return done ? HttpReply::empty(200) : serverError(db->lastError());
}

void TimeLoggingServicePrivate::purgeTokens()
{
    // Before the database is opened there is nothing to purge.
    if (db && !db->purgeTokens(QDateTime::currentMSecsSinceEpoch(), kAccessTokenGraceMs))
        qCWarning(lcService, "cannot purge expired tokens: %s", qUtf8Printable(db->lastError()));
}

HttpReply TimeLoggingServicePrivate::apiEndpoint(const Incoming &in)
{
    const QString authorization = in.header(u"authorization"_s).trimmed();
    // Skips the seven characters of "bearer "; any other scheme yields an empty token and a 401.
    const QString token
        = authorization.startsWith("bearer "_L1, Qt::CaseInsensitive) ? authorization.mid(7).trimmed() : QString();
    if (token.isEmpty())
        return HttpReply::error(401, u"unauthorized"_s, kUnauthorizedDescription);
    const std::optional<ServiceDatabase::TokenRecord> record
        = db->token(PasswordHasher::tokenDigest(token), ServiceDatabase::TokenKind::Access);
    if (!record)
        return HttpReply::error(401, u"invalid_token"_s, u"Invalid access token"_s);
    // Expired tokens still stored during the grace period get "expired" rather than "invalid".
    if (record->expiresAtMs && *record->expiresAtMs <= QDateTime::currentMSecsSinceEpoch())
        return HttpReply::error(401, u"invalid_token"_s, u"Access token expired"_s);
    const qint64 account = record->accountId;

    // The resource path after oauth/api.
    const QStringList resource = in.segments.mid(2);
    if (resource == QStringList {u"types"_s}) {
        if (in.method != "GET"_L1)
            return methodNotAllowed(in, u"GET"_s);
        bool ok = false;
        const QList<TypeRecord> types = db->types(account, &ok);
        if (!ok)
            return serverError(db->lastError());
        QJsonArray array;
        for (const TypeRecord &type : types)
            array.append(type.toJson());
        return HttpReply::json(200, array);
    }
    if (resource == QStringList {u"activities"_s}) {
        if (in.method == "GET"_L1)
            return listActivities(account);
        if (in.method == "POST"_L1)
            return storeActivity(in, account, std::nullopt);
        return methodNotAllowed(in, u"GET, POST"_s);
    }
    // A single activity is addressed by id and only replaced with PUT; there is no GET or DELETE
    // on it.
    if (resource.size() == 2 && resource[0] == "activities"_L1) {
        if (in.method != "PUT"_L1)
            return methodNotAllowed(in, u"PUT"_s);
        return storeActivity(in, account, resource[1]);
    }
    return notFound(in);
}

HttpReply TimeLoggingServicePrivate::listActivities(qint64 account)
{
    bool ok = false;
    // Stopped activities last active within the past day still appear.
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - kRecentSeconds;
    const QList<ActivityRecord> activities = db->currentActivities(account, cutoff, &ok);
    if (!ok)
        return serverError(db->lastError());
    QJsonArray array;
    for (const ActivityRecord &activity : activities)
        array.append(activity.toJson());
    return HttpReply::json(200, array);
}

// POST (pathId absent) creates, PUT (pathId given) replaces; both check the whole
// body before anything is written.
HttpReply TimeLoggingServicePrivate::storeActivity(const Incoming &in, qint64 account,
                                                   const std::optional<QString> &pathId)
{
    const auto invalid = [](const QString &why) {
        return HttpReply::error(400, u"invalid_request"_s, why);
    };
    QString why;
    const std::optional<QJsonObject> object = parseObject(in.body, &why);
    if (!object)
        return invalid(why);
    const std::optional<ActivityRecord> activity = ActivityRecord::fromJson(*object, pathId.value_or(QString()), &why);
    if (!activity)
        return invalid(why);
    // On PUT the body may not name a different activity than the path.
    if (pathId && activity->id != *pathId)
        return invalid(u"The id in the body (%1) differs from the id in the path (%2)"_s.arg(activity->id, *pathId));

    bool ok = false;
    const bool exists = db->hasActivity(account, activity->id, &ok);
    if (!ok)
        return serverError(db->lastError());
    // POST creates only: an existing id answers 409; PUT replaces only: a missing id answers 404.
    if (!pathId && exists)
        return HttpReply::error(409, u"conflict"_s, u"An activity with id %1 exists already"_s.arg(activity->id));
    if (pathId && !exists)
        return HttpReply::error(404, u"not_found"_s, u"No activity with id %1"_s.arg(activity->id));

    // The activity must use one of the account's own types.
    const bool knownType = db->hasType(account, activity->typeId, &ok);
    if (!ok)
        return serverError(db->lastError());
    if (!knownType)
        return invalid(u"Unknown typeId: %1"_s.arg(activity->typeId));

    // Bounds on what one account holds and shows, so that its answers stay readable.
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - kRecentSeconds;
    // Usage leaves out this activity's id, so a replacement is not counted twice. Example: with 10
    // activities including X, PUT X sees 9 others and counts 10.
    const std::optional<ServiceDatabase::Usage> usage = db->usage(account, cutoff, activity->id);
    if (!usage)
        return serverError(db->lastError());
    const qint64 spans = activity->intervals.size();
    // An activity is listed when it is running or paused, or stopped but active within the last
    // day.
    const bool listed = activity->status != "stopped"_L1 || activity->lastActive() >= cutoff;
    // Limits are inclusive: with maxActivities 100, 99 others allow one more and 100 others refuse
    // it.
    if (usage->activities + 1 > options.maxActivities || usage->intervals + spans > options.maxIntervals)
        return HttpReply::error(
            403, u"quota_exceeded"_s,
            u"The account may hold at most %1 activities with %2 intervals"_s.arg(options.maxActivities)
                .arg(options.maxIntervals));
    // The listed limits apply only when the saved activity would itself appear in a listing.
    if (listed
        && (usage->listedActivities + 1 > options.maxListedActivities
            || usage->listedIntervals + spans > options.maxListedIntervals))
        return HttpReply::error(403, u"quota_exceeded"_s,
                                u"At most %1 activities with %2 intervals may be running, paused or recent"_s
                                    .arg(options.maxListedActivities)
                                    .arg(options.maxListedIntervals));

    if (!db->saveActivity(account, *activity))
        return serverError(db->lastError());
    // 201 for a new activity, 200 for a replaced one; the body echoes the stored record.
    return HttpReply::json(pathId ? 200 : 201, activity->toJson());
}

// ---- test hooks -----------------------------------------------------------------------------

#ifdef ZORVEL_SERVICE_TEST_HOOKS
HttpReply TimeLoggingServicePrivate::hookEndpoint(const Incoming &in)
{
    // The hook's name is everything after the "__test" segment.
    const QString hook = in.segments.mid(1).join(u'/');
    if (hook == "failures"_L1) {
        if (in.method == "DELETE"_L1) {
            failures.clear();
            return HttpReply::empty(204);
        }
        if (in.method == "GET"_L1) {
            QJsonArray array;
            for (const FailureRule &rule : failures)
                array.append(ruleToJson(rule));
            return HttpReply::json(200, array);
        }
        if (in.method != "POST"_L1)
            return methodNotAllowed(in, u"GET, POST, DELETE"_s);
        QString why;
        const std::optional<QJsonObject> object = parseObject(in.body, &why);
        if (!object)
            return HttpReply::error(400, u"invalid_request"_s, why);
        FailureRule rule;
        // A rule without "kind" is an answer rule.
        const std::optional<FailureRule::Kind> kind
            = kindFromName(object->value("kind"_L1).toString(kindName(FailureRule::Kind::Answer)));
        if (!kind)
            return HttpReply::error(400, u"invalid_request"_s,
                                    u"\"kind\" must be one of answer, close, closeMidBody, hang, delay, endless, "
                                    "trickle"_s);
        rule.kind = *kind;
        rule.path = object->value("path"_L1).toString();
        if (rule.path.isEmpty())
            return HttpReply::error(400, u"invalid_request"_s, u"\"path\" is missing"_s);
        rule.method = object->value("method"_L1).toString();
        // A count of 1 by default makes the rule fire once; 0 or less keeps it forever.
        rule.count = object->value("count"_L1).toInt(1);
        // Without a status the rule answers 500.
        rule.status = object->value("status"_L1).toInt(500);
        rule.contentType = object->value("contentType"_L1).toString(u"application/json"_s).toLatin1();
        rule.body = object->value("body"_L1).toString().toUtf8();
        rule.delayMs = object->value("delayMs"_L1).toInt(0);
        const QJsonObject headers = object->value("headers"_L1).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            rule.headers.append({it.key().toLatin1(), it.value().toString().toLatin1()});
        // Appended through the public method, so existing rules keep precedence.
        q->addFailure(rule);
        // Echoes the rule with all defaults filled in.
        return HttpReply::json(201, ruleToJson(rule));
    }
    if (hook == "expire-tokens"_L1) {
        if (in.method != "POST"_L1)
            return methodNotAllowed(in, u"POST"_s);
        q->expireAllAccessTokens();
        return HttpReply::empty(204);
    }
    if (hook == "requests"_L1) {
        if (in.method == "DELETE"_L1) {
            requests.clear();
            return HttpReply::empty(204);
        }
        if (in.method != "GET"_L1)
            return methodNotAllowed(in, u"GET, DELETE"_s);
        QJsonArray array;
        for (const RecordedRequest &request : std::as_const(requests)) {
            QJsonObject headers;
            for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
                headers.insert(it.key(), it.value());
            array.append(QJsonObject {
                {u"method"_s, request.method},
                {u"path"_s, request.path},
                {u"query"_s, request.query},
                {u"headers"_s, headers},
                {u"body"_s, QString::fromUtf8(request.body)},
                {u"status"_s, request.status},
            });
        }
        return HttpReply::json(200, array);
    }
    if (hook == "users"_L1) {
        if (in.method != "POST"_L1)
            return methodNotAllowed(in, u"POST"_s);
        QString why;
        const std::optional<QJsonObject> object = parseObject(in.body, &why);
        if (!object)
            return HttpReply::error(400, u"invalid_request"_s, why);
        // The account gets the standard types through addUser; its refusal reason becomes the 400
        // description.
        if (!q->addUser(object->value("email"_L1).toString(), object->value("password"_L1).toString(), &why))
            return HttpReply::error(400, u"invalid_request"_s, why);
        return HttpReply::empty(204);
    }
    return notFound(in);
}
#endif

// ---- public face ----------------------------------------------------------------------------

TimeLoggingService::TimeLoggingService(ServiceOptions options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<TimeLoggingServicePrivate>(this, std::move(options)))
{ }

// The order matters: the server and its sockets go before anything else is torn down.
TimeLoggingService::~TimeLoggingService()
{
    // Close the sockets before the storage they answer from goes away; results of password
    // checks still running find their receiver gone.
    d->http.reset();
    // Blocks until running password checks finish; their queued results then have no receiver.
    d->hashing.waitForDone();
}

bool TimeLoggingService::start(QString *error)
{
    // An existing server means the service is already running; start does not restart it.
    if (d->http) {
        if (error)
            *error = u"the service is running already"_s;
        return false;
    }
    // The database comes first so the decoy, the purge and the listener all find it open.
    if (!d->openDatabase(error))
        return false;
    // Random salt and key: no password matches it, and checking one costs what an account's check does.
    d->decoy = {QByteArray::fromHex(PasswordHasher::randomToken().toLatin1()),
                QByteArray::fromHex((PasswordHasher::randomToken() + PasswordHasher::randomToken()).toLatin1()),
                d->options.passwordIterations};
    // Expired tokens left from an earlier run are purged before the first request.
    d->purgeTokens();
    QObject::connect(&d->purgeTimer, &QTimer::timeout, &d->context, [this] { d->purgeTokens(); });
    d->purgeTimer.start(kPurgeIntervalMs);
    // Listening comes last; until it succeeds port() stays 0.
    return d->listen(error);
}

quint16 TimeLoggingService::port() const
{
    // 0 while not listening, including after a failed listen.
    return d->listener ? d->listener->serverPort() : 0;
}

QString TimeLoggingService::baseUrl() const
{
    // The scheme follows the listener's type, not the options.
    const bool tls = qobject_cast<QSslServer *>(d->listener) != nullptr;
    QString prefix = d->options.pathPrefix.split(u'/', Qt::SkipEmptyParts).join(u'/');
    if (!prefix.isEmpty())
        prefix += u'/';
    return u"%1://127.0.0.1:%2/%3"_s.arg(tls ? u"https"_s : u"http"_s).arg(port()).arg(prefix);
}

// Opens the database on demand, so accounts can be added before start.
bool TimeLoggingService::addUser(const QString &email, const QString &password, QString *error)
{
    if (!d->openDatabase(error))
        return false;
    return d->db->addAccount(email, password, d->options.passwordIterations, error);
}

bool TimeLoggingService::removeUser(const QString &email, QString *error)
{
    // The account is removed only if the database could be opened.
    return d->openDatabase(error) && d->db->removeAccount(email, error);
}

bool TimeLoggingService::setPassword(const QString &email, const QString &password, QString *error)
{
    // The new hash uses the configured iteration count, as new accounts do.
    return d->openDatabase(error) && d->db->setPassword(email, password, d->options.passwordIterations, error);
}

#ifdef ZORVEL_SERVICE_TEST_HOOKS
void TimeLoggingService::addFailure(const FailureRule &rule)
{
    // Appended last, so it matches only where no earlier rule does.
    d->failures.append(rule);
}

void TimeLoggingService::clearFailures()
{
    d->failures.clear();
}

void TimeLoggingService::expireAllAccessTokens()
{
    // Without an open database this does nothing.
    if (d->db && !d->db->expireAccessTokens(QDateTime::currentMSecsSinceEpoch()))
        qCWarning(lcService, "cannot expire tokens: %s", qUtf8Printable(d->db->lastError()));
}

QList<RecordedRequest> TimeLoggingService::requests() const
{
    // Returns a copy; statuses filled in later do not show in it.
    return d->requests;
}

void TimeLoggingService::clearRequests()
{
    d->requests.clear();
}
#endif

// Issues a fresh session's tokens without a password check; any failure returns an empty pair.
TimeLoggingService::TokenPair TimeLoggingService::issueTokens(const QString &email)
{
    if (!d->openDatabase(nullptr))
        return {};
    const std::optional<qint64> account = d->db->accountId(email);
    if (!account)
        return {};
    return d->grantTokens(*account).value_or(TokenPair {});
}
