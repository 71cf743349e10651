// Where the drop-down panel goes and how it opens: pure functions of the icon's
// rectangle and the screens.
#pragma once

#include "Platform/Geometry.h"

#include <QList>
#include <QRect>
#include <QtGlobal>
#include <optional>

// Everything here is in the panel's own screen coordinates: origin at the
// bottom-left corner of the primary screen, y growing upward, in points;
// Geometry::toQtScreen() / fromQtScreen() turn them into Qt's.
namespace PanelGeometry {

inline constexpr double kPanelWidth = 320;
inline constexpr double kPanelHeight = 410;
// 399, not 400: the 11 points above a screen belong to the arrow.
inline constexpr QRectF kChildBounds {0, 0, 320, 399};
inline constexpr double kArrowStrip = kPanelHeight - 399;
// Kept between the panel and the sides of the screen's usable area.
inline constexpr double kScreenRightMargin = 8;
inline constexpr double kScreenMargin = kScreenRightMargin;
inline constexpr double kFallbackIconWidth = 24;
// The arrow's tip stays this far from the ends of its edge, so that its base
// stays over the body (line 1, half base 6); nearer the corners it points at
// the icon still, its base bending over the rounded corner.
inline constexpr qint64 kArrowEndClearance = 7;
// How far from a screen edge an icon may lie and still be in a bar along it.
inline constexpr double kBarReach = 64;

inline constexpr int kOpeningDurationMs = 150;
inline constexpr int kSlowOpeningDurationMs = 1500;
inline constexpr int kFadeOutDurationMs = 100;
inline constexpr int kOrderOutDelayMs = 200;

// The edge of the screen the tray lies on, which is also the panel's edge that
// carries the arrow.
enum class Edge { Top, Bottom, Left, Right };

struct Screen
{
    QRectF frame;
    // The frame minus what the desktop's bars and panels reserve.
    QRectF available;
    friend bool operator==(const Screen &, const Screen &) = default;
};

struct Placement
{
    Edge edge = Edge::Top;
    // The icon-sized rectangle next to the icon, inside the usable area, from
    // which the panel unfolds.
    QRectF statusRect;
    // The open panel.
    QRectF frame;
    // Where the screen's view lies inside the panel: clear of the arrow.
    QRectF childFrame;
    // The arrow's tip along its edge, from the panel's left (top and bottom
    // trays) or bottom (side trays) edge.
    qint64 arrow = 0;
    friend bool operator==(const Placement &, const Placement &) = default;
};

// The icon-sized rectangle directly below the icon, from which the panel
// unfolds. Without an icon rectangle (none, or an empty one: the icon's place
// is unknown), a rectangle centred on the primary screen just below the
// height of a status bar.
QRectF statusRect(const std::optional<QRectF> &iconRect, const QRectF &screenFrame, double statusBarThickness);

// The screen that holds the point (the first one when none does: the primary).
Screen screenAt(const QList<Screen> &screens, QPointF point);

// The edge of its screen the icon's bar lies along: the side of the usable
// area it lies beyond, else the nearest horizontal edge within a bar's reach,
// else the nearest side edge within reach, else the nearer horizontal edge.
Edge trayEdge(const QRectF &icon, const Screen &screen);

// The icon around a click point a tray host reports. Where the bar is not
// reserved on the screen, it is taken to be centred on the point across its
// thickness, so that the panel opens at its far side.
QRectF iconRectAtPoint(QPointF point, const QList<Screen> &screens, double iconLength);

// The open panel for an icon: on the icon's screen, inside its usable area,
// beside the icon on the side away from the tray's edge, centred on the icon
// along that edge and kept a margin from the area's ends; the arrow on the
// icon's centre as far as the body's corners allow.
Placement place(const QRectF &icon, const QList<Screen> &screens);

// The open panel of a top tray, as place() puts it on a one-screen desktop
// without reserved space.
QRectF panelFrame(const QRectF &statusRect, const QRectF &screenFrame);

// The arrow's tip in the panel's coordinates: under the icon's centre for a
// panel whose left edge is at windowX.
qint64 arrowX(const QRectF &statusRect, double windowX);

// The arrow's tip for a panel window with the given frame, as the icon's
// centre gives it along the edge; kept clear of the corners once the window
// is large enough to have any.
qint64 arrowPosition(const QRectF &icon, Edge edge, const QRectF &windowFrame);

struct Opening
{
    int durationMs = kOpeningDurationMs;
    bool logsGeometry = false;
    friend bool operator==(const Opening &, const Opening &) = default;
};

// How the panel opens for the click that opened it: slowly with exactly Shift
// or exactly Shift+Alt held (the latter also logs the geometry), else at the
// normal pace. Anything but a left click opens at the normal pace.
Opening opening(bool isLeftMouseDown, Qt::KeyboardModifiers modifiers);

// The primary screen as a frame: origin 0, 0 and the screen's size.
QRectF screenFrame(const QRect &primaryScreenGeometry);

// The desktop's screens as they are now, the primary one first, in these
// coordinates; and the primary screen's geometry in Qt's.
QList<Screen> desktopScreens();
QRect primaryScreenGeometry();

} // namespace PanelGeometry
