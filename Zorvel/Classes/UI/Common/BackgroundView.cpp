#include "UI/Common/BackgroundView.h"

#include "Platform/Geometry.h"

#include <QPainter>

BackgroundView::BackgroundView(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void BackgroundView::setArrowX(qint64 arrowX)
{
    m_arrowX = arrowX;
    update();
}

void BackgroundView::setArrowEdge(PanelGeometry::Edge edge)
{
    if (edge == m_arrowEdge)
        return;
    m_arrowEdge = edge;
    update();
}

QPainterPath BackgroundView::outlinePath(const QRectF &bounds, qint64 arrowX, PanelGeometry::Edge edge)
{
    using PanelGeometry::Edge;
    const bool side = edge == Edge::Left || edge == Edge::Right;
    // Drawn with the arrow on top of bounds turned to match, then turned back.
    const QRectF upright
        = side ? QRectF {0, 0, bounds.height(), bounds.width()} : QRectF {0, 0, bounds.width(), bounds.height()};
    const QPainterPath path = outlinePath(upright, arrowX);
    QTransform turn;
    switch (edge) {
    case Edge::Top:
        break;
    case Edge::Bottom: // mirrored: (u, v) -> (u, h - v)
        turn = Geometry::bottomLeftTransform(bounds.height());
        break;
    case Edge::Left: // (u, v) -> (w - v, u)
        turn = QTransform(0, 1, -1, 0, bounds.width(), 0);
        break;
    case Edge::Right: // (u, v) -> (v, u)
        turn = QTransform(0, 1, 1, 0, 0, 0);
        break;
    }
    return turn.map(path).translated(bounds.x(), bounds.y());
}

QPainterPath BackgroundView::outlinePath(const QRectF &bounds, qint64 arrowX)
{
    const QRectF c = bounds.adjusted(kLineThickness, kLineThickness, -kLineThickness, -kLineThickness);
    const double l = c.left(), r = c.right(), b = c.top(), t = c.bottom();
    const double rad = kCornerRadius, top = t - kArrowHeight;
    // The base corners are computed on the integer, before they become coordinates.
    const double baseLeft = double(arrowX - kArrowHalfWidth);
    const double baseRight = double(arrowX + kArrowHalfWidth);

    QPainterPath path;
    path.moveTo(double(arrowX), t);
    path.lineTo(baseRight, top);
    path.lineTo(r - rad, top);
    path.cubicTo(r, top, r, top, r, top - rad);
    path.lineTo(r, b + rad);
    path.cubicTo(r, b, r, b, r - rad, b);
    path.lineTo(l + rad, b);
    path.cubicTo(l, b, l, b, l, b + rad);
    path.lineTo(l, top - rad);
    path.cubicTo(l, top, l, top, l + rad, top);
    path.lineTo(baseLeft, top);
    path.closeSubpath();
    return path;
}

void BackgroundView::paintBody(QPainter &painter, const QRectF &bounds, qint64 arrowX, PanelGeometry::Edge edge,
                               float fillAlpha)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One flip, so that the outline and the clip stay in bottom-left coordinates.
    painter.setTransform(Geometry::bottomLeftTransform(bounds.height()), true);

    const QPainterPath outline = outlinePath(bounds, arrowX, edge);
    painter.fillPath(outline, QColor::fromRgbF(1.0f, 1.0f, 1.0f, fillAlpha));

    // The bounds minus the outline's inside: only the outer half of the line shows,
    // so the edge never covers the fill.
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(bounds);
    clip.addPath(outline);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.strokePath(outline, QPen(Qt::white, kStrokeWidth));
    painter.restore();
}

void BackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBody(painter, QRectF(this->rect()), m_arrowX, m_arrowEdge, m_fillsOpaque ? 1.0f : kFillAlpha);
}

void BackgroundView::setFillsOpaque(bool opaque)
{
    if (opaque == m_fillsOpaque)
        return;
    m_fillsOpaque = opaque;
    update();
}
