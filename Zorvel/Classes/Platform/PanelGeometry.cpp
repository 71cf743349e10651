/*
 * Works out where the drop-down panel opens, in the panel's y-up coordinates. place() does the
 * main work. screenAt picks the icon's screen, and trayEdge finds the tray's edge from the usable
 * area and the distances to the frame. The panel is then sized, centred on the icon along that
 * edge and kept inside the area by keepWithin, moved to the icon's far side, and given its arrow
 * by arrowPosition. iconRectAtPoint builds an icon rectangle from a bare click point. panelFrame,
 * arrowX and statusRect serve a single top tray. desktopScreens lists the Qt screens with the
 * primary first, which screenAt's fallback needs.
 */
#include "Platform/PanelGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace PanelGeometry {

QRectF statusRect(const std::optional<QRectF> &iconRect, const QRectF &screenFrame, double statusBarThickness)
{
    // With y growing upward, subtracting the height puts the rectangle directly below the icon.
    // Fallback: on a 1920x1080 frame with thickness 24, x = round((1920 - 24) / 2) = 948, y = 1080
    // - 48 = 1032, 24x24.
    if (iconRect && !iconRect->isEmpty())
        return {iconRect->x(), iconRect->y() - iconRect->height(), iconRect->width(), iconRect->height()};
    return {roundHalfAwayFloat((screenFrame.width() - kFallbackIconWidth) / 2),
            screenFrame.height() - 2 * statusBarThickness, kFallbackIconWidth, statusBarThickness};
}

namespace {
QPointF centreOf(const QRectF &r)
{
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

bool contains(const QRectF &r, QPointF p)
{
    // Half-open, so a point on the boundary shared by two adjacent screens belongs to just one of
    // them.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

QRectF usableArea(const Screen &screen)
{
    // An empty available area means none is known: the whole frame is usable.
    return screen.available.isEmpty() ? screen.frame : screen.available;
}

// Keeps a span of the given length between lo and hi; at lo when it cannot fit.
double keepWithin(double start, double length, double lo, double hi)
{
    // Example: start 300, length 320, range 8..600 ends at 620 and so moves to 280; max(280, 8)
    // keeps 280.
    if (start + length > hi)
        start = hi - length;
    return std::max(start, lo);
}
} // namespace

Screen screenAt(const QList<Screen> &screens, QPointF point)
{
    for (const Screen &screen : screens) {
        if (contains(screen.frame, point))
            return screen;
    }
    // An empty list yields a Screen with empty rectangles.
    return screens.isEmpty() ? Screen {} : screens.first();
}

Edge trayEdge(const QRectF &icon, const Screen &screen)
{
    const QPointF c = centreOf(icon);
    const QRectF f = screen.frame;
    const QRectF a = usableArea(screen);
    // In y-up coordinates a.bottom() is the usable area's upper limit, so a centre above it lies
    // in a reserved top bar; the three checks below do the same for the other sides.
    if (c.y() > a.bottom())
        return Edge::Top;
    if (c.y() < a.top())
        return Edge::Bottom;
    if (c.x() < a.left())
        return Edge::Left;
    if (c.x() > a.right())
        return Edge::Right;
    // top and bottom are the distances to the frame's upper and lower edges in y-up terms.
    const double top = f.bottom() - c.y(), bottom = c.y() - f.top();
    const double left = c.x() - f.left(), right = f.right() - c.x();
    // On a 1920x1080 frame, a centre at (1900, 540) has a vertical minimum of 540 and a side
    // minimum of 20, so it gives Right; at (1900, 1060) the top distance is 20 ≤ 64, so Top wins
    // in the corner.
    if (std::min(top, bottom) <= kBarReach || std::min(left, right) > kBarReach)
        return top <= bottom ? Edge::Top : Edge::Bottom;
    return left <= right ? Edge::Left : Edge::Right;
}

QRectF iconRectAtPoint(QPointF point, const QList<Screen> &screens, double iconLength)
{
    const Screen screen = screenAt(screens, point);
    const QRectF f = screen.frame;
    const QRectF a = usableArea(screen);
    const double half = iconLength / 2;
    // Across the bar: to its reserved far side, else twice the point's distance
    // from the screen's edge (at least a sliver, so that the rectangle is not empty).
    const auto across = [](double distance) {
        // The 2-point floor keeps a point lying on the edge from giving an empty rectangle.
        return std::max(2 * distance, 2.0);
    };
    switch (trayEdge({point.x(), point.y(), 0, 0}, screen)) {
    case Edge::Top: {
        // Example: frame top at 1080 and point y 1070 give across(10) = 20, so the bar spans
        // 1060..1080, centred on the point.
        const double bottom = point.y() > a.bottom() ? a.bottom() : f.bottom() - across(f.bottom() - point.y());
        return {point.x() - half, bottom, iconLength, f.bottom() - bottom};
    }
    case Edge::Bottom: {
        const double top = point.y() < a.top() ? a.top() : f.top() + across(point.y() - f.top());
        return {point.x() - half, f.top(), iconLength, top - f.top()};
    }
    case Edge::Left: {
        const double right = point.x() < a.left() ? a.left() : f.left() + across(point.x() - f.left());
        return {f.left(), point.y() - half, right - f.left(), iconLength};
    }
    case Edge::Right: {
        const double left = point.x() > a.right() ? a.right() : f.right() - across(f.right() - point.x());
        return {left, point.y() - half, f.right() - left, iconLength};
    }
    }
    // Only reached for a value outside the four enumerators.
    return {};
}

Placement place(const QRectF &icon, const QList<Screen> &screens)
{
    const QPointF c = centreOf(icon);
    const Screen screen = screenAt(screens, c);
    const QRectF a = usableArea(screen);
    Placement p;
    p.edge = trayEdge(icon, screen);
    // The child sits at the origin; Bottom and Left trays move it by the arrow strip so that the
    // strip lies on the edge that faces the icon.
    p.childFrame = kChildBounds;
    const bool side = p.edge == Edge::Left || p.edge == Edge::Right;
    QRectF &frame = p.frame;
    // Side panels add the arrow strip to their width; top and bottom panels keep 320x410, whose
    // height already holds the 11-point strip.
    frame.setWidth(side ? kChildBounds.width() + kArrowStrip : kPanelWidth);
    frame.setHeight(side ? kChildBounds.height() : kPanelHeight);
    if (side) {
        // Example for a top tray: usable width 0..1920 and an icon centre at x 1900 start the
        // panel at 1740; it would end at 2060 > 1912, so it moves to 1592.
        frame.moveTop(keepWithin(roundHalfAwayFloat(c.y() - frame.height() / 2), frame.height(),
                                 a.top() + kScreenMargin, a.bottom() - kScreenMargin));
    } else {
        frame.moveLeft(keepWithin(roundHalfAwayFloat(c.x() - frame.width() / 2), frame.width(),
                                  a.left() + kScreenMargin, a.right() - kScreenMargin));
    }
    switch (p.edge) {
    case Edge::Top: {
        // icon.top() is the icon's lower edge in y-up terms, capped at the usable area's upper
        // limit; the panel hangs below it, its lower edge held at the area's lower limit when
        // space runs out.
        const double top = std::min(icon.top(), a.bottom());
        p.statusRect = {icon.x(), top - icon.height(), icon.width(), icon.height()};
        frame.moveTop(std::max(top - frame.height(), a.top()));
        break;
    }
    case Edge::Bottom: {
        const double bottom = std::max(icon.bottom(), a.top());
        p.statusRect = {icon.x(), bottom, icon.width(), icon.height()};
        // icon.bottom() is the icon's upper edge; the panel rises from there, kept inside the
        // usable area.
        frame.moveTop(keepWithin(bottom, frame.height(), a.top(), a.bottom()));
        p.childFrame.moveTop(kArrowStrip);
        break;
    }
    case Edge::Left: {
        const double left = std::max(icon.right(), a.left());
        p.statusRect = {left, icon.y(), icon.width(), icon.height()};
        frame.moveLeft(keepWithin(left, frame.width(), a.left(), a.right()));
        p.childFrame.moveLeft(kArrowStrip);
        break;
    }
    case Edge::Right: {
        const double right = std::min(icon.left(), a.right());
        p.statusRect = {right - icon.width(), icon.y(), icon.width(), icon.height()};
        frame.moveLeft(std::max(right - frame.width(), a.left()));
        break;
    }
    }
    // Uses the final frame, after every move above.
    p.arrow = arrowPosition(icon, p.edge, frame);
    return p;
}

QRectF panelFrame(const QRectF &statusRect, const QRectF &screenFrame)
{
    // Undoes statusRect(): moving the rectangle up by its own height gives back the icon.
    const QRectF icon {statusRect.x(), statusRect.bottom(), statusRect.width(), statusRect.height()};
    // A single screen whose available area equals its frame reserves nothing.
    return place(icon, {Screen {screenFrame, screenFrame}}).frame;
}

qint64 arrowX(const QRectF &statusRect, double windowX)
{
    // Example: x 948 and width 24 give centre 960; with windowX 800 the tip is at 160.
    const double centre = roundHalfAwayFloat(statusRect.x() + statusRect.width() * 0.5);
    return qint64(std::trunc(centre - windowX));
}

qint64 arrowPosition(const QRectF &icon, Edge edge, const QRectF &windowFrame)
{
    const bool side = edge == Edge::Left || edge == Edge::Right;
    const QPointF c = centreOf(icon);
    const double along
        = side ? roundHalfAwayFloat(c.y()) - windowFrame.y() : roundHalfAwayFloat(c.x()) - windowFrame.x();
    const qint64 length = qint64(side ? windowFrame.height() : windowFrame.width());
    const qint64 tip = qint64(std::trunc(along));
    // A window too short to clear both ends keeps the raw tip; otherwise a 320-point edge clamps
    // it to 7..313, so 318 becomes 313.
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
    // Any extra held flag, keypad included, breaks the equality and gives the normal pace.
    if (held == Qt::ShiftModifier)
        return {kSlowOpeningDurationMs, false};
    if (held == (Qt::ShiftModifier | Qt::AltModifier))
        return {kSlowOpeningDurationMs, true};
    return {};
}

QRectF screenFrame(const QRect &primaryScreenGeometry)
{
    // The origin is zero whatever the screen's position in Qt's virtual desktop.
    return {0, 0, double(primaryScreenGeometry.width()), double(primaryScreenGeometry.height())};
}

QRect primaryScreenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen this gives a null QRect.
    return screen ? screen->geometry() : QRect();
}

QList<Screen> desktopScreens()
{
    const QScreen *primaryScreen = QGuiApplication::primaryScreen();
    const QRect primary = primaryScreenGeometry();
    QList<Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const Screen s {Geometry::fromQtScreen(QRectF(screen->geometry()), primary),
                        Geometry::fromQtScreen(QRectF(screen->availableGeometry()), primary)};
        // The primary goes first, since screenAt falls back to the first screen.
        if (screen == primaryScreen)
            screens.prepend(s);
        else
            screens.append(s);
    }
    return screens;
}

} // namespace PanelGeometry
