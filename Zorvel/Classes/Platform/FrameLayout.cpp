#include "Platform/FrameLayout.h"

#include "Platform/Geometry.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

FrameLayout::FrameLayout(QWidget *view)
    : QLayout(view)
{
    Q_ASSERT(view && view->layout() == this);
    setContentsMargins(0, 0, 0, 0);
    // The view keeps the size it is given; its children never ask for more.
    setSizeConstraint(QLayout::SetNoConstraint);
}

FrameLayout::~FrameLayout()
{
    for (const Entry &entry : std::as_const(m_entries))
        delete entry.item;
}

FrameLayout *FrameLayout::of(QWidget *view)
{
    if (auto *layout = qobject_cast<FrameLayout *>(view->layout()))
        return layout;
    Q_ASSERT(!view->layout());
    return new FrameLayout(view);
}

void FrameLayout::setFrame(QWidget *child, const QRectF &frame)
{
    QWidget *view = child->isWindow() ? nullptr : child->parentWidget();
    if (!view) {
        child->setGeometry(Geometry::toQtGeometry(frame, frame.bottom()));
        return;
    }
    FrameLayout *layout = of(view);
    Entry &entry = layout->entryFor(child);
    entry.frame = frame;
    entry.ties.clear();
    if (!layout->activate())
        layout->place(view->rect());
}

QRectF FrameLayout::frame(const QWidget *child)
{
    const QWidget *view = child->isWindow() ? nullptr : child->parentWidget();
    const QRect geometry = child->geometry();
    const double height = view ? view->height() : geometry.height();
    const auto *layout = view ? qobject_cast<const FrameLayout *>(view->layout()) : nullptr;
    if (const Entry *entry = layout ? layout->findEntry(child) : nullptr) {
        QRectF exact = entry->frame.value_or(QRectF());
        if (!entry->frame) {
            QList<const Entry *> resolving;
            const Edges e = layout->edgesOf(*entry, view->rect(), resolving);
            exact = Geometry::flipped(e.toRect(), height);
        }
        // Moved by someone else since: where it is wins.
        if (Geometry::toQtGeometry(exact, height) == geometry)
            return exact;
    }
    return Geometry::fromQtGeometry(QRectF(geometry), height);
}

void FrameLayout::tie(QWidget *item, Attribute attribute, double offset)
{
    tie(item, attribute, nullptr, attribute, offset);
}

void FrameLayout::tie(QWidget *item, Attribute attribute, QWidget *other, Attribute otherAttribute, double offset)
{
    Q_ASSERT(item && item->parentWidget() == parentWidget());
    Entry &entry = entryFor(item);
    entry.frame.reset();
    entry.ties.append({attribute, other, otherAttribute, offset});
    if (!activate())
        place(parentWidget()->rect());
}

void FrameLayout::addItem(QLayoutItem *item)
{
    m_entries.append({item, std::nullopt, {}});
    invalidate();
}

QLayoutItem *FrameLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem *FrameLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return m_entries.takeAt(index).item;
}

int FrameLayout::count() const
{
    return int(m_entries.size());
}

QSize FrameLayout::sizeHint() const
{
    // What the shown children reach: a frame from the view's bottom-left corner,
    // ties (which read from the top) from its top-left corner, at its present size.
    const QRectF rect = QRectF(parentWidget()->rect());
    double width = 0;
    double height = 0;
    for (const Entry &entry : m_entries) {
        const QWidget *child = entry.item->widget();
        if (!child || child->isHidden())
            continue;
        if (entry.frame) {
            width = std::max(width, entry.frame->right());
            height = std::max(height, entry.frame->bottom());
        } else if (!entry.ties.isEmpty()) {
            QList<const Entry *> resolving;
            const Edges e = edgesOf(entry, rect, resolving);
            width = std::max(width, e.right);
            height = std::max(height, e.bottom);
        }
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

Qt::Orientations FrameLayout::expandingDirections() const
{
    return {};
}

void FrameLayout::invalidate()
{
    // Frames and ties do not depend on the children's size hints: nothing to
    // recompute, and the layout stays active, so that every resize of the view
    // re-places the children at once.
}

void FrameLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // The whole view, whatever its own margins: frames count from its corner.
    place(parentWidget()->rect());
}

FrameLayout::Entry &FrameLayout::entryFor(QWidget *child)
{
    for (Entry &entry : m_entries)
        if (entry.item->widget() == child)
            return entry;
    m_entries.append({new QWidgetItem(child), std::nullopt, {}});
    return m_entries.last();
}

const FrameLayout::Entry *FrameLayout::findEntry(const QWidget *child) const
{
    for (const Entry &entry : m_entries)
        if (entry.item->widget() == child)
            return &entry;
    return nullptr;
}

void FrameLayout::place(const QRectF &rect)
{
    for (const Entry &entry : std::as_const(m_entries)) {
        QWidget *child = entry.item->widget();
        if (!child)
            continue;
        if (entry.frame) {
            child->setGeometry(Geometry::toQtGeometry(*entry.frame, rect.height()));
        } else if (!entry.ties.isEmpty()) {
            QList<const Entry *> resolving;
            const Edges e = edgesOf(entry, rect, resolving);
            // Through its bottom-left frame, so that it sits where that frame reads back.
            child->setGeometry(Geometry::toQtGeometry(Geometry::flipped(e.toRect(), rect.height()), rect.height()));
        }
    }
}

double FrameLayout::valueOf(QWidget *item, Attribute attribute, const QRectF &rect,
                            QList<const Entry *> &resolving) const
{
    Edges e;
    const Entry *entry = findEntry(item);
    if (item == parentWidget()) {
        e = {0, rect.width(), 0, rect.height()};
    } else if (entry && entry->frame) {
        const QRectF f = Geometry::flipped(*entry->frame, rect.height());
        e = {f.left(), f.right(), f.top(), f.bottom()};
    } else if (entry && !entry->ties.isEmpty()) {
        e = edgesOf(*entry, rect, resolving);
    } else {
        // A control placed by no one here is where it already is.
        const QRect g = item->geometry();
        e = {double(g.left()), double(g.left() + g.width()), double(g.top()), double(g.top() + g.height())};
    }
    // In the order of Attribute.
    const double values[] = {e.left, e.right, e.top, e.bottom, e.right - e.left, e.bottom - e.top};
    return values[int(attribute)];
}

FrameLayout::Edges FrameLayout::edgesOf(const Entry &entry, const QRectF &rect, QList<const Entry *> &resolving) const
{
    const QRect current = entry.item->widget() ? entry.item->widget()->geometry() : QRect();
    if (resolving.contains(&entry)) {
        // A cycle of ties: the item stays where it is rather than recursing forever.
        return {double(current.left()), double(current.left() + current.width()), double(current.top()),
                double(current.top() + current.height())};
    }
    resolving.append(&entry);

    std::optional<double> given[6]; // by Attribute
    for (const Tie &t : entry.ties) {
        const bool sizeAttribute = t.attribute == Attribute::Width || t.attribute == Attribute::Height;
        double value = t.offset;
        if (t.other)
            value += valueOf(t.other, t.otherAttribute, rect, resolving);
        else if (!sizeAttribute)
            value += valueOf(parentWidget(), t.attribute, rect, resolving);
        given[int(t.attribute)] = value;
    }
    resolving.removeOne(&entry);
    const auto [left, right, top, bottom, width, height] = given;

    // Two of (start, end, size) fix an axis; with fewer, the item's current size and place fill in.
    const auto axis = [](std::optional<double> start, std::optional<double> end, std::optional<double> size,
                         double currentStart, double currentSize) {
        if (start && end)
            return std::pair {*start, *end};
        const double s = size.value_or(currentSize);
        if (start)
            return std::pair {*start, *start + s};
        if (end)
            return std::pair {*end - s, *end};
        return std::pair {currentStart, currentStart + s};
    };
    const auto [l, r] = axis(left, right, width, current.left(), current.width());
    const auto [t, b] = axis(top, bottom, height, current.top(), current.height());
    return {l, r, t, b};
}
