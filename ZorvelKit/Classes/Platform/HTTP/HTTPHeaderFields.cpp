/*
 * Looks up and replaces fields in a list of raw name and value byte pairs, matching names
 * case-insensitively after a Latin-1 conversion; values go in and out as UTF-8.
 */
#include "Platform/HTTP/HTTPHeaderFields.h"

namespace HTTPHeaderFields {

std::optional<QString> value(const HTTPHeaderList &headers, const QString &field)
{
    const QByteArray name = field.toLatin1();
    // The first matching field wins when a name appears more than once.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

void setValue(HTTPHeaderList &headers, const QString &field, const std::optional<QString> &value)
{
    const QByteArray name = field.toLatin1();
    // Every spelling of the name goes: setValue(h, "accept", x) replaces "Accept" with one
    // "accept" entry, and nullopt only removes.
    headers.removeIf([&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (value)
        headers.append({name, value->toUtf8()});
}

} // namespace HTTPHeaderFields
