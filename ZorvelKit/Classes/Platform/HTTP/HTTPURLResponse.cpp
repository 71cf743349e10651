/*
 * Answers questions about one received answer's status line and headers. Header lookup goes
 * through HTTPHeaderFields::value on the stored list, and both Content-Type accessors parse that
 * single header value by splitting it at semicolons. The status phrase lookup is static and needs
 * no instance: it tries an exact table match first and falls back to the phrase of the code's
 * class.
 */
#include "Platform/HTTP/HTTPURLResponse.h"

#include <QCoreApplication>
#include <QHash>

using namespace Qt::StringLiterals;

HTTPURLResponse::HTTPURLResponse(QUrl url, int statusCode, HeaderList headers)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headers(std::move(headers))
{ }

QString HTTPURLResponse::valueForHTTPHeaderField(const QString &field) const
{
    // A missing header comes back as a null QString rather than an empty optional, so callers need
    // no optional handling.
    return HTTPHeaderFields::value(m_headers, field).value_or(QString());
}

QString HTTPURLResponse::MIMEType() const
{
    const QString contentType = valueForHTTPHeaderField(u"Content-Type"_s);
    // section(';', 0, 0) keeps only the text before the first semicolon. For example,
    // "Application/JSON; charset=UTF-8" becomes "application/json", and a missing header gives an
    // empty string.
    return contentType.section(u';', 0, 0).trimmed().toLower();
}

QString HTTPURLResponse::textEncodingName() const
{
    const QStringList parts = valueForHTTPHeaderField(u"Content-Type"_s).split(u';');
    // Part 0 is the media type itself, so the scan starts at 1 and looks at parameters only. The
    // first charset parameter found wins.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts.at(i).trimmed();
        // The prefix match ignores case, so "Charset=" and "CHARSET=" count too.
        if (parameter.startsWith(u"charset="_s, Qt::CaseInsensitive)) {
            // mid(8) skips the eight characters of "charset=", whatever their case.
            QString value = parameter.mid(8).trimmed();
            // The size check keeps a lone double quote from being stripped to nothing. A quoted
            // value loses its quotes: charset="UTF-8" yields "utf-8".
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    // Reached when there is no Content-Type header or it has no charset parameter.
    return {};
}

QString HTTPURLResponse::localizedStringForStatusCode(int statusCode)
{
    // The table is built once, on the first call. QT_TRANSLATE_NOOP only marks each phrase for
    // translation extraction and stores the untranslated text, so translation happens per call and
    // follows whatever translator is installed at that moment.
    static const QHash<int, const char *> phrases = {
        {100, QT_TRANSLATE_NOOP("HTTPURLResponse", "continue")},
        {101, QT_TRANSLATE_NOOP("HTTPURLResponse", "switching protocols")},
        {102, QT_TRANSLATE_NOOP("HTTPURLResponse", "processing")},
        {103, QT_TRANSLATE_NOOP("HTTPURLResponse", "early hints")},
        {200, QT_TRANSLATE_NOOP("HTTPURLResponse", "ok")},
        {201, QT_TRANSLATE_NOOP("HTTPURLResponse", "created")},
        {202, QT_TRANSLATE_NOOP("HTTPURLResponse", "accepted")},
        {203, QT_TRANSLATE_NOOP("HTTPURLResponse", "non-authoritative information")},
        {204, QT_TRANSLATE_NOOP("HTTPURLResponse", "no content")},
        {205, QT_TRANSLATE_NOOP("HTTPURLResponse", "reset content")},
        {206, QT_TRANSLATE_NOOP("HTTPURLResponse", "partial content")},
        {207, QT_TRANSLATE_NOOP("HTTPURLResponse", "multi-status")},
        {208, QT_TRANSLATE_NOOP("HTTPURLResponse", "already reported")},
        {226, QT_TRANSLATE_NOOP("HTTPURLResponse", "im used")},
        {300, QT_TRANSLATE_NOOP("HTTPURLResponse", "multiple choices")},
        {301, QT_TRANSLATE_NOOP("HTTPURLResponse", "moved permanently")},
        {302, QT_TRANSLATE_NOOP("HTTPURLResponse", "found")},
        {303, QT_TRANSLATE_NOOP("HTTPURLResponse", "see other")},
        {304, QT_TRANSLATE_NOOP("HTTPURLResponse", "not modified")},
        {305, QT_TRANSLATE_NOOP("HTTPURLResponse", "use proxy")},
        {307, QT_TRANSLATE_NOOP("HTTPURLResponse", "temporary redirect")},
        {308, QT_TRANSLATE_NOOP("HTTPURLResponse", "permanent redirect")},
        {400, QT_TRANSLATE_NOOP("HTTPURLResponse", "bad request")},
        {401, QT_TRANSLATE_NOOP("HTTPURLResponse", "unauthorized")},
        {402, QT_TRANSLATE_NOOP("HTTPURLResponse", "payment required")},
        {403, QT_TRANSLATE_NOOP("HTTPURLResponse", "forbidden")},
        {404, QT_TRANSLATE_NOOP("HTTPURLResponse", "not found")},
        {405, QT_TRANSLATE_NOOP("HTTPURLResponse", "method not allowed")},
        {406, QT_TRANSLATE_NOOP("HTTPURLResponse", "not acceptable")},
        {407, QT_TRANSLATE_NOOP("HTTPURLResponse", "proxy authentication required")},
        {408, QT_TRANSLATE_NOOP("HTTPURLResponse", "request timeout")},
        {409, QT_TRANSLATE_NOOP("HTTPURLResponse", "conflict")},
        {410, QT_TRANSLATE_NOOP("HTTPURLResponse", "gone")},
        {411, QT_TRANSLATE_NOOP("HTTPURLResponse", "length required")},
        {412, QT_TRANSLATE_NOOP("HTTPURLResponse", "precondition failed")},
        {413, QT_TRANSLATE_NOOP("HTTPURLResponse", "payload too large")},
        {414, QT_TRANSLATE_NOOP("HTTPURLResponse", "uri too long")},
        {415, QT_TRANSLATE_NOOP("HTTPURLResponse", "unsupported media type")},
        {416, QT_TRANSLATE_NOOP("HTTPURLResponse", "range not satisfiable")},
        {417, QT_TRANSLATE_NOOP("HTTPURLResponse", "expectation failed")},
        {421, QT_TRANSLATE_NOOP("HTTPURLResponse", "misdirected request")},
        {422, QT_TRANSLATE_NOOP("HTTPURLResponse", "unprocessable entity")},
        {423, QT_TRANSLATE_NOOP("HTTPURLResponse", "locked")},
        {424, QT_TRANSLATE_NOOP("HTTPURLResponse", "failed dependency")},
        {425, QT_TRANSLATE_NOOP("HTTPURLResponse", "too early")},
        {426, QT_TRANSLATE_NOOP("HTTPURLResponse", "upgrade required")},
        {428, QT_TRANSLATE_NOOP("HTTPURLResponse", "precondition required")},
        {429, QT_TRANSLATE_NOOP("HTTPURLResponse", "too many requests")},
        {431, QT_TRANSLATE_NOOP("HTTPURLResponse", "request header fields too large")},
        {451, QT_TRANSLATE_NOOP("HTTPURLResponse", "unavailable for legal reasons")},
        {500, QT_TRANSLATE_NOOP("HTTPURLResponse", "internal server error")},
        {501, QT_TRANSLATE_NOOP("HTTPURLResponse", "not implemented")},
        {502, QT_TRANSLATE_NOOP("HTTPURLResponse", "bad gateway")},
        {503, QT_TRANSLATE_NOOP("HTTPURLResponse", "service unavailable")},
        {504, QT_TRANSLATE_NOOP("HTTPURLResponse", "gateway timeout")},
        {505, QT_TRANSLATE_NOOP("HTTPURLResponse", "http version not supported")},
        {506, QT_TRANSLATE_NOOP("HTTPURLResponse", "variant also negotiates")},
        {507, QT_TRANSLATE_NOOP("HTTPURLResponse", "insufficient storage")},
        {508, QT_TRANSLATE_NOOP("HTTPURLResponse", "loop detected")},
        {510, QT_TRANSLATE_NOOP("HTTPURLResponse", "not extended")},
        {511, QT_TRANSLATE_NOOP("HTTPURLResponse", "network authentication required")},
    };
    // An exact match takes precedence over the class fallback below; for example, 404 gives "not
    // found" and not "client error".
    if (const auto it = phrases.constFind(statusCode); it != phrases.constEnd())
        return QCoreApplication::translate("HTTPURLResponse", *it);
    // Integer division picks the class. For example, 499 is not in the table and gives 4, so
    // "client error". Codes such as 0, 600 or -404 (which divides to -4) all reach the default.
    switch (statusCode / 100) {
    case 1:
        return QCoreApplication::translate("HTTPURLResponse", "informational");
    case 2:
        return QCoreApplication::translate("HTTPURLResponse", "success");
    case 3:
        return QCoreApplication::translate("HTTPURLResponse", "redirected");
    case 4:
        return QCoreApplication::translate("HTTPURLResponse", "client error");
    case 5:
        return QCoreApplication::translate("HTTPURLResponse", "server error");
    default:
        return QCoreApplication::translate("HTTPURLResponse", "unknown status code");
    }
}
