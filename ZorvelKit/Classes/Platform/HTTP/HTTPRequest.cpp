/*
 * Header accessors delegate to HTTPHeaderFields on the request's own list; removal is a set with
 * std::nullopt, dropping every field of that name.
 */
#include "Platform/HTTP/HTTPRequest.h"

std::optional<QString> HTTPRequest::valueForHTTPHeaderField(const QString &field) const
{
    return HTTPHeaderFields::value(m_headers, field);
}

void HTTPRequest::setValueForHTTPHeaderField(const QString &value, const QString &field)
{
    HTTPHeaderFields::setValue(m_headers, field, value);
}

void HTTPRequest::removeHTTPHeaderField(const QString &field)
{
    HTTPHeaderFields::setValue(m_headers, field, std::nullopt);
}
