/*
 * Implements the cell's drawing and its label helpers. The content view is made on first request
 * and resizeEvent keeps it the cell's size. The selection and keyboard-focus flags repaint only
 * when they change, and paintEvent draws both. makeLabel builds text that ignores the mouse.
 * elideText hands a label's painting to one event filter shared by every label it is given, which
 * draws the text cut to the label's width.
 */
#include "Platform/CollectionViewCell.h"

#include "Platform/FrameLayout.h"
#include "Platform/TextView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

namespace {

// Paints a label's text on one line, cut with "…" at its width, in the label's
// own font, colours and alignment; the label keeps its whole text.
class ElidingPainter final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The shared filter passes on every object that is not a QLabel and every event other than
        // Paint, so those labels behave as usual.
        auto *label = qobject_cast<QLabel *>(watched);
        if (!label || event->type() != QEvent::Paint)
            return false;
        QPainter painter(label);
        const QRect area = label->contentsRect();
        QString text = label->text();
        // Newlines become spaces so the whole text fits on one line, and elidedText then cuts it
        // at the width of the contents rectangle, not the whole label.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text = label->fontMetrics().elidedText(text, Qt::ElideRight, area.width());
        label->style()->drawItemText(&painter, area,
                                     int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())),
                                     label->palette(), label->isEnabled(), text, label->foregroundRole());
        // Returning true keeps QLabel from painting its own full text over the elided one.
        return true;
    }
};

} // namespace

CollectionViewCell::CollectionViewCell(QWidget *parent)
    : QWidget(parent)
{ }

QWidget *CollectionViewCell::contentView()
{
    if (!m_contentView) {
        m_contentView = new QWidget(this);
        // The cell's rect() at the moment of creation; resizeEvent keeps the content view in step
        // from then on.
        m_contentView->setGeometry(rect());
        m_contentView->show();
    }
    return m_contentView;
}

void CollectionViewCell::setSelected(bool selected)
{
    // Setting the same state again costs no repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

TextView *CollectionViewCell::makeLabel(QWidget *parent, int pixelSize, const QRectF &frame)
{
    auto *label = new TextView(parent);
    // Sizes are in points of the view's coordinates, which are logical pixels here.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    // No selection or links, and mouse events pass to the widget below, so a click on the text
    // reaches the cell.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    FrameLayout::setFrame(label, frame);
    return label;
}

void CollectionViewCell::elideText(QLabel *label)
{
    // One filter serves the whole program; it is made on the first call and parented to the
    // application object, which destroys it.
    static ElidingPainter *painter = new ElidingPainter(QCoreApplication::instance());
    // Wrapping is turned off, so the label lays its text out on one line, as the filter draws it.
    label->setWordWrap(false);
    label->installEventFilter(painter);
}

void CollectionViewCell::setDrawsFocus(bool drawsFocus)
{
    if (m_drawsFocus == drawsFocus)
        return;
    m_drawsFocus = drawsFocus;
    update();
}

void CollectionViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}

void CollectionViewCell::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // An unselected cell draws nothing of its own; its children paint themselves.
    if (!m_selected)
        return;
    // A tint behind the selected item, and a ring while the keyboard is in the view.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    QColor fill = highlight;
    // An alpha of 50 out of 255 gives a tint of about 20% opacity over what lies behind.
    fill.setAlpha(50);
    painter.setBrush(fill);
    painter.setPen(m_drawsFocus ? QPen(highlight, 2) : QPen(Qt::NoPen));
    // The 2-pixel pen is centred on the path, so insetting by 1 pixel on every side keeps the
    // whole ring inside the widget. The corner radius is 5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

#include "CollectionViewCell.moc"
