#include "UI/Controllers/StatusItemView.h"

#include "Platform/Assertion.h"
#include "Platform/PanelGeometry.h"
#include "Platform/StatusBar.h"
#include "Platform/StatusItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>
#include <QScreen>

namespace {
// The tray draws its own background; the highlight is a rounded selection
// colour behind the icon, as menus draw an open menu title.
// A green dot in the bottom-right corner, ringed in white so that it reads on
// light and dark bars alike.
void drawRunningMark(QPainter &painter, const QRectF &bounds)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    painter.setBrush(QColor(0x2e, 0xa0, 0x43));
    const double radius = 3.5;
    painter.drawEllipse(QPointF(bounds.right() - radius - 1, bounds.bottom() - radius - 1), radius, radius);
    painter.restore();
}

void drawStatusBarBackground(QPainter &painter, const QRectF &rect, bool highlight)
{
    if (!highlight)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    painter.drawRoundedRect(rect, 3, 3);
    painter.restore();
}
} // namespace

StatusItemView::StatusItemView(std::unique_ptr<StatusItem> statusItem, QObject *parent)
    : QObject(parent)
    , m_statusItem(std::move(statusItem))
{
    ZV_PARAMETER_ASSERT(m_statusItem, "statusItem");
    m_frame = {0, 0, m_statusItem->length(), StatusBar::systemStatusBar().thickness()};
    connect(m_statusItem.get(), &StatusItem::clicked, this, &StatusItemView::mouseDown);
    setNeedsDisplay();
}

StatusItemView::~StatusItemView() = default;

void StatusItemView::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void StatusItemView::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    setNeedsDisplay();
}

void StatusItemView::setImage(const QPixmap &image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    setNeedsDisplay();
}

void StatusItemView::setAlternateImage(const QPixmap &image)
{
    if (image.cacheKey() == m_alternateImage.cacheKey())
        return;
    m_alternateImage = image;
    if (m_highlighted)
        setNeedsDisplay();
}

QRectF StatusItemView::globalRect() const
{
    const QRect primary = PanelGeometry::primaryScreenGeometry();
    if (const std::optional<QRect> tray = m_statusItem->trayGeometry())
        return Geometry::fromQtScreen(QRectF(*tray), primary);
    const std::optional<QPoint> click = m_statusItem->lastClickPosition();
    if (click && m_statusItem->isClickPositionFromHost()) {
        // The host's point lies on the icon, somewhere in its bar.
        const QRectF at = Geometry::fromQtScreen(QRectF(*click, QSizeF(0, 0)), primary);
        return PanelGeometry::iconRectAtPoint({at.x(), at.y()}, PanelGeometry::desktopScreens(), m_frame.width());
    }
    if (const std::optional<QPoint> cursor = click) {
        const QRectF around(cursor->x() - m_frame.width() / 2, cursor->y() - m_frame.height() / 2, m_frame.width(),
                            m_frame.height());
        return Geometry::fromQtScreen(around, primary);
    }
    if (m_statusItem->statusNotifierItem())
        return trayCornerRect(PanelGeometry::desktopScreens(), m_frame.size());
    return {};
}

QRectF StatusItemView::trayCornerRect(const QList<PanelGeometry::Screen> &screens, const QSizeF &iconSize)
{
    if (screens.isEmpty())
        return {};
    // In the bar along the primary screen's top, at the right end of its usable width.
    const QRectF &frame = screens.first().frame;
    const QRectF &available = screens.first().available;
    const QPointF point {available.right() - iconSize.width() / 2, frame.bottom() - iconSize.height() / 2};
    return PanelGeometry::iconRectAtPoint(point, screens, iconSize.width());
}

void StatusItemView::mouseDown(const StatusItemEvent &event)
{
    emit clicked(event);
}

QPointF StatusItemView::iconOrigin(const QSizeF &viewSize, const QSizeF &iconSize)
{
    return {roundHalfAwayFloat((viewSize.width() - iconSize.width()) / 2),
            roundHalfAwayFloat((viewSize.height() - iconSize.height()) / 2)};
}

void StatusItemView::drawRect(QPainter &painter) const
{
    const QRectF b = bounds();
    drawStatusBarBackground(painter, QRectF(0, 0, b.width(), b.height()), m_highlighted);
    const QPixmap &icon = m_highlighted ? m_alternateImage : m_image;
    if (!icon.isNull()) {
        const QSizeF iconSize {icon.width() / icon.devicePixelRatio(), icon.height() / icon.devicePixelRatio()};
        const QPointF origin = iconOrigin(b.size(), iconSize);
        // The origin is bottom-left; the painter counts from the top.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The image carries more pixels than the tray's picture: scale it smoothly.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(1.0);
        painter.drawPixmap(Geometry::flipped(QRectF(origin, iconSize), b.height()).topLeft(), icon);
    }
    if (m_running)
        drawRunningMark(painter, b);
}

QPixmap StatusItemView::render() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    QPixmap picture(qRound(m_frame.width() * ratio), qRound(m_frame.height() * ratio));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    drawRect(painter);
    painter.end();
    return picture;
}

QIcon StatusItemView::renderSizes() const
{
    // Each square size drawn anew at its own pixels, so that a tray drawing
    // at 48 pixels (a scale of 2) shows a sharp icon, not a stretched 24.
    QIcon icon;
    for (int size : StatusItem::kIconSizes) {
        const qreal scale = size / std::max(m_frame.width(), m_frame.height());
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate((size - m_frame.width() * scale) / 2, (size - m_frame.height() * scale) / 2);
        painter.scale(scale, scale);
        drawRect(painter);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

void StatusItemView::setNeedsDisplay()
{
    const QPixmap picture = render();
    m_statusItem->setPixmap(picture, renderSizes());
    emit displayed(picture);
}
