// Small additions to QJsonObject: reading an entry that must be text.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace Extension {

// The entry's text; std::nullopt when it is missing or not a JSON string.
std::optional<QString> stringValue(const QJsonObject &object, QLatin1StringView key);

} // namespace Extension
