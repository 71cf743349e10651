// The one conversion between the bottom-left frames that views and screens are
// described in (origin at the bottom-left corner, y growing upward) and Qt's
// top-left geometry. Everything else uses QPointF / QSizeF / QRectF as they are.
#pragma once

#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <cmath>

// Rounds to the nearest whole number, halves away from zero, in single precision.
inline double roundHalfAwayFloat(double value) { return double(std::round(float(value))); }

// A bottom-left frame is a QRectF whose y() is its lower edge: there QRectF's
// top() is the lowest y and bottom() the highest.
namespace Geometry {

// The same rectangle counted from the other end of a space of the given height:
// from the bottom to the top and back, exactly.
inline QRectF flipped(const QRectF &rect, double height)
{
    return QRectF(rect.x(), height - rect.bottom(), rect.width(), rect.height());
}

// A frame in a space of the given height, on whole pixels, counted from the top.
inline QRect toQtGeometry(const QRectF &frame, double height)
{
    const QRectF r = flipped(frame, height);
    return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
}

inline QRectF fromQtGeometry(const QRectF &geometry, double height) { return flipped(geometry, height); }

// A painter's transform that makes it draw in bottom-left coordinates; being
// its own inverse, it also maps a bottom-left path into Qt's top-left space.
inline QTransform bottomLeftTransform(double height) { return QTransform(1, 0, 0, -1, 0, height); }

// Screens: frames in the primary screen's bottom-left coordinates.
inline QRect toQtScreen(const QRectF &frame, const QRect &primaryScreenGeometry)
{
    return toQtGeometry(frame.translated(primaryScreenGeometry.x(), 0),
                        primaryScreenGeometry.y() + primaryScreenGeometry.height());
}

inline QRectF fromQtScreen(const QRectF &geometry, const QRect &primaryScreenGeometry)
{
    return fromQtGeometry(geometry.translated(-primaryScreenGeometry.x(), 0),
                          primaryScreenGeometry.y() + primaryScreenGeometry.height());
}

// "{{x, y}, {w, h}}", numbers written as %g does: how frames read in the log.
inline QString toString(const QRectF &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

} // namespace Geometry
