/*
 * Turns a token into a compact JSON archive and back, builds a token from a token answer of the
 * service, and checks that a token text has the shape of a bearer token. decode reverses encode: a
 * missing or null entry leaves its field empty, but an entry of the wrong kind rejects the whole
 * archive. fromTokenAnswer keeps an earlier refresh token when the answer brings none.
 */
#include "Service/ZVToken.h"

#include "Extensions/QJsonObject+Extension.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {
const auto kAccessTokenKey = "accessToken"_L1;
const auto kRefreshTokenKey = "refreshToken"_L1;
const auto kExpiresAtKey = "expiresAt"_L1;

QJsonValue encodeString(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// false: the entry is there but of a kind no token archive holds.
bool decodeString(const QJsonObject &object, QLatin1StringView key, std::optional<QString> *field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    *field = value.toString();
    return true;
}

// Only text in ISO form with milliseconds is accepted, and the date is kept in UTC, which matches
// what encode writes.
bool decodeDate(const QJsonObject &object, QLatin1StringView key, std::optional<QDateTime> *field)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return false;
    *field = date.toUTC();
    return true;
}
} // namespace

QByteArray ZVToken::encode() const
{
    // An absent or invalid expiry is written as null, which decodeDate reads back as absent.
    const QJsonValue expiresAt = m_expiresAt && m_expiresAt->isValid()
        ? QJsonValue(m_expiresAt->toUTC().toString(Qt::ISODateWithMs))
        : QJsonValue(QJsonValue::Null);
    const QJsonObject object {{kAccessTokenKey, encodeString(m_accessToken)},
                              {kRefreshTokenKey, encodeString(m_refreshToken)},
                              {kExpiresAtKey, expiresAt}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::shared_ptr<ZVToken> ZVToken::decode(const QByteArray &archive)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(archive, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    auto token = std::make_shared<ZVToken>();
    // A single bad entry returns nullptr, so hasToken counts such a keyring item as no token.
    if (!decodeString(object, kAccessTokenKey, &token->m_accessToken)
        || !decodeString(object, kRefreshTokenKey, &token->m_refreshToken)
        || !decodeDate(object, kExpiresAtKey, &token->m_expiresAt))
        return nullptr;
    return token;
}

std::shared_ptr<ZVToken> ZVToken::fromTokenAnswer(const QJsonObject &answer,
                                                  const std::optional<QString> &keptRefreshToken)
{
    auto token = std::make_shared<ZVToken>();
    token->m_accessToken = Extension::stringValue(answer, "access_token"_L1);
    // An answer without a refresh_token entry keeps keptRefreshToken; an answer with one, whatever
    // its value, replaces it.
    token->m_refreshToken
        = answer.contains("refresh_token"_L1) ? Extension::stringValue(answer, "refresh_token"_L1) : keptRefreshToken;
    return token;
}

bool ZVToken::isWellFormedTokenValue(const QString &value)
{
    // An empty value, or one longer than kMaximumTokenLength, is refused before any character is
    // looked at.
    if (value.isEmpty() || value.size() > kMaximumTokenLength)
        return false;
    // Trailing '=' padding is skipped: "abc==" is checked as "abc", and "==" alone leaves end at 0
    // and is refused.
    qsizetype end = value.size();
    while (end > 0 && value.at(end - 1) == u'=')
        --end;
    if (end == 0)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = value.at(i).unicode();
        // An '=' anywhere before the trailing padding, a space or a ':' makes the value no bearer
        // token.
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/';
        if (!allowed)
            return false;
    }
    return true;
}
