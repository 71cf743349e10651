// Header fields as requests and answers carry them: names compare
// case-insensitively, values are UTF-8 text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

using HTTPHeaderList = QList<std::pair<QByteArray, QByteArray>>;

namespace HTTPHeaderFields {

// The first field of that name; std::nullopt when there is none.
std::optional<QString> value(const HTTPHeaderList &headers, const QString &field);
// Replaces every field of that name; std::nullopt only removes them.
void setValue(HTTPHeaderList &headers, const QString &field, const std::optional<QString> &value);

} // namespace HTTPHeaderFields
