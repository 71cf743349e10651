/*
 * Validates an answer's status and content type, then decodes its body as JSON of any kind, bare
 * scalars included. validateResponse runs first, so a body is never parsed once the status or
 * content type is refused. Failures become Errors in one domain, and validation failures also
 * carry the response and raw body, which responseOfError can recover later.
 */
#include "Platform/HTTP/HTTPJSONResponseSerializer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

using namespace Qt::StringLiterals;

bool HTTPJSONResponseSerializer::validateResponse(const HTTPURLResponse &response, const QByteArray &data,
                                                  std::optional<Error> *error) const
{
    QString description;
    qint64 code = 0;
    // Status is checked before content type, so a 404 with an HTML body reports
    // UnacceptableStatusCode rather than UnacceptableContentType.
    if (!isAcceptableStatusCode(response.statusCode())) {
        code = UnacceptableStatusCode;
        description = QCoreApplication::translate("HTTPJSONResponseSerializer", "Request failed: %1 (%2)")
                          .arg(HTTPURLResponse::localizedStringForStatusCode(response.statusCode()))
                          .arg(response.statusCode());
    } else if (!data.isEmpty() && !m_acceptableContentTypes.contains(response.MIMEType())) {
        code = UnacceptableContentType;
        description
            = QCoreApplication::translate("HTTPJSONResponseSerializer", "Request failed: unacceptable content-type: %1")
                  .arg(response.MIMEType());
    } else {
        // Reached only for a 2xx whose body is empty or whose MIME type is in the acceptable set.
        return true;
    }
    if (error) {
        QVariantMap userInfo;
        userInfo.insert(HTTPResponseSerializerResponseKey, QVariant::fromValue(response));
        userInfo.insert(HTTPResponseSerializerDataKey, data);
        *error = Error(HTTPResponseSerializerErrorDomain, code, description, userInfo);
    }
    return false;
}

std::optional<QJsonValue> HTTPJSONResponseSerializer::responseObjectForResponse(const HTTPURLResponse &response,
                                                                                const QByteArray &data,
                                                                                std::optional<Error> *error) const
{
    if (!validateResponse(response, data, error))
        return std::nullopt;
    return decodeJSON(data, error);
}

std::optional<QJsonValue> HTTPJSONResponseSerializer::decodeJSON(const QByteArray &data, std::optional<Error> *error)
{
    // A body of only white space gives std::nullopt with *error untouched, so the caller sees
    // success without an object.
    if (data.trimmed().isEmpty())
        return std::nullopt;
    // QJsonDocument takes only arrays and objects at the top; a one-element
    // array around the text lets bare strings and numbers through as well.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson('[' + data + ']', &parseError);
    // The size test refuses text such as "1, 2", which parses as a two-element array; a body of
    // "ok" in quotes becomes ["ok"], size 1, and yields the string ok.
    if (parseError.error == QJsonParseError::NoError && document.array().size() == 1)
        return document.array().at(0);
    if (error) {
        // Here NoError can only mean that several values parsed, so the reason names that instead
        // of a parser message.
        const QString reason = parseError.error == QJsonParseError::NoError
            ? QCoreApplication::translate("HTTPJSONResponseSerializer", "more than one value")
            : parseError.errorString();
        *error = Error(HTTPResponseSerializerErrorDomain, InvalidJSON,
                       QCoreApplication::translate("HTTPJSONResponseSerializer",
                                                   "The data couldn't be read because it isn't valid JSON (%1).")
                           .arg(reason));
    }
    return std::nullopt;
}

std::optional<HTTPURLResponse> HTTPJSONResponseSerializer::responseOfError(const Error &error)
{
    const QVariant response = error.userInfo().value(HTTPResponseSerializerResponseKey);
    // Errors from other domains lack the key and give an invalid QVariant, which fails canConvert.
    if (!response.canConvert<HTTPURLResponse>())
        return std::nullopt;
    return response.value<HTTPURLResponse>();
}
