#include "Platform/HTTP/HTTPTask.h"

#include "Platform/HTTP/HTTPJSONResponseSerializer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The network stack reports every status outside 2xx as one of these; they
// still mean that an answer arrived, so the status decides, not the error.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

bool isSafeHeaderText(const QByteArray &text)
{
    // One of these would end the header line early and let the rest of the
    // value pass for headers, or a request, of its own.
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Qt's description of a transfer error may quote the URL, whose query can
// hold a password or a refresh token: quote it without the query.
QString withoutQuery(QString description, const QUrl &url)
{
    const QUrl::FormattingOptions hidden = QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment;
    description.replace(url.toString(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded | hidden));
    description.replace(url.toString(), url.toString(hidden));
    return description;
}

// Above this much decompressed data Qt refuses a body that inflates more than
// a few dozen times; a real answer never comes near it.
constexpr qint64 kDecompressionCheckThreshold = 4 * 1024 * 1024;

} // namespace

HTTPTask::HTTPTask(HTTPRequest request, std::shared_ptr<const HTTPJSONResponseSerializer> responseSerializer,
                   CompletionHandler completion)
    : m_request(std::move(request))
    , m_responseSerializer(std::move(responseSerializer))
    , m_completion(std::move(completion))
{ }

HTTPTask::~HTTPTask()
{
    if (m_deadline)
        m_deadline->stop();
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QNetworkAccessManager &HTTPTask::networkAccessManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setAutoDeleteReplies(false);
        // A redirect would carry every header, the credentials included, to
        // whatever address the answer names, and turn a POST into a GET.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

void HTTPTask::resume()
{
    if (m_state != State::Suspended)
        return;
    m_state = State::Running;
    m_keepAlive = shared_from_this();

    QNetworkRequest request(m_request.url());
    for (const auto &[field, value] : m_request.allHTTPHeaderFields()) {
        if (!isSafeHeaderText(field) || !isSafeHeaderText(value)) {
            // Refused before anything goes out; the handler still runs later,
            // never inside the caller's own call.
            const Error error(
                HTTPTaskErrorDomain, InvalidHeaderValue,
                QCoreApplication::translate(
                    "HTTPTask", "The request was not sent: the header %1 holds a line break or a NUL character.")
                    .arg(QString::fromLatin1(field.left(64).toPercentEncoding())));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self = m_keepAlive, error] { self->complete(std::nullopt, error); },
                Qt::QueuedConnection);
            return;
        }
        request.setRawHeader(field, value);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setDecompressedSafetyCheckThreshold(kDecompressionCheckThreshold);
    // Silence for this long ends the request, so a hung service never keeps a
    // caller waiting for good.
    request.setTransferTimeout(m_request.timeoutInterval());

    QNetworkAccessManager &manager = networkAccessManager();
    const QByteArray method = m_request.HTTPMethod().toLatin1();
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = manager.get(request);
    else if (method == "HEAD")
        reply = manager.head(request);
    else if (m_request.HTTPBody().isEmpty())
        // Without a body the stack's POST would invent a form Content-Type.
        reply = manager.sendCustomRequest(request, method);
    else if (method == "POST")
        reply = manager.post(request, m_request.HTTPBody());
    else if (method == "PUT")
        reply = manager.put(request, m_request.HTTPBody());
    else
        reply = manager.sendCustomRequest(request, method, m_request.HTTPBody());
    m_reply = reply;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { finish(); });
    // Read as it comes, so that a body past the limit is cut off before it is held.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { readAvailable(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] {
        if (m_reply && m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaximumResponseSize)
            abortWith(tooLarge());
    });
    // The transfer time-out only measures silence: a body that trickles in a
    // byte at a time would hold the caller, and a connection, for good.
    m_deadline = new QTimer(reply);
    m_deadline->setSingleShot(true);
    QObject::connect(m_deadline, &QTimer::timeout, reply, [this] {
        abortWith(Error(HTTPNetworkErrorDomain, QNetworkReply::TimeoutError,
                        QCoreApplication::translate("HTTPTask", "The request timed out.")));
    });
    m_deadline->start(2 * m_request.timeoutInterval());
}

void HTTPTask::cancel()
{
    if (m_state != State::Running || !m_reply)
        return;
    m_cancelled = true;
    m_reply->abort();
}

Error HTTPTask::tooLarge()
{
    return Error(HTTPTaskErrorDomain, ResponseTooLarge,
                 QCoreApplication::translate("HTTPTask", "The service's answer is larger than %1 MiB.")
                     .arg(MaximumResponseSize / (1024 * 1024)));
}

void HTTPTask::readAvailable()
{
    if (!m_reply)
        return;
    if (m_responseData.size() + m_reply->bytesAvailable() > MaximumResponseSize)
        return abortWith(tooLarge());
    m_responseData += m_reply->readAll();
}

void HTTPTask::abortWith(Error error)
{
    if (!m_reply || m_abortError)
        return;
    // The handler may drop the last other owner of this task.
    const std::shared_ptr<HTTPTask> self = m_keepAlive;
    m_abortError = std::move(error);
    m_reply->abort(); // emits finished, which completes the task
    if (m_reply)
        finish();
}

void HTTPTask::finish()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (m_deadline)
        m_deadline->stop();
    reply->disconnect();
    reply->deleteLater();

    if (m_abortError) {
        m_responseData.clear();
        complete(std::nullopt, *m_abortError);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto code = reply->error();
    const bool success = status.toInt() >= 200 && status.toInt() <= 299;
    // A 2xx that the stack could not read to its end (a body that does not
    // decompress, broken chunks) is no answer, not an empty one.
    const bool answered = status.isValid() && (code == QNetworkReply::NoError || (!success && isStatusError(code)));
    if (!answered) {
        // No answer (or only part of one): the caller learns why from the network stack.
        auto errorCode = code == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError : code;
        QString description = withoutQuery(reply->errorString(), m_request.url());
        if (errorCode == QNetworkReply::OperationCanceledError && !m_cancelled) {
            // The transfer time-out aborts the reply, which the stack reports as a cancel.
            errorCode = QNetworkReply::TimeoutError;
            description = QCoreApplication::translate("HTTPTask", "The request timed out.");
        }
        m_responseData.clear();
        complete(std::nullopt, Error(HTTPNetworkErrorDomain, errorCode, description));
        return;
    }
    if (m_responseData.size() + reply->bytesAvailable() > MaximumResponseSize) {
        m_responseData.clear();
        complete(std::nullopt, tooLarge());
        return;
    }
    m_responseData += reply->readAll();
    // The stack says nothing when a compressed stream stops before its first
    // byte of data; that body was not empty, it was unreadable. A body that
    // was empty on the wire (no content by its status, or a length of 0 before
    // decompression) is empty, whatever encoding its headers name.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant wireLength = reply->attribute(QNetworkRequest::OriginalContentLengthAttribute);
    const bool emptyOnTheWire
        = status.toInt() == 204 || status.toInt() == 205 || (wireLength.isValid() && wireLength.toLongLong() == 0);
    if (success && m_responseData.isEmpty() && !emptyOnTheWire && !encoding.isEmpty() && encoding != "identity") {
        complete(std::nullopt,
                 Error(HTTPNetworkErrorDomain, QNetworkReply::ProtocolFailure,
                       QCoreApplication::translate("HTTPTask", "The service's compressed answer could not be read.")));
        return;
    }

    m_response = HTTPURLResponse(reply->url(), status.toInt(), reply->rawHeaderPairs());
    std::optional<Error> error;
    const std::optional<QJsonValue> object
        = m_responseSerializer->responseObjectForResponse(*m_response, m_responseData, &error);
    complete(error ? std::nullopt : object, error);
}

void HTTPTask::complete(const std::optional<QJsonValue> &responseObject, const std::optional<Error> &error)
{
    m_state = State::Completed;
    // Released only after the handler ran, and the handler is dropped first so
    // that whatever it captured goes with it.
    const std::shared_ptr<HTTPTask> self = std::move(m_keepAlive);
    CompletionHandler completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(self, responseObject, error);
}
