/*
 * Gives an entry's text only when it is a JSON string; numbers, arrays, null or a missing key give
 * nullopt.
 */
#include "Extensions/QJsonObject+Extension.h"

#include <QJsonValue>

namespace Extension {

std::optional<QString> stringValue(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace Extension
