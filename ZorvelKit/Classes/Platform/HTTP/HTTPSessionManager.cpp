/*
 * Holds a base URL and two shared serializers and turns a method, URL string and parameters into a
 * running task. The request serializer builds the request against the resolved URL, the task gets
 * the response serializer, and its single completion is split into success and failure handlers.
 * The setters ignore null, so both serializers are present from construction on.
 */
#include "Platform/HTTP/HTTPSessionManager.h"

#include "Platform/HTTP/HTTPJSONResponseSerializer.h"
#include "Platform/HTTP/HTTPRequestSerializer.h"

using namespace Qt::StringLiterals;

HTTPSessionManager::HTTPSessionManager(const QUrl &baseURL)
    : m_baseURL(baseURL)
    , m_requestSerializer(std::make_shared<HTTPRequestSerializer>())
    , m_responseSerializer(std::make_shared<HTTPJSONResponseSerializer>())
{
    if (!m_baseURL.isEmpty() && !m_baseURL.path().endsWith(u'/'))
        m_baseURL.setPath(m_baseURL.path(QUrl::FullyEncoded) + u'/', QUrl::StrictMode);
}

void HTTPSessionManager::setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer)
{
    // A null serializer leaves the current one in place, so dataTaskWithHTTPMethod always has one
    // to call.
    if (serializer)
        m_requestSerializer = std::move(serializer);
}

void HTTPSessionManager::setResponseSerializer(std::shared_ptr<HTTPJSONResponseSerializer> serializer)
{
    if (serializer)
        m_responseSerializer = std::move(serializer);
}

QUrl HTTPSessionManager::URLForString(const QString &URLString) const
{
    const QUrl url(URLString);
    return m_baseURL.isEmpty() ? url : m_baseURL.resolved(url);
}

std::shared_ptr<HTTPTask> HTTPSessionManager::GET(const QString &URLString,
                                                  const std::optional<QVariantMap> &parameters, SuccessHandler success,
                                                  FailureHandler failure)
{
    return dataTaskWithHTTPMethod(u"GET"_s, URLString, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<HTTPTask> HTTPSessionManager::POST(const QString &URLString,
                                                   const std::optional<QVariantMap> &parameters, SuccessHandler success,
                                                   FailureHandler failure)
{
    return dataTaskWithHTTPMethod(u"POST"_s, URLString, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<HTTPTask> HTTPSessionManager::PUT(const QString &URLString,
                                                  const std::optional<QVariantMap> &parameters, SuccessHandler success,
                                                  FailureHandler failure)
{
    return dataTaskWithHTTPMethod(u"PUT"_s, URLString, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<HTTPTask> HTTPSessionManager::dataTaskWithHTTPMethod(const QString &method, const QString &URLString,
                                                                     const std::optional<QVariantMap> &parameters,
                                                                     SuccessHandler success, FailureHandler failure)
{
    const HTTPRequest request = m_requestSerializer->requestWithMethod(method, URLForString(URLString), parameters);
    auto task
        = dataTaskWithRequest(request,
                              [success = std::move(success), failure = std::move(failure)](
                                  const std::shared_ptr<HTTPTask> &task,
                                  const std::optional<QJsonValue> &responseObject, const std::optional<Error> &error) {
                                  // An Error picks the failure branch; a success may carry
                                  // std::nullopt for an empty body. An empty handler means that
                                  // outcome is not reported.
                                  if (error) {
                                      if (failure)
                                          failure(task, *error);
                                  } else if (success) {
                                      success(task, responseObject);
                                  }
                              });
    // Started here, so GET, POST and PUT hand back a running task, unlike dataTaskWithRequest.
    task->resume();
    return task;
}

std::shared_ptr<HTTPTask> HTTPSessionManager::dataTaskWithRequest(const HTTPRequest &request,
                                                                  HTTPTask::CompletionHandler completion) const
{
    // The task holds its own reference to the response serializer, so replacing it on the manager
    // later leaves tasks already made unchanged.
    return std::make_shared<HTTPTask>(request, m_responseSerializer, std::move(completion));
}
