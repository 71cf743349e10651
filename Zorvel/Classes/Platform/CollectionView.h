// A vertically scrolling view of sectioned items: a pluggable layout gives the
// frames, and only the cells that meet the visible area exist on screen.
#pragma once

#include "Platform/CollectionViewCell.h"
#include "Platform/CollectionViewLayout.h"
#include "Platform/IndexPath.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QSizeF>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

class CollectionView;
class QAccessibleInterface;

class CollectionViewDataSource
{
public:
    virtual ~CollectionViewDataSource() = default;
    virtual qint64 numberOfSectionsInCollectionView(CollectionView *collectionView) = 0;
    virtual qint64 numberOfItemsInSection(CollectionView *collectionView, qint64 section) = 0;
    // Usually dequeueReusableCellWithIdentifier() and then the cell's contents.
    virtual CollectionViewCell *cellForItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) = 0;
};

class CollectionViewDelegate
{
public:
    virtual ~CollectionViewDelegate() = default;
    // Every click on an item, also on the one already selected, and Return or Space
    // on the selected item. Arrow keys only move the selection and report nothing.
    virtual void didSelectItemAtIndexPath(CollectionView *collectionView, const IndexPath &indexPath) = 0;
};

// Data source, delegate and layout are not owned: they must outlive the view or be
// replaced first (a destroyed layout is noticed and treated as none). Cells belong
// to the view. Sizes and counts are read at reloadData() and kept until the next one.
// Every selection is emitted as itemSelected(); the delegate hears it first.
class CollectionView : public QScrollArea
{
    Q_OBJECT
public:
    using CellFactory = std::function<CollectionViewCell *(QWidget *parent)>;

    explicit CollectionView(QWidget *parent = nullptr);
    ~CollectionView() override;

    // The counts of a new data source are read at once, and again at every reloadData().
    void setDataSource(CollectionViewDataSource *dataSource);
    CollectionViewDataSource *dataSource() const { return m_dataSource; }
    void setDelegate(CollectionViewDelegate *delegate) { m_delegate = delegate; }
    CollectionViewDelegate *delegate() const { return m_delegate; }

    // A cell class is built as Cell(const QRectF &frame, QWidget *parent) with the zero
    // rect when it has such a constructor, else as Cell(QWidget *parent); the view then
    // gives it its item's frame.
    template<class Cell> void registerClass(const QString &reuseIdentifier)
    {
        static_assert(std::is_base_of_v<CollectionViewCell, Cell>);
        registerCellFactory(reuseIdentifier, [](QWidget *parent) -> CollectionViewCell * {
            if constexpr (std::is_constructible_v<Cell, const QRectF &, QWidget *>)
                return new Cell(QRectF {}, parent);
            else
                return new Cell(parent);
        });
    }
    void registerCellFactory(const QString &reuseIdentifier, CellFactory factory);
    // A free cell of that identifier (after its prepareForReuse()), or a new one.
    // An identifier that was never registered stops the program.
    CollectionViewCell *dequeueReusableCellWithIdentifier(const QString &reuseIdentifier, const IndexPath &indexPath);

    void setCollectionViewLayout(CollectionViewLayout *layout);
    CollectionViewLayout *collectionViewLayout() const { return m_layout; }

    // Reads the counts anew, prepares the layout, asks for every visible cell again;
    // clears the selection.
    void reloadData();

    QList<IndexPath> selectionIndexPaths() const { return m_selection; }
    // Selects one item (or none) without a report, as a click would show it.
    void setSelectionIndexPaths(const QList<IndexPath> &indexPaths);
    // Reports the selected item as a click would (Return and Space); nothing without one.
    void activateSelection();

    // The size of the visible area, which the layout takes as its content area.
    QSizeF contentSize() const;
    // The visible part of the document, in document coordinates (top-left origin).
    QRectF documentVisibleRect() const;
    // Scrolls vertically so that the rectangle (document coordinates) is in sight.
    void scrollRectToVisible(const QRectF &rect);

    qint64 numberOfSections() const;
    qint64 numberOfItemsInSection(qint64 section) const;
    // The zero rect when the index path is absent or names no section.
    QRectF frameForItemAtIndexPath(const std::optional<IndexPath> &indexPath) const;
    // Empty for the zero rect.
    QList<IndexPath> indexPathsForItemsInRect(const QRectF &rect) const;
    std::optional<IndexPath> indexPathBefore(const IndexPath &indexPath) const;
    std::optional<IndexPath> indexPathAfter(const IndexPath &indexPath) const;

    // The cell shown for an item, or none when it is out of sight.
    CollectionViewCell *cellForItemAtIndexPath(const IndexPath &indexPath) const;
    // The item a shown cell stands for; none for a cell out of sight.
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell *cell) const;
    QList<CollectionViewCell *> visibleCells() const;
    // Cells in existence: shown plus kept for reuse.
    int cellWidgetCount() const;

    // The layout asks for this when what it prepared no longer holds: it is prepared
    // again before the next query, and the cells are placed anew.
    void layoutInvalidated();

    // For QAccessible::installFactory: the view as a list of its visible cells, each
    // cell as one item named by CollectionViewCell::accessibleText().
    static QAccessibleInterface *accessibleFactory(const QString &className, QObject *object);

signals:
    // A click on an item (also on the one already selected), or Return or Space on
    // the selected one; the arrows only move the selection. Emitted after the
    // delegate's didSelectItemAtIndexPath(), which may reload or replace everything.
    void itemSelected(const IndexPath &indexPath);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The one place that makes the prepared state current: the counts read from the
    // data source, the layout prepared for the visible size, the document sized to it.
    void ensurePrepared() const;
    void readCounts();
    void tile();
    void enqueue(CollectionViewCell *cell);
    void selectByUser(IndexPath indexPath);
    void selectByKeyboard(const IndexPath &indexPath);
    void scrollToItem(const IndexPath &indexPath);
    std::optional<IndexPath> firstIndexPath(qint64 fromSection = 0) const;
    void applySelectionToCells();
    void announceSelection();
    QList<QWidget *> tabStopsOfSelectedCell() const;
    void focusOutside(bool next);

    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    QPointer<CollectionViewLayout> m_layout;
    QWidget *m_document = nullptr;

    QHash<QString, CellFactory> m_factories;
    QHash<QString, QList<CollectionViewCell *>> m_reuseQueues;
    QHash<IndexPath, CollectionViewCell *> m_visibleCells;
    QList<IndexPath> m_selection;
    // Counts reloads, so that the second press of a double click can tell
    // whether its first press changed what the grid shows.
    quint64 m_reloads = 0;
    std::optional<quint64> m_reloadsAtPress;

    std::vector<qint64> m_itemCounts;
    // The layout is prepared on the first query after an invalidation, which may be a
    // const one: the visible size it was last prepared for, and whether that holds.
    mutable QSizeF m_preparedSize;
    mutable bool m_needsPreparation = true;
    // Placing cells can move the keyboard (a button of a cell that goes out of use),
    // which scrolls, and scrolling places cells: one pass at a time.
    bool m_tiling = false;
};
