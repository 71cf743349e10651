/*
 * Computes, in prepareLayout, every section's item frames by filling rows left to right and
 * wrapping when the next item would pass the host's content width, then answers the geometry
 * queries from those stored sections. Item frames are kept relative to their section's offset,
 * which lies below the header, and the queries add that offset back to give document coordinates.
 * The queries read only m_sections, so they reflect the last preparation until prepareLayout runs
 * again. Up and down moves go through the host's own frame and rectangle queries.
 */
#include "UI/Common/ZVFlowLayout.h"

#include "Platform/Assertion.h"
#include "Platform/CollectionView.h"

ZVFlowLayoutSection::ZVFlowLayoutSection(qint64 numberOfItems)
    : m_numberOfItems(numberOfItems)
    , m_itemInfo(size_t(std::max<qint64>(0, numberOfItems)))
{ }

ZVFlowLayout::ZVFlowLayout(QObject *parent)
    : CollectionViewLayout(parent)
{ }

void ZVFlowLayout::prepareLayout()
{
    ZV_PARAMETER_ASSERT(m_delegate, "self.delegate");
    // Cleared before the host check, so without a host every query answers nullptr, an empty list,
    // nullopt or the zero frame.
    m_sections.clear();
    CollectionView *host = collectionView();
    if (!host)
        return;

    const qint64 sectionCount = host->numberOfSections();
    // Fixed for the whole preparation, even if the host resizes meanwhile.
    const double width = host->contentSize().width();
    const double lineSpacing = m_minimumLineSpacing;
    const double interItemSpacing = m_minimumInterItemSpacing;
    // Top alignment moves nothing; skipping the call keeps the loop free of calls but the delegate's.
    const bool aligns = m_alignment != ZVFlowLayoutAlignmentTop;
    double top = 0;
    m_sections.reserve(sectionCount);

    for (qint64 s = 0; s < sectionCount; ++s) {
        // A negative count gives the section no item records, since the section sizes its records
        // from the count clamped at zero and the loop below runs over those records.
        const qint64 itemCount = host->numberOfItemsInSection(s);
        const double headerHeight = m_delegate->heightForHeaderInSection(host, s);
        const double footerHeight = m_delegate->heightForFooterInSection(host, s);
        auto section = std::make_shared<ZVFlowLayoutSection>(itemCount);
        section->setHeaderHeight(headerHeight);
        section->setFooterHeight(footerHeight);
        // Rows start below the header; the header occupies the space from top to offset.
        section->setOffset(top + headerHeight);

        const std::span<QRectF> items = section->itemInfo();
        double rowTop = 0;
        ZVFlowLayoutRow row = ZVFlowLayoutRow::emptyRowWithFirstItemIndex(0);
        for (qint64 j = 0; j < qint64(items.size()); ++j) {
            const QSizeF size = m_delegate->sizeForItemAtIndexPath(host, {s, j});
            // Also for a row's first item: one wider than the section leaves an
            // empty row of height 0 above it.
            if (row.width + size.width() > width) {
                // row.width already holds the spacing after the previous item: with a width of
                // 320, spacing 10 and items 53 wide, five fit, starting at 0, 63, 126, 189 and
                // 252, and the sixth tests 315 + 53 > 320 and wraps.
                if (aligns)
                    adjustVerticalAlignmentForRow(row, *section);
                // Line spacing is added even after an empty row, so an item wider than the section
                // starts one spacing below the previous row.
                rowTop += row.height + lineSpacing;
                row = ZVFlowLayoutRow::emptyRowWithFirstItemIndex(quint64(j));
            }
            // x is the running row width and y the row's top within the section; alignment may
            // later shift y.
            items[size_t(j)] = {row.width, rowTop, size.width(), size.height()};
            ++row.itemRange.length;
            if (size.height() > row.height)
                row.height = size.height();
            // Spacing follows every item, the last of a row too; it matters only to the wrap test.
            row.width += size.width() + interItemSpacing;
        }
        // The last row has no wrap to close it, so it is aligned here; in an empty section the
        // call changes nothing.
        if (aligns)
            adjustVerticalAlignmentForRow(row, *section);
        // No line spacing below the last row, and an empty section has height 0.
        section->setHeight(rowTop + row.height);
        // The next section starts right after this footer, with no further gap.
        top = section->offset() + section->height() + footerHeight;
        m_sections.append(std::move(section));
    }
}

void ZVFlowLayout::adjustVerticalAlignmentForRow(const ZVFlowLayoutRow &row, ZVFlowLayoutSection &section) const
{
    // Repeats the caller's check, so a direct call with top alignment also leaves the frames
    // alone.
    if (m_alignment == ZVFlowLayoutAlignmentTop)
        return;
    const std::span<QRectF> items = section.itemInfo();
    const quint64 end = row.itemRange.location + row.itemRange.length;
    for (quint64 k = row.itemRange.location; k < end; ++k) {
        QRectF &item = items[size_t(k)];
        // Bottom alignment moves an item down by the whole slack, any other non-top value by half:
        // in a row 50 high, an item 30 high moves 20 or 10.
        const double slack = row.height - item.height();
        item.translate(0, m_alignment == ZVFlowLayoutAlignmentBottom ? slack : slack / 2);
    }
}

const ZVFlowLayoutSection *ZVFlowLayout::preparedSection(qint64 section) const
{
    // Rejects negative and past-the-end indexes; the returned pointer stays valid only while
    // m_sections holds that section.
    if (section < 0 || section >= m_sections.size())
        return nullptr;
    return m_sections.at(section).get();
}

CollectionViewLayoutAttributes
ZVFlowLayout::layoutAttributesForItemAtIndexPath(const std::optional<IndexPath> &indexPath) const
{
    ZV_PARAMETER_ASSERT(indexPath.has_value(), "indexPath");
    const ZVFlowLayoutSection *section = preparedSection(indexPath->section);
    if (!section || indexPath->item < 0 || indexPath->item >= qint64(section->itemInfo().size()))
        return {};
    QRectF frame = section->itemInfo()[size_t(indexPath->item)];
    frame.translate(0, section->offset());
    return {frame, 1.0};
}

CollectionViewLayoutAttributes ZVFlowLayout::layoutAttributesForSupplementaryItemInSection(qint64 sectionIndex,
                                                                                           const QString &kind) const
{
    const ZVFlowLayoutSection *section = preparedSection(sectionIndex);
    if (!section)
        return {};
    const CollectionView *host = collectionView();
    // Headers and footers span the visible width, while rectForSectionAtIndex uses the content
    // width; both fall to 0 without a host.
    const double visibleWidth = host ? host->documentVisibleRect().width() : 0;
    // The header ends where the rows begin, at offset, and the footer starts right below the last
    // row.
    if (kind == ZVFlowLayoutHeaderKind)
        return {{0, section->offset() - section->headerHeight(), visibleWidth, section->headerHeight()}, 1.0};
    if (kind == ZVFlowLayoutFooterKind)
        return {{0, section->offset() + section->height(), visibleWidth, section->footerHeight()}, 1.0};
    return {};
}

QList<IndexPath> ZVFlowLayout::indexPathsForItemsInRect(const QRectF &rect) const
{
    QList<IndexPath> result;
    // A linear scan over every prepared item with no early stop, so its cost grows with the whole
    // collection, not with the rectangle.
    for (qint64 s = 0; s < m_sections.size(); ++s) {
        const ZVFlowLayoutSection &section = *m_sections.at(s);
        const double offset = section.offset();
        const std::span<const QRectF> items = section.itemInfo();
        for (size_t j = 0; j < items.size(); ++j) {
            QRectF frame = items[j];
            frame.translate(0, offset);
            // Only an overlap with a positive area counts: touching edges do not, nor
            // a rectangle of negative size, which QRectF would turn the right way round.
            if (!frame.isEmpty() && !rect.isEmpty() && frame.intersects(rect))
                result.append({s, qint64(j)});
        }
    }
    return result;
}

QRectF ZVFlowLayout::rectForSectionAtIndex(qint64 sectionIndex) const
{
    const ZVFlowLayoutSection *section = preparedSection(sectionIndex);
    if (!section)
        return {};
    const CollectionView *host = collectionView();
    return {0, section->offset(), host ? host->contentSize().width() : 0, section->height()};
}

std::optional<IndexPath> ZVFlowLayout::indexPathForNextItemInDirection(int direction, const IndexPath &current) const
{
    ZV_PARAMETER_ASSERT(direction >= CollectionViewDirectionLeft && direction <= CollectionViewDirectionDown,
                        "direction >= 0 && direction <= 3");
    const CollectionView *host = collectionView();
    if (!host)
        return std::nullopt;
    switch (direction) {
    case CollectionViewDirectionLeft:
        // Left and right come from the host's previous and next index path, not from geometry.
        return host->indexPathBefore(current);
    case CollectionViewDirectionRight:
        return host->indexPathAfter(current);
    default:
        break;
    }
    // The probe is the current frame moved by its own height; when the host reports this layout's
    // frames, items 50 high with line spacing 10 let a downward probe cover the top 40 of the next
    // row, and the first path the host lists wins.
    QRectF probe = host->frameForItemAtIndexPath(current);
    probe.translate(0, direction == CollectionViewDirectionUp ? -probe.height() : probe.height());
    const QList<IndexPath> candidates = host->indexPathsForItemsInRect(probe);
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first();
}
