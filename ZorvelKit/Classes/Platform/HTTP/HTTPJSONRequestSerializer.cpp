/*
 * Encodes request parameters as one compact JSON object body, adding a JSON Content-Type only when
 * the request carries none yet.
 */
#include "Platform/HTTP/HTTPJSONRequestSerializer.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

bool HTTPJSONRequestSerializer::encodeBody(HTTPRequest &request, const QVariantMap &parameters,
                                           std::optional<Error> *) const
{
    // A Content-Type already on the request, such as one copied in from the serializer's default
    // headers, is kept as it is.
    if (!request.valueForHTTPHeaderField(u"Content-Type"_s))
        request.setValueForHTTPHeaderField(u"application/json; charset=utf-8"_s, u"Content-Type"_s);
    request.setHTTPBody(QJsonDocument(QJsonObject::fromVariantMap(parameters)).toJson(QJsonDocument::Compact));
    return true;
}
