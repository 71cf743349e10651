// The tray icon's view: draws the highlight and the centred icon into the
// picture the tray shows, and turns a click on the icon into its action.
#pragma once

#include "Platform/PanelGeometry.h"
#include "Platform/StatusItem.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>

class QPainter;
class StatusItemView : public QObject
{
    Q_OBJECT
public:
    // Width: the item's length; height: the status bar's thickness. The view
    // takes the item and shows itself in it.
    explicit StatusItemView(std::unique_ptr<StatusItem> statusItem, QObject *parent = nullptr);
    ~StatusItemView() override;

    StatusItem *statusItem() const { return m_statusItem.get(); }
    QRectF frame() const { return m_frame; }
    QRectF bounds() const { return {0, 0, m_frame.width(), m_frame.height()}; }

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image);
    QPixmap alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QPixmap &image);
    // Something runs: a small mark on the icon, in every picture the tray gets.
    bool isRunning() const { return m_running; }
    void setRunning(bool running);

    // The icon's rectangle on the screen, in the panel's bottom-left screen
    // coordinates: the tray's geometry when the tray has told it; else the
    // icon around the point its host reported, across its bar; else an
    // icon-sized rectangle centred on the cursor of the last click; else, on
    // a tray host that has sent no point yet (its menu's "Open"), where such
    // hosts keep their icons (trayCornerRect); else, with no tray or no click
    // yet, the zero rectangle.
    virtual QRectF globalRect() const;
    // An icon at the right end of the primary screen's top bar, across the
    // bar (GNOME's top-right corner), in bottom-left coordinates.
    static QRectF trayCornerRect(const QList<PanelGeometry::Screen> &screens, const QSizeF &iconSize);

    // Sends the click on as the view's action.
    void mouseDown(const StatusItemEvent &event);

    // Where the icon goes in a view of size W x H, bottom-left origin: centred,
    // each coordinate rounded half away from zero in single precision.
    static QPointF iconOrigin(const QSizeF &viewSize, const QSizeF &iconSize);

    // Draws the view (background and icon) into the painter, whose origin is the
    // view's top-left corner, and hands the picture to the status item.
    void drawRect(QPainter &painter) const;
    // The picture the tray shows now.
    QPixmap render() const;
    // The same picture drawn square at each of StatusItem::kIconSizes.
    QIcon renderSizes() const;

signals:
    // The view's action, with the click that set it off; the application's
    // delegate connects to it once, at launch.
    void clicked(const StatusItemEvent &event);
    // After each redraw, with the new picture.
    void displayed(const QPixmap &picture);

private:
    void setNeedsDisplay();

    std::unique_ptr<StatusItem> m_statusItem;
    QRectF m_frame;
    bool m_highlighted = false;
    bool m_running = false;
    QPixmap m_image;
    QPixmap m_alternateImage;
};
