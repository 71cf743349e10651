// Fuzzes the token archive's decoding, and holds a decoded token to the round
// trip: its archive decodes again to the same token. The same bytes as a token
// value: one that passes the check can never break a header line.
#include "Service/ZVToken.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray archive(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString value = QString::fromUtf8(archive);
    if (ZVToken::isWellFormedTokenValue(value)
        && (value.size() > ZVToken::kMaximumTokenLength || value.contains(u'\r') || value.contains(u'\n')
            || value.contains(QChar(0)) || value.contains(u' ') || value.contains(u':')))
        __builtin_trap();
    const ZVTokenPtr token = ZVToken::decode(archive);
    if (!token)
        return 0;
    const ZVTokenPtr again = ZVToken::decode(token->encode());
    if (!again || again->accessToken() != token->accessToken() || again->refreshToken() != token->refreshToken()
        || again->expiresAt() != token->expiresAt())
        __builtin_trap();
    return 0;
}
