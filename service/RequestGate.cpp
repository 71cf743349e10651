#include "RequestGate.h"

#include "HttpReply.h"

#include <QTcpSocket>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// How long a refused client may go on sending (thrown away) before the connection closes, so
// that it reads the refusal rather than a reset.
constexpr int kLingerMs = 1000;

// Where the blank line that ends a head ends; the HTTP parser takes bare LF line ends as well.
qsizetype headEnd(const QByteArray &buffer)
{
    for (qsizetype i = buffer.indexOf('\n'); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n')
            return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

// The service listens on loopback only; any other name in Host is a page of another site
// that had its name point here (DNS rebinding).
bool isOwnHost(const QByteArray &host, quint16 port)
{
    const QByteArray name = host.toLower();
    const QByteArray suffix = ':' + QByteArray::number(port);
    for (const QByteArray &own : {QByteArray("127.0.0.1"), QByteArray("localhost"), QByteArray("[::1]")}) {
        if (name == own + suffix || (name == own && (port == 80 || port == 443)))
            return true;
    }
    return false;
}
} // namespace

RequestGate::RequestGate(QTcpSocket *socket, std::shared_ptr<Policy> policy)
    : QObject(socket)
    , m_socket(socket)
    , m_policy(std::move(policy))
{
    ++m_policy->open;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RequestGate::timedOut);
    // Connected before the HTTP server's own handler, so this one sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, this, &RequestGate::onReadyRead);
    if (m_policy->open > m_policy->maxConnections) {
        refuse(503, u"service_unavailable"_s, u"Too many open connections"_s);
        return;
    }
    m_timer.start(m_policy->timeoutMs);
}

RequestGate::~RequestGate()
{
    --m_policy->open;
}

void RequestGate::attach(QTcpSocket *socket, const std::shared_ptr<Policy> &policy)
{
    new RequestGate(socket, policy);
}

RequestGate *RequestGate::of(QTcpSocket *socket)
{
    return socket ? socket->findChild<RequestGate *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

std::optional<QByteArray> RequestGate::takeTarget(QTcpSocket *socket)
{
    RequestGate *gate = of(socket);
    if (!gate || gate->m_targets.isEmpty())
        return std::nullopt;
    return gate->m_targets.dequeue();
}

void RequestGate::answered(QTcpSocket *socket)
{
    RequestGate *gate = of(socket);
    if (gate && !gate->m_refused && !gate->m_inRequest)
        gate->m_timer.start(gate->m_policy->timeoutMs);
}

quint64 RequestGate::place(QTcpSocket *socket)
{
    RequestGate *gate = of(socket);
    return gate ? gate->m_nextPlace++ : 0;
}

void RequestGate::deliver(QTcpSocket *socket, quint64 place, const std::function<void()> &write)
{
    RequestGate *gate = of(socket);
    if (!gate)
        return;
    gate->m_waiting.insert(place, write);
    while (!gate->m_waiting.isEmpty() && gate->m_waiting.firstKey() == gate->m_nextToWrite) {
        const std::function<void()> next = gate->m_waiting.take(gate->m_nextToWrite++);
        next();
    }
}

void RequestGate::onReadyRead()
{
    if (m_refused) {
        m_socket->skip(m_socket->bytesAvailable());
        return;
    }
    consume(m_socket->peek(m_socket->bytesAvailable()));
}

void RequestGate::consume(QByteArray data)
{
    while (!m_refused && !data.isEmpty()) {
        if (m_bodyRemaining > 0) {
            const qint64 taken = qMin<qint64>(m_bodyRemaining, data.size());
            m_bodyRemaining -= taken;
            data.remove(0, taken);
            if (m_bodyRemaining == 0)
                requestComplete();
            continue;
        }
        if (!m_inRequest) {
            // The whole request has the time-out to arrive, however slowly its bytes trickle in.
            m_inRequest = true;
            m_timer.start(m_policy->timeoutMs);
        }
        m_head += data;
        data.clear();
        const qsizetype end = headEnd(m_head);
        if ((end < 0 ? m_head.size() : end) > m_policy->maxHeadBytes) {
            refuse(431, u"request_header_too_large"_s,
                   u"The request's header exceeds %1 bytes"_s.arg(m_policy->maxHeadBytes));
            return;
        }
        if (end < 0)
            return;
        data = m_head.mid(end);
        const QByteArray head = m_head.first(end).trimmed();
        m_head.clear();
        if (head.isEmpty()) { // stray line breaks between messages
            m_inRequest = false;
            continue;
        }
        if (!checkHead(head))
            return;
        if (m_bodyRemaining == 0)
            requestComplete();
    }
}

bool RequestGate::checkHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
    if (requestLine.size() != 3) {
        refuse(400, u"invalid_request"_s, u"Malformed request line"_s);
        return false;
    }
    const QByteArray &method = requestLine[0];
    const QByteArray &target = requestLine[1];
    std::optional<QByteArray> length, host;
    bool chunked = false;
    for (const QByteArray &line : std::as_const(lines)) {
        // A folded line would continue a header the parser sees otherwise than this gate does.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            refuse(400, u"invalid_request"_s, u"Folded header line"_s, method, target);
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Two lengths that differ leave the body's end to whoever reads it.
            if (length && *length != value) {
                refuse(400, u"invalid_request"_s, u"Conflicting Content-Length headers"_s, method, target);
                return false;
            }
            length = value;
        } else if (name == "transfer-encoding") {
            chunked = true;
        } else if (name == "host") {
            if (host) {
                refuse(400, u"invalid_request"_s, u"More than one Host header"_s, method, target);
                return false;
            }
            host = value;
        }
    }
    m_targets.enqueue(target);

    if (!host || !isOwnHost(*host, m_policy->port)) {
        refuse(400, u"invalid_request"_s, u"The Host header does not name this service"_s, method, target);
        return false;
    }
    if (chunked && length) {
        refuse(400, u"invalid_request"_s, u"Content-Length and Transfer-Encoding together"_s, method, target);
        return false;
    }
    if (chunked) {
        // A chunked body's size is known only once it has been read.
        refuse(411, u"length_required"_s, u"A request body needs a Content-Length"_s, method, target);
        return false;
    }
    bool ok = true;
    const qint64 size = length ? length->toLongLong(&ok) : 0;
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    if (length && (length->isEmpty() || !std::all_of(length->cbegin(), length->cend(), isDigit) || !ok)) {
        refuse(400, u"invalid_request"_s, u"Malformed Content-Length"_s, method, target);
        return false;
    }
    if (size > m_policy->maxBodyBytes) {
        refuse(413, u"request_too_large"_s, u"The request body exceeds %1 bytes"_s.arg(m_policy->maxBodyBytes), method,
               target);
        return false;
    }
    m_bodyRemaining = size;
    return true;
}

void RequestGate::requestComplete()
{
    // The service answers now (or a test hook holds the answer back): no clock runs until it has.
    m_inRequest = false;
    m_timer.stop();
}

void RequestGate::timedOut()
{
    if (m_inRequest) {
        refuse(408, u"request_timeout"_s, u"The request did not arrive in time"_s);
        return;
    }
    // A client that has not read its last answer by now is not waited for either.
    if (m_socket->bytesToWrite() > 0)
        m_socket->abort();
    else
        m_socket->disconnectFromHost();
}

void RequestGate::refuse(int status, const QString &code, const QString &description, const QByteArray &method,
                         const QByteArray &target)
{
    m_refused = true;
    m_timer.stop();
    // The HTTP parser reads no more of this connection: what it buffered is dropped, and the rest
    // is read and thrown away here.
    if (m_policy->parser)
        QObject::disconnect(m_socket, &QIODevice::readyRead, m_policy->parser, nullptr);
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
    if (m_policy->log && !method.isEmpty())
        m_policy->log(method, target.first(target.contains('?') ? target.indexOf('?') : target.size()), status);
    m_socket->write(HttpReply::error(status, code, description).serialize(true));
    QTimer::singleShot(kLingerMs, this, [this] {
        if (m_socket->bytesToWrite() > 0)
            m_socket->abort();
        else
            m_socket->disconnectFromHost();
    });
}
