// The collection view over a flow layout: cells only where they can be seen and
// reused while scrolling, selection reports on clicks and on Return or Space,
// arrow keys that only move, Tab, and the view as a screen reader reads it.
#include "Platform/CollectionView.h"
#include "UI/Common/ZVFlowLayout.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

char *toString(const IndexPath &path)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(path.section).arg(path.item).toUtf8().constData());
}

namespace {

// A cell that knows how often it was made and reused, and carries a label like real cells.
class CountingCell final : public CollectionViewCell
{
public:
    // Rows (made through registerClass) carry two buttons, as activity rows do.
    CountingCell(const QRectF &frame, QWidget *parent, bool withButtons = true)
        : CollectionViewCell(parent)
    {
        resize(int(frame.width()), int(frame.height()));
        label = new QLabel(contentView());
        label->setGeometry(0, 0, 40, 20);
        if (withButtons) {
            for (const QString &name : {u"Pause"_s, u"Stop"_s}) {
                auto *button = new QPushButton(name, contentView());
                button->setFocusPolicy(Qt::NoFocus);
                button->setGeometry(name == u"Pause" ? 210 : 260, 2, 46, 46);
                buttons.append(button);
            }
        }
        ++made;
    }
    void prepareForReuse() override { ++reused; }

    QLabel *label = nullptr;
    QList<QPushButton *> buttons;
    IndexPath shown;
    static inline int made = 0;
    static inline int reused = 0;
};

// Activity rows (320 x 50) in section 0 and tiles (53 x 53) in section 1, as the
// activities screen sizes them, in a view of its size.
class Fixture final : public CollectionViewDataSource, public CollectionViewDelegate, public ZVFlowLayoutDelegate
{
public:
    Fixture(qint64 rows, qint64 tiles)
        : counts {rows, tiles}
    {
        CountingCell::made = CountingCell::reused = 0;
        window.resize(320, 399);
        view = new CollectionView(&window);
        view->setGeometry(0, 40, 320, 359);
        view->setDataSource(this);
        view->setDelegate(this);
        QObject::connect(view, &CollectionView::itemSelected, view,
                         [this](const IndexPath &path) { signalled.append(path); });
        view->registerClass<CountingCell>(u"RowCellId"_s);
        view->registerCellFactory(u"TileCellId"_s, [](QWidget *parent) { return new CountingCell({}, parent, false); });
        layout.setDelegate(this);
        view->setCollectionViewLayout(&layout);
        view->reloadData();
        window.show();
    }
    ~Fixture() override { view->setCollectionViewLayout(nullptr); }

    qint64 numberOfSectionsInCollectionView(CollectionView *) override { return counts.size(); }
    qint64 numberOfItemsInSection(CollectionView *, qint64 section) override { return counts.at(section); }
    CollectionViewCell *cellForItemAtIndexPath(CollectionView *cv, const IndexPath &path) override
    {
        auto *cell = static_cast<CountingCell *>(
            cv->dequeueReusableCellWithIdentifier(path.section == 0 ? u"RowCellId"_s : u"TileCellId"_s, path));
        cell->shown = path;
        cell->setAccessibleName(QStringLiteral("%1.%2").arg(path.section).arg(path.item));
        ++asked;
        return cell;
    }
    void didSelectItemAtIndexPath(CollectionView *, const IndexPath &path) override
    {
        delegateHeardFirst = delegateHeardFirst && signalled.size() == reports.size();
        reports.append(path);
        if (onSelect)
            onSelect(path);
    }
    QSizeF sizeForItemAtIndexPath(CollectionView *, const IndexPath &path) override
    {
        if (itemSize)
            return *itemSize;
        return path.section == 0 ? QSizeF {320, 50} : QSizeF {53, 53};
    }
    double heightForHeaderInSection(CollectionView *, qint64) override { return headerHeight; }

    // Every placed cell shows its own item at its frame, and exactly the items in sight are placed.
    void verifyTiling() const
    {
        QList<IndexPath> placed;
        for (CollectionViewCell *cell : view->visibleCells()) {
            const IndexPath path = static_cast<CountingCell *>(cell)->shown;
            placed.append(path);
            QVERIFY(cell->isVisible());
            QCOMPARE(view->cellForItemAtIndexPath(path), cell);
            QCOMPARE(QRectF(cell->geometry()), view->frameForItemAtIndexPath(path));
            QCOMPARE(cell->isSelected(), view->selectionIndexPaths().contains(path));
        }
        QCOMPARE(placed, layout.indexPathsForItemsInRect(view->documentVisibleRect()));
    }
    void click(const IndexPath &path, bool onLabel = false)
    {
        auto *cell = static_cast<CountingCell *>(view->cellForItemAtIndexPath(path));
        QVERIFY(cell);
        if (onLabel)
            QTest::mouseClick(cell->label, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() - 3, cell->height() / 2));
    }

    QList<qint64> counts;
    QWidget window;
    CollectionView *view = nullptr;
    ZVFlowLayout layout;
    QList<IndexPath> reports;
    // What itemSelected() carried, and whether the delegate heard of each one before it.
    QList<IndexPath> signalled;
    bool delegateHeardFirst = true;
    std::function<void(const IndexPath &)> onSelect;
    int asked = 0;
    std::optional<QSizeF> itemSize;
    double headerHeight = 0;
};

} // namespace

class tst_CollectionView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QAccessible::installFactory(CollectionView::accessibleFactory); }
    void reuseWhileScrolling();
    void reloadAndResize();
    void clicks();
    void doubleClickAfterTheGridChanged_data();
    void doubleClickAfterTheGridChanged();
    void keyboard_data();
    void keyboard();
    void keyboardScrollsIntoView();
    void keysThatAct_data();
    void keysThatAct();
    void keyboardFocus();
    void tabReadsThroughTheSelectedItem();
    void accessibility();
    void sizesBeyondWidgetLimits_data();
    void sizesBeyondWidgetLimits();
};

// A delegate may answer any double: the view must clamp it to what widgets can take.
void tst_CollectionView::sizesBeyondWidgetLimits_data()
{
    QTest::addColumn<double>("header");
    QTest::addColumn<double>("itemHeight");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("huge header") << 1e308 << 50.0;
    QTest::newRow("infinite header") << inf << 50.0;
    QTest::newRow("negative infinite header") << -inf << 50.0;
    QTest::newRow("NaN header") << nan << 50.0;
    QTest::newRow("huge item") << 0.0 << 1e300;
    QTest::newRow("NaN item") << 0.0 << nan;
}

void tst_CollectionView::sizesBeyondWidgetLimits()
{
    QFETCH(double, header);
    QFETCH(double, itemHeight);
    Fixture fixture(3, 3);
    fixture.headerHeight = header;
    fixture.itemSize = QSizeF {53, itemHeight};
    fixture.view->reloadData();
    fixture.view->setSelectionIndexPaths({IndexPath {0, 0}});
    fixture.view->setFocus();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left})
        QTest::keyClick(fixture.view, key);
    QVERIFY(fixture.view->widget()->height() <= QWIDGETSIZE_MAX);
    QVERIFY(fixture.view->widget()->height() >= 0);
}

void tst_CollectionView::reuseWhileScrolling()
{
    Fixture fixture(1000, 30);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    CollectionView &view = *fixture.view;

    // The scroll bar floats over the rows instead of narrowing them.
    QCOMPARE(view.contentSize(), (QSizeF {320, 359}));
    QCOMPARE(view.documentVisibleRect(), (QRectF {0, 0, 320, 359}));
    // 1000 rows 60 apart, then six rows of tiles 63 apart.
    QCOMPARE(view.widget()->height(), 999 * 60 + 50 + 5 * 63 + 53);
    QCOMPARE(view.visibleCells().size(), 6);
    fixture.verifyTiling();

    QScrollBar *bar = view.verticalScrollBar();
    QCOMPARE(bar->maximum(), view.widget()->height() - 359);
    int most = 0;
    for (int y = 0; y <= bar->maximum(); y += 97) {
        bar->setValue(y);
        most = std::max(most, view.cellWidgetCount());
    }
    bar->setValue(bar->maximum());
    QCOMPARE(view.documentVisibleRect().bottom(), double(view.widget()->height()));
    fixture.verifyTiling();
    QVERIFY(view.visibleCells().size() > 20); // the tiles at the bottom
    // One screenful of rows or of tiles, plus what was in sight at the border between them.
    QVERIFY2(view.cellWidgetCount() <= 40, qPrintable(QString::number(view.cellWidgetCount())));
    QVERIFY2(most <= 40, qPrintable(QString::number(most)));
    QVERIFY(CountingCell::reused > 900);

    bar->setValue(6000);
    fixture.verifyTiling();
}

void tst_CollectionView::reloadAndResize()
{
    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.click({1, 2});
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{1, 2}}));
    fixture.verifyTiling();

    // A reload reads the counts anew, asks for every cell in sight and forgets the selection.
    fixture.counts = {1, 12};
    const int askedBefore = fixture.asked;
    view.reloadData();
    QCOMPARE(view.numberOfItemsInSection(1), 12);
    QCOMPARE(fixture.asked - askedBefore, 13);
    QVERIFY(view.selectionIndexPaths().isEmpty());
    fixture.verifyTiling();
    QCOMPARE(view.cellWidgetCount(), 15); // two spare rows wait for reuse

    // Counts are kept until the next reload, even if the data source changed meanwhile.
    fixture.counts = {0, 0};
    QCOMPARE(view.numberOfItemsInSection(1), 12);

    // A narrower view flows the tiles again: three in a row.
    fixture.counts = {1, 12};
    view.setGeometry(0, 40, 200, 359);
    QCOMPARE(view.frameForItemAtIndexPath(IndexPath {1, 3}), (QRectF {0, 60 + 63, 53, 53}));
    fixture.verifyTiling();

    // An invalidation prepares again with the layout's new settings.
    fixture.layout.setMinimumLineSpacing(0);
    fixture.layout.invalidateLayout();
    QCOMPARE(view.frameForItemAtIndexPath(IndexPath {1, 3}), (QRectF {0, 50 + 53, 53, 53}));
    fixture.verifyTiling();

    QCOMPARE(view.frameForItemAtIndexPath(std::nullopt), QRectF {});
    QCOMPARE(view.frameForItemAtIndexPath(IndexPath {2, 0}), QRectF {});
    QVERIFY(view.indexPathsForItemsInRect(QRectF {}).isEmpty());
}

void tst_CollectionView::clicks()
{
    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    fixture.click({0, 1});
    fixture.click({0, 1}); // already selected: reported again
    fixture.click({1, 4}, /*onLabel=*/true); // a press on a child of the cell selects too
    QCOMPARE(fixture.reports, (QList<IndexPath> {{0, 1}, {0, 1}, {1, 4}}));
    QCOMPARE(fixture.signalled, fixture.reports);
    QVERIFY(fixture.delegateHeardFirst);
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{1, 4}}));
    QVERIFY(!view.cellForItemAtIndexPath({0, 1})->isSelected());
    QVERIFY(view.cellForItemAtIndexPath({1, 4})->isSelected());

    // Two quick clicks are two clicks: widgets get the second press as a double-click,
    // on the cell or on a child of it.
    fixture.reports.clear();
    for (const auto &[path, onLabel] : {std::pair {IndexPath {0, 2}, false}, std::pair {IndexPath {1, 4}, true}}) {
        auto *cell = static_cast<CountingCell *>(view.cellForItemAtIndexPath(path));
        QWidget *target = onLabel ? static_cast<QWidget *>(cell->label) : cell;
        const QPoint point = onLabel ? QPoint(5, 5) : QPoint(cell->width() - 3, cell->height() / 2);
        QTest::mouseClick(target, Qt::LeftButton, {}, point);
        QTest::mouseDClick(target, Qt::LeftButton, {}, point);
        QTest::mouseRelease(target, Qt::LeftButton, {}, point);
    }
    QCOMPARE(fixture.reports, (QList<IndexPath> {{0, 2}, {0, 2}, {1, 4}, {1, 4}}));
    fixture.reports = {{0, 1}, {0, 1}, {1, 4}};

    // Space between the items selects nothing.
    QTest::mouseClick(view.widget(), Qt::LeftButton, {}, QPoint(58, 200));
    QCOMPARE(fixture.reports.size(), 3);

    // A delegate that reloads with fewer items from inside the report (as entering a group does).
    fixture.onSelect = [&](const IndexPath &) {
        fixture.counts = {0, 2};
        view.reloadData();
    };
    fixture.click({1, 6});
    QCOMPARE(fixture.reports.size(), 4);
    QVERIFY(view.selectionIndexPaths().isEmpty());
    fixture.verifyTiling();
    QCOMPARE(view.visibleCells().size(), 2);
    QCOMPARE(fixture.signalled.size(), 8);
    QCOMPARE(fixture.signalled.last(), (IndexPath {1, 6}));

    // Without a delegate a click is still signalled.
    fixture.onSelect = nullptr;
    view.setDelegate(nullptr);
    fixture.click({1, 1});
    QCOMPARE(fixture.reports.size(), 4);
    QCOMPARE(fixture.signalled.last(), (IndexPath {1, 1}));
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{1, 1}}));
    view.setDelegate(&fixture);

    view.hide();
    QVERIFY(!view.isVisible());
    view.show();
    fixture.verifyTiling();
}

// The second press of a double click lands where the first one's item was;
// when that press changed the grid (a group opened, "Go back"), another item
// lies there now, one nobody aimed at.
void tst_CollectionView::doubleClickAfterTheGridChanged_data()
{
    QTest::addColumn<bool>("firstPressReloads");
    QTest::addColumn<int>("reports");
    QTest::newRow("the first press changed the grid") << true << 1;
    QTest::newRow("the grid stayed") << false << 2;
}

void tst_CollectionView::doubleClickAfterTheGridChanged()
{
    QFETCH(bool, firstPressReloads);
    QFETCH(int, reports);
    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    if (firstPressReloads)
        fixture.onSelect = [&](const IndexPath &) {
            view.reloadData();
        };

    CollectionViewCell *cell = view.cellForItemAtIndexPath({1, 4});
    const QPoint point = cell->mapTo(view.widget(), QPoint(cell->width() / 2, cell->height() / 2));
    QTest::mouseClick(view.widget(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(view.widget(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(view.widget(), Qt::LeftButton, {}, point);
    QCOMPARE(fixture.reports.size(), reports);
    // A click after that acts as ever.
    QTest::mouseClick(view.widget(), Qt::LeftButton, {}, point);
    QCOMPARE(fixture.reports.size(), reports + 1);
}

void tst_CollectionView::keyboard_data()
{
    QTest::addColumn<IndexPath>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<IndexPath>("expected");

    // Three activity rows (y 0, 60, 120), then seven tiles in rows at y 170 and 233.
    QTest::newRow("down a row") << IndexPath {0, 0} << int(Qt::Key_Down) << IndexPath {0, 1};
    QTest::newRow("down into the tiles") << IndexPath {0, 2} << int(Qt::Key_Down) << IndexPath {1, 0};
    QTest::newRow("up into the rows") << IndexPath {1, 3} << int(Qt::Key_Up) << IndexPath {0, 2};
    QTest::newRow("down within tiles") << IndexPath {1, 1} << int(Qt::Key_Down) << IndexPath {1, 6};
    QTest::newRow("right") << IndexPath {1, 1} << int(Qt::Key_Right) << IndexPath {1, 2};
    QTest::newRow("left across sections") << IndexPath {1, 0} << int(Qt::Key_Left) << IndexPath {0, 2};
    QTest::newRow("up from the first row stays") << IndexPath {0, 0} << int(Qt::Key_Up) << IndexPath {0, 0};
    QTest::newRow("down with nothing below stays") << IndexPath {1, 4} << int(Qt::Key_Down) << IndexPath {1, 4};
}

void tst_CollectionView::keyboard()
{
    QFETCH(IndexPath, start);
    QFETCH(int, key);
    QFETCH(IndexPath, expected);

    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.click(start);
    QCOMPARE(fixture.reports.size(), 1);
    QTest::keyClick(&view, Qt::Key(key));

    QCOMPARE(view.selectionIndexPaths(), QList<IndexPath> {expected});
    // A move is not a click: nothing is reported, so nothing can start.
    QCOMPARE(fixture.reports, (QList<IndexPath> {start}));
    fixture.verifyTiling();
}

void tst_CollectionView::keyboardScrollsIntoView()
{
    Fixture fixture(40, 0);
    CollectionView &view = *fixture.view;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));

    // Without a selection the first arrow stands on the first item.
    view.setSelectionIndexPaths({});
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{0, 0}}));
    QVERIFY(fixture.reports.isEmpty());

    fixture.click({0, 4});
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{0, 14}}));
    QCOMPARE(fixture.reports.size(), 1);
    QVERIFY(view.cellForItemAtIndexPath({0, 14}));
    QVERIFY(view.cellForItemAtIndexPath({0, 14})->isSelected());
    QVERIFY(view.documentVisibleRect().bottom() >= view.frameForItemAtIndexPath(IndexPath {0, 14}).bottom());
    fixture.verifyTiling();
}

void tst_CollectionView::keysThatAct_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("reported");
    QTest::newRow("Return") << int(Qt::Key_Return) << false << true << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << false << true << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << false << true << true;
    QTest::newRow("a held Return") << int(Qt::Key_Return) << true << true << false;
    QTest::newRow("Return without a selection") << int(Qt::Key_Return) << false << false << false;
    QTest::newRow("Escape goes on to the window") << int(Qt::Key_Escape) << false << true << false;
}

void tst_CollectionView::keysThatAct()
{
    QFETCH(int, key);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, selected);
    QFETCH(bool, reported);
    Fixture fixture(3, 7);
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.view->setSelectionIndexPaths(selected ? QList<IndexPath> {{1, 2}} : QList<IndexPath> {});

    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(fixture.view, &press);
    const QList<IndexPath> expected = reported ? QList<IndexPath> {{1, 2}} : QList<IndexPath> {};
    QCOMPARE(fixture.reports, expected);
    QCOMPARE(fixture.signalled, expected);
    QCOMPARE(press.isAccepted(), key != Qt::Key_Escape);
}

void tst_CollectionView::keyboardFocus()
{
    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    QApplication::setActiveWindow(&fixture.window);
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));

    // The keyboard arrives on the first item, which is drawn as the focus, and nothing is reported.
    view.setFocus(Qt::TabFocusReason);
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{0, 0}}));
    QVERIFY(view.cellForItemAtIndexPath({0, 0})->isSelected());
    QVERIFY(fixture.reports.isEmpty());

    // Acting on an item that reloads the view (a group opening) leaves the keyboard
    // on the first item of the same section.
    fixture.onSelect = [&](const IndexPath &) {
        fixture.counts = {3, 2};
        view.reloadData();
    };
    view.setSelectionIndexPaths({{1, 5}});
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(fixture.reports, (QList<IndexPath> {{1, 5}}));
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{1, 0}}));
    fixture.verifyTiling();

    // A click picks its own item, however the focus arrives.
    fixture.onSelect = nullptr;
    view.clearFocus();
    view.reloadData();
    fixture.click({1, 1});
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{1, 1}}));
}

void tst_CollectionView::tabReadsThroughTheSelectedItem()
{
    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    auto *before = new QPushButton(u"Before"_s, &fixture.window);
    auto *after = new QPushButton(u"After"_s, &fixture.window);
    QWidget::setTabOrder(before, &view);
    QWidget::setTabOrder(&view, after);
    before->show();
    after->show();
    QApplication::setActiveWindow(&fixture.window);
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    const auto tab = [](bool forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        return QApplication::focusWidget();
    };

    view.setSelectionIndexPaths({{0, 1}});
    view.setFocus(Qt::TabFocusReason);
    const QList<QPushButton *> buttons = static_cast<CountingCell *>(view.cellForItemAtIndexPath({0, 1}))->buttons;
    QCOMPARE(tab(true), buttons.at(0));
    QCOMPARE(tab(true), buttons.at(1));
    QCOMPARE(tab(true), after);
    QCOMPARE(tab(false), &view);
    QCOMPARE(tab(false), before);
    QCOMPARE(tab(true), &view);
    QCOMPARE(tab(true), buttons.at(0));
    QCOMPARE(tab(false), &view);

    // A tile has no buttons: Tab goes straight on.
    view.setSelectionIndexPaths({{1, 0}});
    QCOMPARE(tab(true), after);
}

void tst_CollectionView::accessibility()
{
    Fixture fixture(3, 7);
    CollectionView &view = *fixture.view;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    view.setSelectionIndexPaths({{1, 3}});

    // A list of the items in sight, in reading order, each named by its cell.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    const QList<CollectionViewCell *> cells = view.visibleCells();
    QCOMPARE(list->childCount(), cells.size());
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *item = list->child(i);
        const auto path = static_cast<CountingCell *>(cells.at(i))->shown;
        QCOMPARE(item->object(), cells.at(i));
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("%1.%2").arg(path.section).arg(path.item));
        QCOMPARE(item->parent()->object(), &view);
        QCOMPARE(list->indexOfChild(item), i);
        QCOMPARE(item->state().selected, path == (IndexPath {1, 3}));
        // A row's buttons are its children; a tile has none.
        QCOMPARE(item->childCount(), path.section == 0 ? 2 : 0);
        if (path.section == 0)
            QCOMPARE(item->child(1)->text(QAccessible::Name), u"Stop"_s);
    }

    // "Press" acts as a click.
    QAccessibleInterface *tile = QAccessible::queryAccessibleInterface(view.cellForItemAtIndexPath({1, 5}));
    tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(fixture.reports, (QList<IndexPath> {{1, 5}}));
    QCOMPARE(view.selectionIndexPaths(), (QList<IndexPath> {{1, 5}}));
}

QTEST_MAIN(tst_CollectionView)
#include "tst_collectionview.moc"
