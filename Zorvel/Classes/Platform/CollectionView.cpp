/*
 * Shows a data source's items as reusable cell widgets inside a scroll area, placed by a pluggable
 * layout, with keyboard selection, click handling and accessibility. Item counts are read from the
 * data source on setDataSource and reloadData. ensurePrepared lazily runs the layout's preparation
 * and sizes the document widget. tile asks the layout which index paths meet the visible rect,
 * keeps the cells already shown for those paths, sends the rest to reuse queues keyed by
 * identifier, and asks the data source for the missing ones. The selection is a list whose last
 * entry is the current item: selectByUser emits itemSelected, while selectByKeyboard only moves,
 * scrolls and announces. The view and its layout point at each other through m_collectionView,
 * which setCollectionViewLayout and the destructor keep consistent.
 */
#include "Platform/CollectionView.h"

#include "Platform/Assertion.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The scroll bar floats over the document instead of taking width from it, so
// that the layout's content width is the view's width whether or not it scrolls.
class OverlayScrollBarStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // A transient scroll bar is drawn over the content in styles that honour this hint. Every
        // other hint comes from the base style.
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Frames come from a layout's delegate and may be anything a double holds:
// widgets take whole pixels within QWIDGETSIZE_MAX, and NaN counts as 0.
int toPixels(double value)
{
    // Infinities become ±QWIDGETSIZE_MAX. NaN gives 0, because both of its comparisons are false.
    if (!std::isfinite(value))
        return value > 0 ? QWIDGETSIZE_MAX : (value < 0 ? -QWIDGETSIZE_MAX : 0);
    // Rounded, then clamped: 10.5 gives 11 and -2.5 gives -3, since std::round rounds halves away
    // from zero.
    return int(std::clamp(std::round(value), -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX)));
}

QRect toWidgetGeometry(const QRectF &frame)
{
    const int left = toPixels(frame.left());
    const int top = toPixels(frame.top());
    // Edges are rounded separately and the size is taken from the rounded edges, so neighbouring
    // frames meet without a gap. For a left of 10.4 and a right of 30.8, the cell gets left 10 and
    // width 21. Inverted frames get size 0.
    return QRect(left, top, std::max(0, toPixels(frame.right()) - left), std::max(0, toPixels(frame.bottom()) - top));
}

CollectionView *viewOfCell(const QWidget *cell)
{
    // Walks up the parents because a cell sits in the document widget, inside the viewport, and
    // not directly in the view.
    for (QWidget *parent = cell->parentWidget(); parent; parent = parent->parentWidget())
        if (auto *view = qobject_cast<CollectionView *>(parent))
            return view;
    return nullptr;
}

// The buttons of a cell that can be seen, in the order they were made.
QList<QWidget *> controlsOfCell(const CollectionViewCell *cell)
{
    QList<QWidget *> controls;
    // findChildren searches recursively, so nested buttons count too. Hidden or disabled buttons
    // drop out, so the count changes as a cell shows, hides, enables or disables them.
    for (QAbstractButton *button : cell->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(cell) && button->isEnabled())
            controls.append(button);
    return controls;
}

// The view as a list of the items in sight, in reading order (the scroll bar and the
// document widget in between are left out, as a list shows no more than its items).
class CollectionViewAccessible final : public QAccessibleWidget
{
public:
    explicit CollectionViewAccessible(CollectionView *view)
        : QAccessibleWidget(view, QAccessible::List)
    { }

    int childCount() const override { return int(view()->visibleCells().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<CollectionViewCell *> cells = view()->visibleCells();
        // An index out of range gives nullptr.
        return index >= 0 && index < cells.size() ? QAccessible::queryAccessibleInterface(cells.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *cell = child ? qobject_cast<CollectionViewCell *>(child->object()) : nullptr;
        // Returns -1 both for objects that are not cells and for cells that are out of sight, such
        // as those waiting in a reuse queue.
        return cell ? int(view()->visibleCells().indexOf(cell)) : -1;
    }

private:
    CollectionView *view() const { return static_cast<CollectionView *>(widget()); }
};

// One item: named by the cell, selectable, with the cell's buttons as its children;
// "press" acts on it as a click does.
class CollectionViewCellAccessible final : public QAccessibleWidget
{
public:
    explicit CollectionViewCellAccessible(CollectionViewCell *cell)
        : QAccessibleWidget(cell, QAccessible::ListItem)
    { }

    QAccessibleInterface *parent() const override
    {
        // Reports the view as the parent instead of the document widget, so items sit directly
        // under the list.
        if (CollectionView *view = viewOfCell(cell()))
            return QAccessible::queryAccessibleInterface(view);
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return cell()->accessibleText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const CollectionView *view = viewOfCell(cell());
        state.selectable = true;
        state.focusable = true;
        state.selected = cell()->isSelected();
        // The view holds keyboard focus for its items, so an item counts as focused only while it
        // is selected and the view has focus.
        state.focused = state.selected && view && view->hasFocus();
        return state;
    }
    int childCount() const override { return int(controlsOfCell(cell()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> controls = controlsOfCell(cell());
        return index >= 0 && index < controls.size() ? QAccessible::queryAccessibleInterface(controls.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *widget = child ? qobject_cast<QWidget *>(child->object()) : nullptr;
        return widget ? int(controlsOfCell(cell()).indexOf(widget)) : -1;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Press selects only this item and activates it, just as Return does. A cell that is out of
    // sight has no index path, and the action does nothing on it.
    void doAction(const QString &actionName) override
    {
        CollectionView *view = viewOfCell(cell());
        const std::optional<IndexPath> path = view ? view->indexPathForCell(cell()) : std::nullopt;
        if (actionName != pressAction() || !path)
            return;
        view->setSelectionIndexPaths({*path});
        view->activateSelection();
    }

private:
    CollectionViewCell *cell() const { return static_cast<CollectionViewCell *>(widget()); }
};

} // namespace

CollectionViewLayout::~CollectionViewLayout() = default;

void CollectionViewLayout::invalidateLayout()
{
    // Does nothing while the layout is attached to no view.
    if (m_collectionView)
        m_collectionView->layoutInvalidated();
}

CollectionView::CollectionView(QWidget *parent)
    : QScrollArea(parent)
{
    // The style is given to both the area and its scroll bar. Parenting it to the view ties its
    // lifetime to the view.
    auto *style = new OverlayScrollBarStyle;
    style->setParent(this);
    setStyle(style);
    verticalScrollBar()->setStyle(style);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document's size comes from ensurePrepared, not from the scroll area.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);

    m_document = new QWidget;
    // The filter is where presses on cells are caught; see eventFilter.
    m_document->installEventFilter(this);
    setWidget(m_document);

    // Each scroll retiles, so the set of cells follows the visible rect.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { tile(); });
    // Connected first, so that the delegate hears of a selection before anyone else.
    connect(this, &CollectionView::itemSelected, this, [this](const IndexPath &indexPath) {
        if (m_delegate)
            m_delegate->didSelectItemAtIndexPath(this, indexPath);
    });
}

CollectionView::~CollectionView()
{
    // Detaches only while the layout still points at this view.
    if (m_layout && m_layout->m_collectionView == this)
        m_layout->m_collectionView = nullptr;
}

void CollectionView::setDataSource(CollectionViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    // Counts are read now. Preparation waits, and cells appear at the next tile, which runs on
    // reload, show or resize.
    readCounts();
    m_needsPreparation = true;
}

void CollectionView::registerCellFactory(const QString &reuseIdentifier, CellFactory factory)
{
    // Registering the same identifier again replaces its factory.
    m_factories.insert(reuseIdentifier, std::move(factory));
}

CollectionViewCell *CollectionView::dequeueReusableCellWithIdentifier(const QString &reuseIdentifier,
                                                                      const IndexPath &indexPath)
{
    Q_UNUSED(indexPath);
    // The queue is made empty on first use. Reuse is last-in, first-out, and prepareForReuse runs
    // only on reused cells, never on new ones.
    QList<CollectionViewCell *> &queue = m_reuseQueues[reuseIdentifier];
    if (!queue.isEmpty()) {
        CollectionViewCell *cell = queue.takeLast();
        cell->prepareForReuse();
        return cell;
    }
    const auto factory = m_factories.constFind(reuseIdentifier);
    ZV_PARAMETER_ASSERT(factory != m_factories.constEnd(), "a cell registered for reuseIdentifier");
    CollectionViewCell *cell = (*factory)(m_document);
    ZV_PARAMETER_ASSERT(cell, "a cell made by the registered factory");
    // Every cell becomes a direct child of the document, which the click handling in eventFilter
    // relies on.
    if (cell->parentWidget() != m_document)
        cell->setParent(m_document);
    // A cell may have placed itself by its frame; from here on the view places it.
    if (QLayout *layout = m_document->layout())
        layout->removeWidget(cell);
    // The identifier decides which queue enqueue returns the cell to.
    cell->m_reuseIdentifier = reuseIdentifier;
    // Stays hidden until tile places and shows it.
    cell->hide();
    return cell;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayout *layout)
{
    if (m_layout == layout)
        return;
    if (m_layout && m_layout->m_collectionView == this)
        m_layout->m_collectionView = nullptr;
    m_layout = layout;
    if (layout) {
        // A layout serves one view at a time. Taking it from another view detaches it there.
        if (layout->m_collectionView && layout->m_collectionView != this)
            layout->m_collectionView->setCollectionViewLayout(nullptr);
        layout->m_collectionView = this;
    }
    // Cells are asked for at the next reload or display, so that the data source
    // and the layout's delegate can be set in any order before that.
    m_needsPreparation = true;
    // A hidden view tiles later, in showEvent.
    if (isVisible())
        tile();
}

void CollectionView::reloadData()
{
    // The counter lets eventFilter tell whether the grid changed between the two presses of a
    // double-click.
    ++m_reloads;
    // Cleared because the old index paths may now name other items.
    m_selection.clear();
    // Every shown cell goes back to a queue, so the data source is asked for all of them again.
    for (CollectionViewCell *cell : std::as_const(m_visibleCells))
        enqueue(cell);
    m_visibleCells.clear();
    readCounts();
    m_needsPreparation = true;
    tile();
}

void CollectionView::setSelectionIndexPaths(const QList<IndexPath> &indexPaths)
{
    m_selection = indexPaths;
    applySelectionToCells();
}

void CollectionView::activateSelection()
{
    // Acts on the last selected path. Paths that are stale after a change in counts are ignored.
    if (m_selection.isEmpty())
        return;
    const IndexPath path = m_selection.last();
    if (path.item < 0 || path.item >= numberOfItemsInSection(path.section))
        return;
    // Receivers of itemSelected may delete the view, so it is checked before the view is used
    // again.
    QPointer<CollectionView> self(this);
    emit itemSelected(path);
    // Opening or leaving a group reloads the items: the keyboard goes on from the
    // first item of the same section ("Go back" inside a group).
    if (self && m_selection.isEmpty() && hasFocus()) {
        // Only when the handler cleared the selection, as reloadData does, and the view still has
        // focus. For example, activating {1,3} when that reloads moves the keyboard to {1,0} if
        // section 1 still has items.
        if (const std::optional<IndexPath> first = firstIndexPath(path.section))
            selectByKeyboard(*first);
    }
}

QAccessibleInterface *CollectionView::accessibleFactory(const QString &className, QObject *object)
{
    Q_UNUSED(className);
    // Returns null for other objects.
    if (auto *view = qobject_cast<CollectionView *>(object))
        return new CollectionViewAccessible(view);
    if (auto *cell = qobject_cast<CollectionViewCell *>(object))
        return new CollectionViewCellAccessible(cell);
    return nullptr;
}

QSizeF CollectionView::contentSize() const
{
    // The viewport loses no width to the transient scroll bar.
    const QSize size = viewport()->size();
    return {double(size.width()), double(size.height())};
}

QRectF CollectionView::documentVisibleRect() const
{
    const QSizeF size = contentSize();
    return {double(horizontalScrollBar()->value()), double(verticalScrollBar()->value()), size.width(), size.height()};
}

void CollectionView::scrollRectToVisible(const QRectF &rect)
{
    const QRectF visible = documentVisibleRect();
    QScrollBar *bar = verticalScrollBar();
    // Scrolls as little as needed: a rect above the view is aligned to the top, and one below is
    // aligned to the bottom. For a 300-pixel view at value 100, a rect from 380 to 420 moves the
    // view to ceil(420 − 300) = 120.
    if (rect.top() < visible.top())
        bar->setValue(toPixels(std::floor(rect.top())));
    else if (rect.bottom() > visible.bottom())
        bar->setValue(toPixels(std::ceil(rect.bottom() - visible.height())));
}

qint64 CollectionView::numberOfSections() const
{
    return qint64(m_itemCounts.size());
}

qint64 CollectionView::numberOfItemsInSection(qint64 section) const
{
    // Out-of-range sections have 0 items. indexPathAfter relies on this.
    if (section < 0 || section >= qint64(m_itemCounts.size()))
        return 0;
    return m_itemCounts[size_t(section)];
}

QRectF CollectionView::frameForItemAtIndexPath(const std::optional<IndexPath> &indexPath) const
{
    // Invalid paths, or no layout at all, give a null rect.
    if (!indexPath || !m_layout || indexPath->section < 0 || indexPath->section >= numberOfSections())
        return {};
    ensurePrepared();
    return m_layout->layoutAttributesForItemAtIndexPath(indexPath).frame;
}

QList<IndexPath> CollectionView::indexPathsForItemsInRect(const QRectF &rect) const
{
    // Only the exact null rect is refused.
    if (rect == QRectF {} || !m_layout)
        return {};
    ensurePrepared();
    return m_layout->indexPathsForItemsInRect(rect);
}

std::optional<IndexPath> CollectionView::indexPathBefore(const IndexPath &indexPath) const
{
    // Steps back into the immediately previous section only. With section 1 empty, {2,0} gives
    // nullopt even when section 0 has items.
    if (indexPath.item > 0)
        return IndexPath {indexPath.section, indexPath.item - 1};
    const qint64 previous = indexPath.section - 1;
    if (previous >= 0 && previous < numberOfSections()) {
        if (const qint64 count = numberOfItemsInSection(previous); count > 0)
            return IndexPath {previous, count - 1};
    }
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathAfter(const IndexPath &indexPath) const
{
    // indexPathAfter likewise crosses only into the next section, and an empty section ends the
    // walk.
    if (indexPath.item + 1 < numberOfItemsInSection(indexPath.section))
        return IndexPath {indexPath.section, indexPath.item + 1};
    const qint64 next = indexPath.section + 1;
    if (next >= 0 && next < numberOfSections() && numberOfItemsInSection(next) > 0)
        return IndexPath {next, 0};
    return std::nullopt;
}

CollectionViewCell *CollectionView::cellForItemAtIndexPath(const IndexPath &indexPath) const
{
    // Only cells in sight are found. Queued cells give null.
    return m_visibleCells.value(indexPath, nullptr);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell *cell) const
{
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        if (it.value() == cell)
            return it.key();
    return std::nullopt;
}

QList<CollectionViewCell *> CollectionView::visibleCells() const
{
    QList<IndexPath> paths = m_visibleCells.keys();
    // The hash has no order, so the paths are sorted before the list is built.
    std::sort(paths.begin(), paths.end());
    QList<CollectionViewCell *> cells;
    cells.reserve(paths.size());
    for (const IndexPath &path : std::as_const(paths))
        cells.append(m_visibleCells.value(path));
    return cells;
}

int CollectionView::cellWidgetCount() const
{
    // Counts every cell widget the view has made, whether shown or queued.
    return int(m_document->findChildren<CollectionViewCell *>(Qt::FindDirectChildrenOnly).size());
}

void CollectionView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const QSizeF size = contentSize();
    // A resize that leaves the content size as last prepared needs no work.
    if (size == m_preparedSize)
        return;
    // The layout decides whether the new bounds need a new preparation. With no layout, the view
    // always marks one.
    if (!m_layout || m_layout->shouldInvalidateLayoutForBoundsChange({0, 0, size.width(), size.height()}))
        m_needsPreparation = true;
    tile();
}

void CollectionView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    tile();
}

void CollectionView::keyPressEvent(QKeyEvent *event)
{
    // -1 stands for keys other than the arrows. Only the arrows get past the switch.
    int direction = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        direction = CollectionViewDirectionLeft;
        break;
    case Qt::Key_Right:
        direction = CollectionViewDirectionRight;
        break;
    case Qt::Key_Up:
        direction = CollectionViewDirectionUp;
        break;
    case Qt::Key_Down:
        direction = CollectionViewDirectionDown;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Accepted even when repeated, so that held keys do not reach the parent.
        event->accept();
        // A held key must not start one activity after another.
        if (!event->isAutoRepeat())
            activateSelection();
        return;
    default:
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!m_layout)
        return;
    // Prepared first so that the layout can answer the next item.
    ensurePrepared();
    // The arrows only move the selection: acting on an item is Return's or a click's.
    if (m_selection.isEmpty()) {
        if (const std::optional<IndexPath> first = firstIndexPath())
            selectByKeyboard(*first);
        return;
    }
    // The layout picks the neighbour. With none, the selection stays where it is.
    if (const std::optional<IndexPath> next = m_layout->indexPathForNextItemInDirection(direction, m_selection.last()))
        selectByKeyboard(*next);
}

void CollectionView::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    // The keyboard needs an item to stand on; a click picks its own.
    if (m_selection.isEmpty() && event->reason() != Qt::MouseFocusReason) {
        if (const std::optional<IndexPath> first = firstIndexPath()) {
            selectByKeyboard(*first);
            return;
        }
    }
    // Cells redraw their focus look.
    applySelectionToCells();
    announceSelection();
}

void CollectionView::focusOutEvent(QFocusEvent *event)
{
    QScrollArea::focusOutEvent(event);
    applySelectionToCells();
}

bool CollectionView::focusNextPrevChild(bool next)
{
    // Tab reads on from the view into the selected item's buttons, then past the
    // view; the other items are the arrows' business.
    QWidget *focus = QApplication::focusWidget();
    const QList<QWidget *> stops = tabStopsOfSelectedCell();
    // at is -1 while the view itself has focus. For example, with stops [A, B], Tab from the view
    // goes to A, Tab from B leaves the view, and Shift+Tab from A returns to the view.
    const qsizetype at = focus == this ? -1 : stops.indexOf(focus);
    if (focus != this && at < 0)
        return QScrollArea::focusNextPrevChild(next);
    const qsizetype to = next ? at + 1 : at - 1;
    if (to >= 0 && to < stops.size()) {
        stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // Scrolls so that the focused button can be seen.
        ensureWidgetVisible(stops.at(to));
    } else if (!next && to == -1) {
        setFocus(Qt::BacktabFocusReason);
    } else {
        focusOutside(next);
    }
    return true;
}

QList<QWidget *> CollectionView::tabStopsOfSelectedCell() const
{
    const CollectionViewCell *cell = m_selection.isEmpty() ? nullptr : cellForItemAtIndexPath(m_selection.last());
    // With no selection, or with the selected item out of sight, there are no stops and Tab leaves
    // the view at once.
    return cell ? controlsOfCell(cell) : QList<QWidget *> {};
}

void CollectionView::focusOutside(bool next)
{
    // Walks the focus chain, skipping this view's own descendants and other windows, until it
    // finds a visible, enabled widget that takes Tab. It stops if the chain ends or comes back to
    // the view.
    for (QWidget *widget = this;;) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (!widget || widget == this)
            return;
        if (isAncestorOf(widget) || widget->window() != window())
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool CollectionView::eventFilter(QObject *watched, QEvent *event)
{
    // Presses on a cell that no child of it took arrive here, in document coordinates.
    // The second press of a quick pair comes as a double-click: it is a click all the
    // same, unless the first one changed the grid (opened a group, went back): then
    // another item lies under the pointer, one the person never aimed at.
    if (watched == m_document
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool second = event->type() == QEvent::MouseButtonDblClick;
        // The exchange resets the stored count on every double-click. For example, a first press
        // at reload count 5 stores 5; if the handler reloads to 6, the double-click sees 5 ≠ 6 and
        // is swallowed.
        if (mouse->button() == Qt::LeftButton && second && std::exchange(m_reloadsAtPress, {}) != m_reloads)
            return true;
        if (mouse->button() == Qt::LeftButton) {
            QWidget *hit = m_document->childAt(mouse->position().toPoint());
            // childAt finds the deepest widget, so the walk climbs to the document's direct child,
            // which is the cell.
            while (hit && hit->parentWidget() != m_document)
                hit = hit->parentWidget();
            if (auto *cell = dynamic_cast<CollectionViewCell *>(hit)) {
                // Only cells currently mapped to a path count, so a queued, hidden cell takes no
                // click.
                for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it) {
                    if (it.value() == cell) {
                        // Focus is set first, so that focusInEvent sees a mouse reason and does
                        // not pick the first item itself.
                        setFocus(Qt::MouseFocusReason);
                        // Read before selectByUser, because the delegate may reload inside it.
                        const quint64 reloads = m_reloads;
                        selectByUser(it.key());
                        // Only a first press records the count. The second press was checked
                        // above.
                        if (!second)
                            m_reloadsAtPress = reloads;
                        return true;
                    }
                }
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void CollectionView::layoutInvalidated()
{
    // Marks the view for preparation and retiles at once.
    m_needsPreparation = true;
    tile();
}

void CollectionView::ensurePrepared() const
{
    if (!m_needsPreparation)
        return;
    // Cleared first: the layout's own queries while it prepares see the state it
    // is making, and an invalidation meanwhile asks for another preparation.
    m_needsPreparation = false;
    // The size is remembered so that resizeEvent can skip a resize to the same size.
    m_preparedSize = contentSize();
    double documentHeight = 0;
    if (m_layout) {
        m_layout->prepareLayout();
        // Footers lie below the section rectangles, so the document reaches past them.
        const QStringList kinds = m_layout->supplementaryKinds();
        const qint64 sections = numberOfSections();
        for (qint64 section = 0; section < sections; ++section) {
            // The document reaches the lowest bottom of any section rect or supplementary frame.
            documentHeight = std::max(documentHeight, m_layout->rectForSectionAtIndex(section).bottom());
            for (const QString &kind : kinds)
                documentHeight
                    = std::max(documentHeight,
                               m_layout->layoutAttributesForSupplementaryItemInSection(section, kind).frame.bottom());
        }
    }
    const QSizeF size = m_preparedSize;
    // As wide as the viewport and at least as tall. For example, content 200 high in a viewport
    // 300.4 high gives 300, and content 512.2 high gives 513.
    m_document->resize(std::max(0, toPixels(size.width())),
                       std::max(0, toPixels(std::max(std::ceil(documentHeight), std::round(size.height())))));
}

void CollectionView::readCounts()
{
    m_itemCounts.clear();
    if (!m_dataSource)
        return;
    // Negative counts from the data source become 0.
    const qint64 sections = std::max<qint64>(0, m_dataSource->numberOfSectionsInCollectionView(this));
    m_itemCounts.reserve(size_t(sections));
    for (qint64 section = 0; section < sections; ++section)
        m_itemCounts.push_back(std::max<qint64>(0, m_dataSource->numberOfItemsInSection(this, section)));
}

void CollectionView::tile()
{
    // Resizing the document scrolls, and scrolling tiles: one pass at a time.
    if (m_tiling)
        return;
    m_tiling = true;
    ensurePrepared();

    QList<IndexPath> wanted;
    // Without a layout and a data source, every shown cell is queued.
    if (m_layout && m_dataSource)
        wanted = indexPathsForItemsInRect(documentVisibleRect());

    QHash<IndexPath, CollectionViewCell *> kept;
    kept.reserve(wanted.size());
    for (const IndexPath &path : std::as_const(wanted)) {
        if (CollectionViewCell *cell = m_visibleCells.take(path))
            kept.insert(path, cell);
    }
    // Cells no longer wanted are queued before new ones are asked for, so a dequeue can hand back
    // a cell that was just freed.
    for (CollectionViewCell *cell : std::as_const(m_visibleCells))
        enqueue(cell);
    m_visibleCells.clear();

    for (const IndexPath &path : std::as_const(wanted)) {
        CollectionViewCell *cell = kept.value(path, nullptr);
        if (!cell) {
            cell = m_dataSource->cellForItemAtIndexPath(this, path);
            // A null cell leaves a gap at that path.
            if (!cell)
                continue;
            if (cell->parentWidget() != m_document)
                cell->setParent(m_document);
        }
        m_visibleCells.insert(path, cell);
        // Geometry, selection and focus look are set on every pass, so kept cells also follow
        // changes in the layout.
        cell->setGeometry(toWidgetGeometry(m_layout->layoutAttributesForItemAtIndexPath(path).frame));
        cell->setSelected(m_selection.contains(path));
        cell->setDrawsFocus(hasFocus());
        cell->show();
    }
    m_tiling = false;
}

void CollectionView::enqueue(CollectionViewCell *cell)
{
    // A button of a cell that goes out of use must not take the keyboard with it.
    if (QWidget *focus = QApplication::focusWidget(); focus && cell->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    cell->hide();
    cell->setSelected(false);
    QList<CollectionViewCell *> &queue = m_reuseQueues[cell->reuseIdentifier()];
    // The check keeps a cell from entering its queue twice, which would let it be handed out
    // twice.
    if (!queue.contains(cell))
        queue.append(cell);
}

void CollectionView::selectByUser(IndexPath indexPath)
{
    // A user's pick replaces the whole selection.
    m_selection = {indexPath};
    applySelectionToCells();
    scrollToItem(indexPath);
    // The delegate may reload or replace everything: nothing is touched after this,
    // and the path is our own copy (the caller's may live in the cells just dropped).
    emit itemSelected(indexPath);
}

// Emits nothing, so the arrows never activate an item.
void CollectionView::selectByKeyboard(const IndexPath &indexPath)
{
    m_selection = {indexPath};
    scrollToItem(indexPath);
    applySelectionToCells();
    announceSelection();
}

void CollectionView::scrollToItem(const IndexPath &indexPath)
{
    // Uses the shown cell's geometry when there is one, and otherwise the layout's frame.
    if (const CollectionViewCell *cell = cellForItemAtIndexPath(indexPath))
        scrollRectToVisible(QRectF(cell->geometry()));
    else
        scrollRectToVisible(frameForItemAtIndexPath(indexPath));
}

std::optional<IndexPath> CollectionView::firstIndexPath(qint64 fromSection) const
{
    const qint64 sections = numberOfSections();
    for (qint64 section = std::max<qint64>(0, fromSection); section < sections; ++section)
        if (numberOfItemsInSection(section) > 0)
            return IndexPath {section, 0};
    // If nothing is found from fromSection onward, the search starts again from 0. For example,
    // counts [2, 0, 0] searched from section 1 give {0,0}.
    return fromSection > 0 ? firstIndexPath(0) : std::nullopt;
}

void CollectionView::applySelectionToCells()
{
    const bool focused = hasFocus();
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it) {
        it.value()->setSelected(m_selection.contains(it.key()));
        it.value()->setDrawsFocus(focused);
    }
}

void CollectionView::announceSelection()
{
    // A screen reader follows the keyboard to the item it stands on.
    if (!hasFocus() || m_selection.isEmpty() || !QAccessible::isActive())
        return;
    // A selected item that is out of sight is not announced.
    if (CollectionViewCell *cell = cellForItemAtIndexPath(m_selection.last())) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

#include "CollectionView.moc"
