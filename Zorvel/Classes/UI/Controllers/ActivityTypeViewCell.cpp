#include "UI/Controllers/ActivityTypeViewCell.h"

#include "Platform/FrameLayout.h"
#include "Platform/Images.h"

#include "Platform/TextView.h"

#include <QLabel>
#include <QPixmap>

namespace {

constexpr QSizeF kTileSize {53, 53};
constexpr QRectF kTypeLabelFrame {0, 0, 50, 15};
constexpr QRectF kChildrenCountFrame {0, 35, 50, 15};
constexpr QRectF kTypeImageFrame {0, 15, 50, 35};

} // namespace

ActivityTypeViewCell::ActivityTypeViewCell(const QRectF &frame, QWidget *parent)
    : CollectionViewCell(parent)
{
    FrameLayout::setFrame(this, {frame.x(), frame.y(), kTileSize.width(), kTileSize.height()});
    // Straight on the tile, in this order: the image view, made last, lies above the count.
    m_typeLabel = makeLabel(this, 12, kTypeLabelFrame);
    m_typeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // "Documents" in a 50-point label ends in "…" rather than losing both ends.
    elideText(m_typeLabel);
    m_childrenCountLabel = makeLabel(this, 12, kChildrenCountFrame);
    m_childrenCountLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_typeImageView = new QLabel(this);
    m_typeImageView->setAlignment(Qt::AlignCenter);
    m_typeImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    FrameLayout::setFrame(m_typeImageView, kTypeImageFrame);
}

void ActivityTypeViewCell::setTypeImage(const std::optional<QImage> &image)
{
    Images::showInImageView(m_typeImageView, image);
}
