/*
 * Loads named images from the resource tree under :/images/ and renders them at a requested point
 * size and device pixel ratio. exists() screens the name. image() reads the bytes and sniffs them
 * to choose between an SVG render and a bitmap decode. pixmap() caches image()'s results in
 * QPixmapCache under the name, size and ratio. showInImageView() puts a result into a label,
 * shrinking it to fit.
 */
#include "Platform/Images.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

QString Images::pathForName(const QString &name)
{
    return QStringLiteral(":/images/") + name;
}

bool Images::exists(const QString &name)
{
    // Names are flat (some come from the service as type image ids): no way into other resources.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\'))
        return false;
    return QFile::exists(pathForName(name));
}

std::optional<QImage> Images::image(const QString &name, const QSize &pointSize, qreal devicePixelRatio)
{
    if (!exists(name))
        return std::nullopt;
    QFile file(pathForName(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    // A ratio of zero or below means the application's own ratio, or 1.0 when no GUI application
    // exists.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);

    // Resource names drop ".svg" (and some keep another suffix), so the content decides.
    const bool isVector = data.left(4096).contains("<svg");
    QSvgRenderer renderer;
    // Data that looks like SVG but fails to load falls through to the bitmap decode below.
    if (isVector && renderer.load(data)) {
        // An empty pointSize asks for the SVG's default size; an SVG without one gives nothing.
        const QSize points = pointSize.isEmpty() ? renderer.defaultSize() : pointSize;
        if (points.isEmpty())
            return std::nullopt;
        // The canvas is in device pixels: 16x16 points at ratio 2 gives a 32x32 image, which the
        // ratio set below makes paint as 16x16 points.
        QImage image(points * ratio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        painter.end();
        image.setDevicePixelRatio(ratio);
        return image;
    }

    QImage bitmap = QImage::fromData(data);
    if (bitmap.isNull())
        return std::nullopt;
    // The bitmap is stretched, ignoring aspect, only when a size was asked for and differs;
    // otherwise its pixels stay, so a 64x64 PNG at ratio 2 shows as 32x32 points.
    if (!pointSize.isEmpty() && bitmap.size() != pointSize * ratio)
        bitmap = bitmap.scaled(pointSize * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    bitmap.setDevicePixelRatio(ratio);
    return bitmap;
}

std::optional<QPixmap> Images::pixmap(const QString &name, const QSize &pointSize, qreal devicePixelRatio)
{
    // The ratio is resolved before the key is built, so a request with ratio 0 and one with the
    // same explicit ratio share an entry.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    // Cells ask for the same few images again and again.
    const QString key
        = QStringLiteral("zvimage:%1:%2x%3@%4").arg(name).arg(pointSize.width()).arg(pointSize.height()).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const std::optional<QImage> rendered = image(name, pointSize, ratio);
    // Failures are not cached: a missing name repeats the file lookup on every call.
    if (!rendered)
        return std::nullopt;
    QPixmap pixmap = QPixmap::fromImage(*rendered);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void Images::showInImageView(QLabel *view, const std::optional<QImage> &image)
{
    if (!image || image->isNull()) {
        view->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(*image);
    const QSizeF logical = pixmap.deviceIndependentSize();
    const QSizeF room = view->size();
    // Only shrinks: when the logical size overflows the label in either direction, it is fitted to
    // the label's size in device pixels with its aspect kept, and the ratio is set again on the
    // result.
    if (logical.width() > room.width() || logical.height() > room.height()) {
        const qreal ratio = pixmap.devicePixelRatio();
        pixmap = pixmap.scaled((room * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    view->setPixmap(pixmap);
}
