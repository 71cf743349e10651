/*
 * Builds requests from a method, URL and parameter map. Default headers and timeout are copied in
 * first, then parameters go into the URL query or to the virtual encodeBody, whose form-encoding
 * default uses the same flattening. The authorization helpers only change one default header, so
 * they affect requests built afterwards.
 */
#include "Platform/HTTP/HTTPRequestSerializer.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Flattens recursively, and the whole key is escaped, brackets included: {"a": {"b": [1, 2]}}
// yields a%5Bb%5D%5B%5D=1 and a%5Bb%5D%5B%5D=2.
void appendPairs(QStringList &pairs, const QString &key, const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            appendPairs(pairs, key + u'[' + it.key() + u']', it.value());
    } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList list = value.toList();
        for (const QVariant &element : list)
            appendPairs(pairs, key + u"[]"_s, element);
    } else if (value.isNull()) {
        // A null value writes the key alone, with no "=".
        pairs.append(HTTPRequestSerializer::percentEscapedQueryValue(key));
    } else {
        // Other values go through QVariant::toString, so a bool gives "true" or "false".
        pairs.append(HTTPRequestSerializer::percentEscapedQueryValue(key) + u'='
                     + HTTPRequestSerializer::percentEscapedQueryValue(value.toString()));
    }
}

} // namespace

std::optional<QString> HTTPRequestSerializer::valueForHTTPHeaderField(const QString &field) const
{
    return HTTPHeaderFields::value(m_headers, field);
}

void HTTPRequestSerializer::setValueForHTTPHeaderField(const std::optional<QString> &value, const QString &field)
{
    HTTPHeaderFields::setValue(m_headers, field, value);
}

void HTTPRequestSerializer::setAuthorizationHeaderFieldWithUsername(const QString &username, const QString &password)
{
    // Base64 output is plain ASCII, so fromLatin1 turns it into text without loss.
    const QByteArray credentials = (username + u':' + password).toUtf8().toBase64();
    setValueForHTTPHeaderField(u"Basic "_s + QString::fromLatin1(credentials), u"Authorization"_s);
}

void HTTPRequestSerializer::setAuthorizationHeaderFieldWithBearerToken(const QString &token)
{
    setValueForHTTPHeaderField(u"Bearer "_s + token, u"Authorization"_s);
}

void HTTPRequestSerializer::clearAuthorizationHeader()
{
    setValueForHTTPHeaderField(std::nullopt, u"Authorization"_s);
}

HTTPRequest HTTPRequestSerializer::requestWithMethod(const QString &method, const QUrl &url,
                                                     const std::optional<QVariantMap> &parameters,
                                                     std::optional<Error> *error) const
{
    HTTPRequest request;
    request.setHTTPMethod(method);
    request.setURL(url);
    request.setTimeoutInterval(m_timeoutInterval);
    // Defaults are copied before encodeBody runs, so a default Content-Type wins over the one
    // encodeBody would add.
    for (const auto &[field, value] : m_headers)
        request.setValueForHTTPHeaderField(QString::fromUtf8(value), QString::fromLatin1(field));
    if (!parameters)
        return request;

    const QString upper = method.toUpper();
    if (upper == u"GET"_s || upper == u"HEAD"_s || upper == u"DELETE"_s) {
        const QString query = queryStringFromParameters(*parameters);
        if (!query.isEmpty()) {
            QUrl withQuery = url;
            const QString existing = url.query(QUrl::FullyEncoded);
            // A query already on the URL stays in front: "x?a=1" with {b: 2} gives "a=1&b=2".
            // StrictMode keeps the already escaped pieces as they are.
            withQuery.setQuery(existing.isEmpty() ? query : existing + u'&' + query, QUrl::StrictMode);
            request.setURL(withQuery);
        }
        return request;
    }
    // Any other method gets a body, even for an empty map; the form encoding then writes an empty
    // body.
    encodeBody(request, *parameters, error);
    return request;
}

bool HTTPRequestSerializer::encodeBody(HTTPRequest &request, const QVariantMap &parameters,
                                       std::optional<Error> *) const
{
    if (!request.valueForHTTPHeaderField(u"Content-Type"_s))
        request.setValueForHTTPHeaderField(u"application/x-www-form-urlencoded"_s, u"Content-Type"_s);
    request.setHTTPBody(queryStringFromParameters(parameters).toUtf8());
    return true;
}

QString HTTPRequestSerializer::queryStringFromParameters(const QVariantMap &parameters)
{
    QStringList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        appendPairs(pairs, it.key(), it.value());
    return pairs.join(u'&');
}

QString HTTPRequestSerializer::percentEscapedQueryValue(const QString &value)
{
    // Only "@" joins the characters toPercentEncoding leaves alone (letters, digits, "-", ".",
    // "_", "~"), so a space becomes %20.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("@")));
}
