#include "ActivityTypeViewCell.h"

#include "FrameLayout.h"
#include "Images.h"

#include "TextView.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>

namespace {

constexpr QSizeF kTileSize {53, 53};
constexpr QRectF kTypeLabelFrame {0, 0, 50, 15};
constexpr QRectF kChildrenCountFrame {0, 35, 50, 15};
constexpr QRectF kTypeImageFrame {0, 15, 50, 35};

TextView *makeLabel(QWidget *parent, Qt::Alignment alignment, const QRectF &frame)
{
    auto *label = new TextView(parent);
    // Sizes are in points of the view's coordinates, which are logical pixels here.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    label->setFont(font);
    label->setAlignment(alignment | Qt::AlignTop);
    // Clicks belong to the tile, which the collection view selects.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    FrameLayout::setFrame(label, frame);
    return label;
}

} // namespace

ActivityTypeViewCell::ActivityTypeViewCell(const QRectF &frame, QWidget *parent)
    : CollectionViewCell(parent)
{
    FrameLayout::setFrame(this, {frame.x(), frame.y(), kTileSize.width(), kTileSize.height()});
    // Straight on the tile, in this order: the image view, made last, lies above the count.
    m_typeLabel = makeLabel(this, Qt::AlignHCenter, kTypeLabelFrame);
    // "Documents" in a 50-point label ends in "…" rather than losing both ends.
    elideText(m_typeLabel);
    m_childrenCountLabel = makeLabel(this, Qt::AlignRight, kChildrenCountFrame);
    m_typeImageView = new QLabel(this);
    m_typeImageView->setAlignment(Qt::AlignCenter);
    m_typeImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    FrameLayout::setFrame(m_typeImageView, kTypeImageFrame);
}

void ActivityTypeViewCell::setTypeImage(const std::optional<QImage> &image)
{
    Images::showInImageView(m_typeImageView, image);
}
