// The reference time-logging service: OAuth token endpoint, types and
// activities below oauth/api/, SQLite storage, optional failure hooks for tests.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>

// One line per request: method, path and status ("zorvel.service", info level).
Q_DECLARE_LOGGING_CATEGORY(lcService)

struct ServiceOptions
{
    quint16 port = 8765; // 0 picks a free port
    int listenDescriptor = -1; // a listening socket handed over (by systemd): used instead of port
    QString databasePath = QStringLiteral(":memory:"); // SQLite file, or ":memory:"
    // Seeds the demo account (demoEmail / demoPassword) when it is missing. The program does so
    // only when asked (--demo); in-process users of an empty ":memory:" database want it.
    bool demoAccount = true;
    int tokenLifetimeSeconds = 3600; // lifetime of access tokens
    qint64 refreshTokenLifetimeSeconds = 30 * 24 * 3600;
    QString tlsCertificateFile; // both set: serve HTTPS
    QString tlsKeyFile;
#ifdef ZORVEL_SERVICE_TEST_HOOKS
    bool testHooks = false; // enables the __test/ routes
#endif
    int passwordIterations = 100000; // PBKDF2 rounds for new password hashes
    bool logRequests = true; // one line per request to lcService
    // Every refresh answers with a new refresh token and retires the one used; a retired one
    // used again ends every session of its account (reuse detection).
    bool rotateRefreshTokens = false;
    QString pathPrefix; // served below this path ("timelog": http://127.0.0.1:PORT/timelog/…)

    // Bounds, so that no client and no account can exhaust the service.
    qint64 maxBodyBytes = 1024 * 1024;
    int maxHeadBytes = 16 * 1024;
    int requestTimeoutMs = 30000; // for a request to arrive whole, and for an idle connection
    int maxConnections = 64;
    int maxPendingHashes = 8; // password checks waiting for the hashing threads; more answer 503
    // What an account may hold, and what one listing may show (far below what a client reads).
    int maxActivities = 100000;
    int maxIntervals = 1000000;
    int maxListedActivities = 1000;
    int maxListedIntervals = 10000;
    // Failed password grants: free ones, then waits that double, per account and per address.
    int freeFailuresPerAccount = 5;
    int freeFailuresPerAddress = 20;
    qint64 firstBackOffMs = 1000;
};

#ifdef ZORVEL_SERVICE_TEST_HOOKS
// One request as the service received it, for tests that check the wire.
struct RecordedRequest
{
    QString method; // "GET", "POST", ...
    QString path; // as received, e.g. "//oauth/token"
    QString query; // as received, without "?"; percent-escapes kept
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
    int status = 0; // status of the answer (0 when none was sent)
};

// How the next answers of a path fail (test hooks).
struct FailureRule
{
    enum class Kind {
        Answer, // answer with status, content type and body
        Close, // close the connection without answering
        CloseMidBody, // send the headers and part of the body, then close
        Hang, // never answer (the connection stays open)
        Delay, // answer normally, but only after delayMs
        Endless, // status and headers, then a body that never ends ("[" and body, or list entries, forever)
        Trickle, // status and a large Content-Length, then one body byte every delayMs (100 if 0)
    };
    Kind kind = Kind::Answer;
    QString path; // path below oauth/api/ ("types", "activities", "activities/<id>")
                  // or "oauth/token"; compared after leading slashes are removed;
                  // a trailing "*" matches any rest ("activities/*")
    QString method; // empty: any method
    int count = 1; // how many answers fail; 0 or less: every answer until cleared
    int status = 500;
    QByteArray contentType = "application/json";
    QByteArray body;
    int delayMs = 0;
    // Extra headers of Answer, Endless and Trickle ("Location", "Content-Encoding", …).
    QList<QPair<QByteArray, QByteArray>> headers;
};
#endif

class TimeLoggingServicePrivate;

class TimeLoggingService : public QObject
{
    Q_OBJECT
public:
    explicit TimeLoggingService(ServiceOptions options, QObject *parent = nullptr);
    ~TimeLoggingService() override;

    // Opens the database (seeding the demo data when it is empty) and starts
    // listening on 127.0.0.1. Returns false with a reason in *error on failure.
    bool start(QString *error = nullptr);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT/" (https with TLS)

    bool addUser(const QString &email, const QString &password, QString *error = nullptr);
    bool removeUser(const QString &email, QString *error = nullptr);
    // Ends every session of the account, too.
    bool setPassword(const QString &email, const QString &password, QString *error = nullptr);

#ifdef ZORVEL_SERVICE_TEST_HOOKS
    // Test hooks, reachable in-process here and over HTTP under __test/ when
    // started with testHooks; not built into a release.
    void addFailure(const FailureRule &rule);
    void clearFailures();
    void expireAllAccessTokens();
    QList<RecordedRequest> requests() const;
    void clearRequests();
#endif

    // Issues a token pair for a user directly, as a successful password grant would.
    struct TokenPair
    {
        QString accessToken;
        QString refreshToken;
    };
    TokenPair issueTokens(const QString &email);

    static inline const QString demoEmail = QStringLiteral("demo@zorvel.test");
    static inline const QString demoPassword = QStringLiteral("demo");
    static inline const QString clientId = QStringLiteral("androidClient");
    static inline const QString clientSecret = QStringLiteral("wombat");

private:
    std::unique_ptr<TimeLoggingServicePrivate> d;
};
