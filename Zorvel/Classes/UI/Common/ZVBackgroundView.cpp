/*
 * Paints the palette's window colour over the view except for its top 20 pixels, which, like
 * anything else unpainted, stay transparent.
 */
#include "UI/Common/ZVBackgroundView.h"

#include "Platform/Geometry.h"

#include <QPainter>
#include <QRectF>

ZVBackgroundView::ZVBackgroundView(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ZVBackgroundView::paintEvent(QPaintEvent *)
{
    // x 0, y 0, W, H - 20 in bottom-left coordinates, whatever part is dirty.
    const QRectF fill {0, 0, double(width()), double(height()) - 20};
    // Views 20 pixels tall or less paint nothing.
    if (fill.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(Geometry::flipped(fill, height()), palette().color(QPalette::Window));
}
