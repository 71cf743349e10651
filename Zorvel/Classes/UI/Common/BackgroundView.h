// The visible body of the drop-down panel: a rounded rectangle with an arrow on
// its top edge pointing at the tray icon (on the edge facing the tray when the
// tray is elsewhere), filled with translucent white and edged outside by a thin
// opaque white line. Everything else stays transparent.
#pragma once

#include "Platform/PanelGeometry.h"

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class BackgroundView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kLineThickness = 1.0; // inset of the body, and the visible edge
    static constexpr qint64 kArrowHalfWidth = 6;
    static constexpr double kArrowHeight = 8.0;
    static constexpr double kCornerRadius = 6.0;
    static constexpr float kFillAlpha = 0.9f;
    static constexpr double kStrokeWidth = 2.0;

    explicit BackgroundView(QWidget *parent = nullptr);

    // x of the arrow's tip in the view's coordinates; stored and drawn unclamped.
    qint64 arrowX() const { return m_arrowX; }
    void setArrowX(qint64 arrowX);

    // The panel's edge that carries the arrow; the top one unless told.
    PanelGeometry::Edge arrowEdge() const { return m_arrowEdge; }
    void setArrowEdge(PanelGeometry::Edge edge);

    // Without a compositor nothing shows through the body: a translucent fill
    // would only show the black behind it, so the body is drawn opaque there.
    bool fillsOpaque() const { return m_fillsOpaque; }
    void setFillsOpaque(bool opaque);

    // The outline as this view draws it now, for the given bounds.
    QPainterPath outline(const QRectF &bounds) const { return outlinePath(bounds, m_arrowX, m_arrowEdge); }

    // The outline in bottom-left coordinates for the given bounds, clockwise on the
    // screen from the arrow's tip. The corners are cubic curves with both control
    // points on the body's corner. Folds over itself when the arrow meets a corner
    // or the bounds are too small; that is drawn as it comes.
    static QPainterPath outlinePath(const QRectF &bounds, qint64 arrowX);
    // The same outline turned so that the arrow stands on the given edge; arrowX
    // runs along that edge (from the left on the top and bottom edges, from the
    // bottom on the side ones).
    static QPainterPath outlinePath(const QRectF &bounds, qint64 arrowX, PanelGeometry::Edge edge);

    // Paints the body as the view does, into a painter whose coordinates are the view's top-left ones.
    static void paintBody(QPainter &painter, const QRectF &bounds, qint64 arrowX,
                          PanelGeometry::Edge edge = PanelGeometry::Edge::Top, float fillAlpha = kFillAlpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_arrowX = 0;
    PanelGeometry::Edge m_arrowEdge = PanelGeometry::Edge::Top;
    bool m_fillsOpaque = false;
};
