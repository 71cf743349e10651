#include "PanelGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace PanelGeometry {

Rect statusRect(const std::optional<Rect> &iconRect, const Rect &screenFrame, double statusBarThickness)
{
    if (iconRect && !iconRect->isEmpty())
        return {iconRect->x, iconRect->y - iconRect->height, iconRect->width, iconRect->height};
    return {roundHalfAwayFloat((screenFrame.width - kFallbackIconWidth) / 2),
            screenFrame.height - 2 * statusBarThickness, kFallbackIconWidth, statusBarThickness};
}

namespace {
Point centreOf(const Rect &r)
{
    return {r.x + r.width / 2, r.y + r.height / 2};
}

bool contains(const Rect &r, Point p)
{
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

Rect usableArea(const Screen &screen)
{
    return screen.available.isEmpty() ? screen.frame : screen.available;
}

// Keeps a span of the given length between lo and hi; at lo when it cannot fit.
double keepWithin(double start, double length, double lo, double hi)
{
    if (start + length > hi)
        start = hi - length;
    return std::max(start, lo);
}
} // namespace

Screen screenAt(const QList<Screen> &screens, Point point)
{
    for (const Screen &screen : screens) {
        if (contains(screen.frame, point))
            return screen;
    }
    return screens.isEmpty() ? Screen {} : screens.first();
}

Edge trayEdge(const Rect &icon, const Screen &screen)
{
    const Point c = centreOf(icon);
    const Rect f = screen.frame;
    const Rect a = usableArea(screen);
    if (c.y > a.maxY())
        return Edge::Top;
    if (c.y < a.minY())
        return Edge::Bottom;
    if (c.x < a.minX())
        return Edge::Left;
    if (c.x > a.maxX())
        return Edge::Right;
    const double top = f.maxY() - c.y, bottom = c.y - f.minY();
    const double left = c.x - f.minX(), right = f.maxX() - c.x;
    if (std::min(top, bottom) <= kBarReach || std::min(left, right) > kBarReach)
        return top <= bottom ? Edge::Top : Edge::Bottom;
    return left <= right ? Edge::Left : Edge::Right;
}

Rect iconRectAtPoint(Point point, const QList<Screen> &screens, double iconLength)
{
    const Screen screen = screenAt(screens, point);
    const Rect f = screen.frame;
    const Rect a = usableArea(screen);
    const double half = iconLength / 2;
    // Across the bar: to its reserved far side, else twice the point's distance
    // from the screen's edge (at least a sliver, so that the rectangle is not empty).
    const auto across = [](double distance) {
        return std::max(2 * distance, 2.0);
    };
    switch (trayEdge({point.x, point.y, 0, 0}, screen)) {
    case Edge::Top: {
        const double bottom = point.y > a.maxY() ? a.maxY() : f.maxY() - across(f.maxY() - point.y);
        return {point.x - half, bottom, iconLength, f.maxY() - bottom};
    }
    case Edge::Bottom: {
        const double top = point.y < a.minY() ? a.minY() : f.minY() + across(point.y - f.minY());
        return {point.x - half, f.minY(), iconLength, top - f.minY()};
    }
    case Edge::Left: {
        const double right = point.x < a.minX() ? a.minX() : f.minX() + across(point.x - f.minX());
        return {f.minX(), point.y - half, right - f.minX(), iconLength};
    }
    case Edge::Right: {
        const double left = point.x > a.maxX() ? a.maxX() : f.maxX() - across(f.maxX() - point.x);
        return {left, point.y - half, f.maxX() - left, iconLength};
    }
    }
    return {};
}

Placement place(const Rect &icon, const QList<Screen> &screens)
{
    const Point c = centreOf(icon);
    const Screen screen = screenAt(screens, c);
    const Rect a = usableArea(screen);
    Placement p;
    p.edge = trayEdge(icon, screen);
    p.childFrame = kChildBounds;
    const bool side = p.edge == Edge::Left || p.edge == Edge::Right;
    Rect &frame = p.frame;
    frame.width = side ? kChildBounds.width + kArrowStrip : kPanelWidth;
    frame.height = side ? kChildBounds.height : kPanelHeight;
    if (side) {
        frame.y = keepWithin(roundHalfAwayFloat(c.y - frame.height / 2), frame.height, a.minY() + kScreenMargin,
                             a.maxY() - kScreenMargin);
    } else {
        frame.x = keepWithin(roundHalfAwayFloat(c.x - frame.width / 2), frame.width, a.minX() + kScreenMargin,
                             a.maxX() - kScreenMargin);
    }
    switch (p.edge) {
    case Edge::Top: {
        const double top = std::min(icon.minY(), a.maxY());
        p.statusRect = {icon.x, top - icon.height, icon.width, icon.height};
        frame.y = std::max(top - frame.height, a.minY());
        break;
    }
    case Edge::Bottom: {
        const double bottom = std::max(icon.maxY(), a.minY());
        p.statusRect = {icon.x, bottom, icon.width, icon.height};
        frame.y = keepWithin(bottom, frame.height, a.minY(), a.maxY());
        p.childFrame.y = kArrowStrip;
        break;
    }
    case Edge::Left: {
        const double left = std::max(icon.maxX(), a.minX());
        p.statusRect = {left, icon.y, icon.width, icon.height};
        frame.x = keepWithin(left, frame.width, a.minX(), a.maxX());
        p.childFrame.x = kArrowStrip;
        break;
    }
    case Edge::Right: {
        const double right = std::min(icon.minX(), a.maxX());
        p.statusRect = {right - icon.width, icon.y, icon.width, icon.height};
        frame.x = std::max(right - frame.width, a.minX());
        break;
    }
    }
    p.arrow = arrowPosition(icon, p.edge, frame);
    return p;
}

Rect panelFrame(const Rect &statusRect, const Rect &screenFrame)
{
    const Rect icon {statusRect.x, statusRect.maxY(), statusRect.width, statusRect.height};
    return place(icon, {Screen {screenFrame, screenFrame}}).frame;
}

qint64 arrowX(const Rect &statusRect, double windowX)
{
    const double centre = roundHalfAwayFloat(statusRect.x + statusRect.width * 0.5);
    return qint64(std::trunc(centre - windowX));
}

qint64 arrowPosition(const Rect &icon, Edge edge, const Rect &windowFrame)
{
    const bool side = edge == Edge::Left || edge == Edge::Right;
    const Point c = centreOf(icon);
    const double along = side ? roundHalfAwayFloat(c.y) - windowFrame.y : roundHalfAwayFloat(c.x) - windowFrame.x;
    const qint64 length = qint64(side ? windowFrame.height : windowFrame.width);
    const qint64 tip = qint64(std::trunc(along));
    if (length < 2 * kArrowEndClearance)
        return tip;
    return std::clamp(tip, kArrowEndClearance, length - kArrowEndClearance);
}

Opening opening(bool isLeftMouseDown, Qt::KeyboardModifiers modifiers)
{
    if (!isLeftMouseDown)
        return {};
    // Only the modifiers a person holds count; the keypad flag is kept because
    // it makes the combination inexact, as caps lock would.
    const Qt::KeyboardModifiers held = modifiers
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier);
    if (held == Qt::ShiftModifier)
        return {kSlowOpeningDurationMs, false};
    if (held == (Qt::ShiftModifier | Qt::AltModifier))
        return {kSlowOpeningDurationMs, true};
    return {};
}

Rect screenFrame(const QRect &primaryScreenGeometry)
{
    return {0, 0, double(primaryScreenGeometry.width()), double(primaryScreenGeometry.height())};
}

QRect toQtScreen(const Rect &frame, const QRect &primaryScreenGeometry)
{
    const double bottom = primaryScreenGeometry.y() + primaryScreenGeometry.height();
    return QRect(qRound(primaryScreenGeometry.x() + frame.x), qRound(bottom - frame.maxY()), qRound(frame.width),
                 qRound(frame.height));
}

Rect fromQtScreen(const QRectF &geometry, const QRect &primaryScreenGeometry)
{
    const double bottom = primaryScreenGeometry.y() + primaryScreenGeometry.height();
    return {geometry.x() - primaryScreenGeometry.x(), bottom - (geometry.y() + geometry.height()), geometry.width(),
            geometry.height()};
}

QRect primaryScreenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QList<Screen> desktopScreens()
{
    const QScreen *primaryScreen = QGuiApplication::primaryScreen();
    const QRect primary = primaryScreenGeometry();
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const Screen s {fromQtScreen(QRectF(screen->geometry()), primary),
                        fromQtScreen(QRectF(screen->availableGeometry()), primary)};
        if (screen == primaryScreen)
            screens.prepend(s);
        else
            screens.append(s);
    }
    return screens;
}

} // namespace PanelGeometry
