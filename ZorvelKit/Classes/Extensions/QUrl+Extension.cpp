/*
 * Turns a URL's query into name-to-value pairs, splitting the percent-encoded text on & and then
 * on =; values stay percent-encoded.
 */
#include "Extensions/QUrl+Extension.h"

#include <QStringList>

namespace Extension {

QMap<QString, QString> parseQuery(const QUrl &url)
{
    QMap<QString, QString> entries;
    if (!url.hasQuery())
        return entries;
    const QStringList pieces = url.query(QUrl::FullyEncoded).split(u'&');
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(u'=');
        // Only pieces with exactly one = and a non-empty name count, and a repeated name keeps its
        // last value: a=1&b&=2&c=3=4&a=5 gives only a→5, while b= gives b→"".
        if (parts.size() == 2 && !parts.first().isEmpty())
            entries.insert(parts.first(), parts.last());
    }
    return entries;
}

} // namespace Extension
