/*
 * Starts the reference service in-process for one test and ends the whole run if it cannot start.
 * It also supplies the default test options, URLs relative to the service's base URL, and tokens
 * for a second account that is added on demand. Its two free functions build hook rules field by
 * field.
 */
#include "TestService.h"

#include "DemoData.h"

#include <QtGlobal>

TestService::TestService(ServiceOptions options)
{
    // Forces port 0 whatever the caller passed, so the system picks a free port.
    options.port = 0;
    m_service = std::make_unique<TimeLoggingService>(options);
    QString error;
    // qFatal ends the run, so a test never goes on against a service that is not listening.
    if (!m_service->start(&error))
        qFatal("TestService: the reference service did not start: %s", qUtf8Printable(error));
}

TestService::~TestService() = default;

ServiceOptions TestService::defaultOptions()
{
    ServiceOptions options;
    options.port = 0;
    options.databasePath = QStringLiteral(":memory:");
    options.testHooks = true;
    // Hashing cost is not under test here; full-strength hashes would make every sign-in slow.
    options.passwordIterations = 1000;
    // One line per request would bury a test's own output.
    options.logRequests = false;
    return options;
}

QUrl TestService::url(const QString &path) const
{
    return QUrl(baseUrl() + path);
}

TimeLoggingService::TokenPair TestService::secondAccountTokens()
{
    QString error;
    // The account is added on the first call only; later calls just issue a new pair for it.
    if (!m_secondAccountAdded && !m_service->addUser(DemoData::secondEmail, DemoData::secondPassword, &error))
        qFatal("TestService: cannot add the second account: %s", qUtf8Printable(error));
    m_secondAccountAdded = true;
    return m_service->issueTokens(DemoData::secondEmail);
}

FailureRule failureRule(FailureRule::Kind kind, const QString &path, int status, const QByteArray &body,
                        const QByteArray &contentType, int count)
{
    FailureRule rule;
    rule.kind = kind;
    rule.path = path;
    rule.status = status;
    rule.body = body;
    rule.contentType = contentType;
    rule.count = count;
    return rule;
}

FailureRule answerRule(const QString &path, int status, const QByteArray &body, const QByteArray &contentType,
                       int count)
{
    return failureRule(FailureRule::Kind::Answer, path, status, body, contentType, count);
}
