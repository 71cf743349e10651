// Row breaking, alignment, sections, rectangle queries and arrow-key moves of the
// flow layout, prepared inside a real collection view of a chosen width.
#include "Platform/CollectionView.h"
#include "UI/Common/ZVFlowLayout.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;
// QTest uses this overload to print mismatched IndexPath values as "(section, item)"; qstrdup
// allocates with new[], which QTest releases after printing.
char *toString(const IndexPath &path)
{
    return qstrdup(QStringLiteral("(%1, %2)").arg(path.section).arg(path.item).toUtf8().constData());
}

// One section as the data source reports it: item sizes in item order, then header and footer
// heights, which default to 0.
struct SectionItems
{
    QList<QSizeF> items;
    double header = 0;
    double footer = 0;
};
using Sections = QList<SectionItems>;
using OptionalPath = std::optional<IndexPath>;
// Lets QFETCH and addColumn carry the whole section list and the optional navigation result.
Q_DECLARE_METATYPE(Sections)
Q_DECLARE_METATYPE(OptionalPath)

namespace {

QList<QSizeF> repeated(QSizeF size, int count)
{
    return QList<QSizeF>(count, size);
}

// Host of the layout: a collection view of a chosen size inside a shown window.
class Fixture final : public CollectionViewDataSource, public ZVFlowLayoutDelegate
{
public:
    // The window is larger than the view, so the view's own geometry sets the width the layout
    // sees; int() truncates, so 319.0 stays 319. The delegate is set before the layout is
    // attached, because the layout asks it for item sizes and header heights.
    Fixture(double width, Sections sections, double height = 399)
        : m_sections(std::move(sections))
    {
        m_window.resize(400, 500);
        m_view = new CollectionView(&m_window);
        m_view->setGeometry(0, 0, int(width), int(height));
        m_view->setDataSource(this);
        m_layout.setDelegate(this);
        m_view->setCollectionViewLayout(&m_layout);
        m_view->registerClass<CollectionViewCell>(u"Cell"_s);
        m_window.show();
    }
    // m_layout is destroyed first, before m_window deletes the view, so the layout is detached
    // here and the view is never left pointing at a destroyed layout.
    ~Fixture() override { m_view->setCollectionViewLayout(nullptr); }

    ZVFlowLayout &layout() { return m_layout; }
    CollectionView &view() { return *m_view; }
    // Asks the layout itself for the item's frame; valid only after prepareLayout().
    QRectF frame(qint64 section, qint64 item) const
    {
        return m_layout.layoutAttributesForItemAtIndexPath(IndexPath {section, item}).frame;
    }

    qint64 numberOfSectionsInCollectionView(CollectionView *) override { return m_sections.size(); }
    // QList::at checks ranges only in debug builds, so every answer relies on the layout asking
    // for sections and items that the data source reported.
    qint64 numberOfItemsInSection(CollectionView *, qint64 section) override
    {
        return m_sections.at(section).items.size();
    }
    CollectionViewCell *cellForItemAtIndexPath(CollectionView *cv, const IndexPath &path) override
    {
        return cv->dequeueReusableCellWithIdentifier(u"Cell"_s, path);
    }
    QSizeF sizeForItemAtIndexPath(CollectionView *, const IndexPath &path) override
    {
        return m_sections.at(path.section).items.at(path.item);
    }
    double heightForHeaderInSection(CollectionView *, qint64 section) override { return m_sections.at(section).header; }
    double heightForFooterInSection(CollectionView *, qint64 section) override { return m_sections.at(section).footer; }

private:
    Sections m_sections;
    QWidget m_window;
    CollectionView *m_view = nullptr;
    // Declared last, so it is destroyed first; see the destructor.
    ZVFlowLayout m_layout;
};

// What a child process started by assertions() does before it should have died.
int runChild(const QString &what)
{
    // One section of three 53×53 tiles; each branch then makes a call the layout must reject with
    // an assertion.
    Fixture fixture(320, {{repeated({53, 53}, 3)}});
    if (what == "noDelegate"_L1) {
        fixture.layout().setDelegate(nullptr);
        fixture.layout().prepareLayout();
    } else if (what == "noIndexPath"_L1) {
        fixture.layout().layoutAttributesForItemAtIndexPath(std::nullopt);
    } else if (what == "badDirection"_L1) {
        fixture.layout().indexPathForNextItemInDirection(4, {0, 0});
    }
    // Reaching this means no assertion fired; the process exits normally, and assertions() fails
    // because it expects a crash exit.
    return 0;
}

} // namespace

class tst_ZVFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void rowBreaks_data();
    void rowBreaks();
    void alignment_data();
    void alignment();
    void sections_data();
    void sections();
    void supplementaryFrames();
    void itemsInRect_data();
    void itemsInRect();
    void navigation_data();
    void navigation();
    void assertions_data();
    void assertions();
};

void tst_ZVFlowLayout::defaults()
{
    ZVFlowLayout layout;
    QCOMPARE(layout.minimumLineSpacing(), 10.0);
    QCOMPARE(layout.minimumInterItemSpacing(), 10.0);
    QCOMPARE(layout.alignment(), ZVFlowLayoutAlignmentTop);
    QVERIFY(layout.sections().isEmpty());
    QCOMPARE(ZVFlowLayoutHeaderKind, u"ZVFlowLayoutHeaderKind"_s);
    QCOMPARE(ZVFlowLayoutFooterKind, u"ZVFlowLayoutFooterKind"_s);

    // With no sections, the content width still follows the view width, and the prepared layout
    // has no sections and no items in any rectangle.
    Fixture empty(320, {});
    QCOMPARE(empty.view().contentSize().width(), 320.0);
    empty.layout().prepareLayout();
    QVERIFY(empty.layout().sections().isEmpty());
    QVERIFY(empty.layout().indexPathsForItemsInRect({-1000, -1000, 5000, 5000}).isEmpty());
}

void tst_ZVFlowLayout::rowBreaks_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("lineSpacing");
    QTest::addColumn<double>("interItemSpacing");
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<QList<QRectF>>("frames");
    QTest::addColumn<double>("height");

    // Five 53-wide tiles take 5·53 + 4·10 = 305 ≤ 320; a sixth would end at 305 + 10 + 53 = 368,
    // so item 5 starts a new row at y = 53 + 10 = 63, and the height is 63 + 53 = 116.
    QTest::newRow("five tiles a row") << 320.0 << 10.0 << 10.0 << repeated({53, 53}, 7)
                                      << QList<QRectF> {{0, 0, 53, 53},   {63, 0, 53, 53},  {126, 0, 53, 53},
                                                        {189, 0, 53, 53}, {252, 0, 53, 53}, {0, 63, 53, 53},
                                                        {63, 63, 53, 53}}
                                      << 116.0;
    QTest::newRow("activity rows") << 320.0 << 10.0 << 10.0 << repeated({320, 50}, 3)
                                   << QList<QRectF> {{0, 0, 320, 50}, {0, 60, 320, 50}, {0, 120, 320, 50}} << 170.0;
    // 150 + 10 + 160 = 320 fits exactly; at width 319 the second item moves to y = 20 + 10 = 30,
    // giving a height of 50.
    QTest::newRow("exact fit stays") << 320.0 << 10.0 << 10.0 << QList<QSizeF> {{150, 20}, {160, 20}}
                                     << QList<QRectF> {{0, 0, 150, 20}, {160, 0, 160, 20}} << 20.0;
    QTest::newRow("one over breaks") << 319.0 << 10.0 << 10.0 << QList<QSizeF> {{150, 20}, {160, 20}}
                                     << QList<QRectF> {{0, 0, 150, 20}, {0, 30, 160, 20}} << 50.0;
    // When the first item is wider than the view, the first row starts one line spacing down, at y
    // 10, and each too-wide item sits alone on its row: rows at 10, 40 and 70, height 70 + 20 =
    // 90.
    QTest::newRow("wide first items") << 100.0 << 10.0 << 10.0 << QList<QSizeF> {{150, 20}, {150, 20}, {50, 20}}
                                      << QList<QRectF> {{0, 10, 150, 20}, {0, 40, 150, 20}, {0, 70, 50, 20}} << 90.0;
    // An item that is too wide after the first item of a row gets its own row at y 30. The next
    // row starts at 30 + 30 + 10 = 70.
    QTest::newRow("wide item mid row") << 100.0 << 10.0 << 10.0 << QList<QSizeF> {{40, 20}, {150, 30}, {40, 20}}
                                       << QList<QRectF> {{0, 0, 40, 20}, {0, 30, 150, 30}, {0, 70, 40, 20}} << 90.0;
    // At width zero every item overflows, so this row gets the same leading spacing as the wide
    // first items row.
    QTest::newRow("width zero") << 0.0 << 10.0 << 10.0 << repeated({10, 10}, 2)
                                << QList<QRectF> {{0, 10, 10, 10}, {0, 30, 10, 10}} << 40.0;
    // An inter-item spacing of 0 lets two 50-wide items fill 100 exactly; a line spacing of 5 puts
    // the third item at y = 10 + 5 = 15.
    QTest::newRow("own spacings") << 100.0 << 5.0 << 0.0 << QList<QSizeF> {{50, 10}, {50, 10}, {50, 10}}
                                  << QList<QRectF> {{0, 0, 50, 10}, {50, 0, 50, 10}, {0, 15, 50, 10}} << 25.0;
    // The next row starts below the tallest item of the row: 35 + 10 = 45. The third item would
    // end at 140 > 100, so it wraps.
    QTest::newRow("tallest item sets the row")
        << 100.0 << 10.0 << 10.0 << QList<QSizeF> {{40, 20}, {40, 35}, {40, 5}}
        << QList<QRectF> {{0, 0, 40, 20}, {50, 0, 40, 35}, {0, 45, 40, 5}} << 50.0;
}

void tst_ZVFlowLayout::rowBreaks()
{
    QFETCH(double, width);
    QFETCH(double, lineSpacing);
    QFETCH(double, interItemSpacing);
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(QList<QRectF>, frames);
    QFETCH(double, height);

    Fixture fixture(width, {{sizes}});
    QCOMPARE(fixture.view().contentSize().width(), width);
    // Spacings are set before prepareLayout(), which computes the frames from them.
    fixture.layout().setMinimumLineSpacing(lineSpacing);
    fixture.layout().setMinimumInterItemSpacing(interItemSpacing);
    fixture.layout().prepareLayout();

    QCOMPARE(fixture.layout().sections().size(), 1);
    // sections() holds pointers, so the first entry is dereferenced.
    const ZVFlowLayoutSection &section = *fixture.layout().sections().first();
    QCOMPARE(section.numberOfItems(), sizes.size());
    QCOMPARE(section.height(), height);
    for (qsizetype j = 0; j < frames.size(); ++j)
        QCOMPARE(fixture.frame(0, j), frames.at(j));
}

// In each row a tall item (50) sits beside a short one (30); the short one moves down by 0, (50 −
// 30) / 2 = 10, or 20. Values other than top and bottom, 7 and −1 included, are expected to behave
// as center.
void tst_ZVFlowLayout::alignment_data()
{
    QTest::addColumn<qint64>("alignment");
    QTest::addColumn<double>("shift");

    QTest::newRow("top") << ZVFlowLayoutAlignmentTop << 0.0;
    QTest::newRow("center") << ZVFlowLayoutAlignmentCenter << 10.0;
    QTest::newRow("bottom") << ZVFlowLayoutAlignmentBottom << 20.0;
    QTest::newRow("other positive as center") << qint64(7) << 10.0;
    QTest::newRow("negative as center") << qint64(-1) << 10.0;
}

// Row two starts at 50 + 10 = 60. The section height is 60 + 50 = 110 for every alignment, because
// the tall item sets the row height.
void tst_ZVFlowLayout::alignment()
{
    QFETCH(qint64, alignment);
    QFETCH(double, shift);

    // Two rows of a tall and a short item; the second row is the section's last.
    Fixture fixture(100, {{{{40, 50}, {40, 30}, {40, 30}, {40, 50}}}});
    fixture.layout().setAlignment(alignment);
    fixture.layout().prepareLayout();

    QCOMPARE(fixture.frame(0, 0), (QRectF {0, 0, 40, 50}));
    QCOMPARE(fixture.frame(0, 1), (QRectF {50, shift, 40, 30}));
    QCOMPARE(fixture.frame(0, 2), (QRectF {0, 60 + shift, 40, 30}));
    QCOMPARE(fixture.frame(0, 3), (QRectF {50, 60, 40, 50}));
    QCOMPARE(fixture.layout().sections().first()->height(), 110.0);
}

void tst_ZVFlowLayout::sections_data()
{
    QTest::addColumn<Sections>("sections");
    QTest::addColumn<QList<double>>("offsets");
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<QRectF>("firstItemOfLastSection");

    // No line spacing between sections: the second section begins right at 170, the end of the
    // third 50-high row (120 + 50).
    QTest::newRow("stacked without spacing")
        << Sections {{repeated({320, 50}, 3)}, {repeated({53, 53}, 2)}} << QList<double> {0, 170}
        << QList<double> {170, 53} << QRectF {0, 170, 53, 53};
    // A section's offset is where its items begin, after its header. Here: 20, then 20 + 30 + 5
    // (footer) + 7 (next header) = 62, then the empty section adds 0 + 3 = 65. Heights count only
    // items.
    QTest::newRow("headers, footers and an empty section")
        << Sections {{{{100, 30}}, 20, 5}, {{}, 7, 3}, {{{100, 10}}, 0, 0}} << QList<double> {20, 62, 65}
        << QList<double> {30, 0, 10} << QRectF {0, 65, 100, 10};
    // The empty first section has offset 4 and height 0; its footer of 6 and the next header of 1
    // put section 1 at 4 + 6 + 1 = 11.
    QTest::newRow("empty first section") << Sections {{{}, 4, 6}, {{{20, 20}}, 1, 0}} << QList<double> {4, 11}
                                         << QList<double> {0, 20} << QRectF {0, 11, 20, 20};
}

void tst_ZVFlowLayout::sections()
{
    QFETCH(Sections, sections);
    QFETCH(QList<double>, offsets);
    QFETCH(QList<double>, heights);
    QFETCH(QRectF, firstItemOfLastSection);

    Fixture fixture(320, sections);
    fixture.layout().prepareLayout();
    const auto &prepared = fixture.layout().sections();
    QCOMPARE(prepared.size(), sections.size());
    for (qsizetype s = 0; s < prepared.size(); ++s) {
        QCOMPARE(prepared.at(s)->offset(), offsets.at(s));
        QCOMPARE(prepared.at(s)->height(), heights.at(s));
        QCOMPARE(prepared.at(s)->headerHeight(), sections.at(s).header);
        QCOMPARE(prepared.at(s)->footerHeight(), sections.at(s).footer);
        // The section rectangle spans the full view width from the offset over the item height
        // only, without header or footer.
        QCOMPARE(fixture.layout().rectForSectionAtIndex(s), (QRectF {0, offsets.at(s), 320, heights.at(s)}));
    }
    QCOMPARE(fixture.frame(prepared.size() - 1, 0), firstItemOfLastSection);
}

void tst_ZVFlowLayout::supplementaryFrames()
{
    Fixture fixture(320, {{{{100, 30}}, 20, 5}, {{}, 7, 3}});
    ZVFlowLayout &layout = fixture.layout();
    layout.prepareLayout();

    // The header sits just above the offset, from 20 − 20 = 0; the footer starts at offset +
    // height = 20 + 30 = 50.
    const auto header = layout.layoutAttributesForSupplementaryItemInSection(0, ZVFlowLayoutHeaderKind);
    QCOMPARE(header.frame, (QRectF {0, 0, 320, 20}));
    QCOMPARE(header.alpha, 1.0);
    QCOMPARE(layout.layoutAttributesForSupplementaryItemInSection(0, ZVFlowLayoutFooterKind).frame,
             (QRectF {0, 50, 320, 5}));
    // The empty section's footer starts at its offset.
    QCOMPARE(layout.layoutAttributesForSupplementaryItemInSection(1, ZVFlowLayoutHeaderKind).frame,
             (QRectF {0, 55, 320, 7}));
    QCOMPARE(layout.layoutAttributesForSupplementaryItemInSection(1, ZVFlowLayoutFooterKind).frame,
             (QRectF {0, 62, 320, 3}));
    // Kinds are compared as strings, not by identity.
    QCOMPARE(layout.layoutAttributesForSupplementaryItemInSection(0, u"ZVFlowLayout"_s + u"HeaderKind"_s).frame,
             (QRectF {0, 0, 320, 20}));
    // An unknown kind gets an empty frame but still alpha 1.
    const auto other = layout.layoutAttributesForSupplementaryItemInSection(0, u"Badge"_s);
    QCOMPARE(other.frame, QRectF {});
    QCOMPARE(other.alpha, 1.0);
    QCOMPARE(layout.layoutAttributesForItemAtIndexPath(IndexPath {0, 0}).alpha, 1.0);

    // The document reaches down to the last footer.
    QCOMPARE(fixture.view().widget()->height(), 399);
    // At full view height the document is 399 tall, the view's height; shrunk to 30, it is 65, the
    // end of the last footer.
    fixture.view().setGeometry(0, 0, 200, 30);
    QCOMPARE(fixture.view().widget()->height(), 65);
    // Widths are those of the host at the time of asking.
    QCOMPARE(layout.rectForSectionAtIndex(0).width(), 200.0);
    QCOMPARE(layout.layoutAttributesForSupplementaryItemInSection(0, ZVFlowLayoutFooterKind).frame.width(), 200.0);
}

// The tiles lie at x 0..53 and 63..116, y 0..53, and section 1 lies at y 53..103. Rectangles that
// only touch an edge do not count, and the result runs in section, then item, order.
void tst_ZVFlowLayout::itemsInRect_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QList<IndexPath>>("expected");

    // Section 0: one row of two 53-tiles; section 1: one 320-wide row at y 53.
    QTest::newRow("exactly one item") << QRectF {0, 0, 53, 53} << QList<IndexPath> {{0, 0}};
    QTest::newRow("touching right edge only") << QRectF {53, 0, 10, 53} << QList<IndexPath> {};
    QTest::newRow("touching bottom edge only") << QRectF {0, 103, 320, 10} << QList<IndexPath> {};
    // This touches tile 1 only at its corner (116, 53), but it lies inside section 1's row.
    QTest::newRow("touching corner only") << QRectF {116, 53, 5, 5} << QList<IndexPath> {{1, 0}};
    QTest::newRow("sliver of overlap") << QRectF {52.5, 52.5, 11, 1} << QList<IndexPath> {{0, 0}, {0, 1}, {1, 0}};
    QTest::newRow("zero width") << QRectF {10, 10, 0, 10} << QList<IndexPath> {};
    QTest::newRow("zero height") << QRectF {10, 10, 10, 0} << QList<IndexPath> {};
    QTest::newRow("screenful in order") << QRectF {0, 0, 320, 399} << QList<IndexPath> {{0, 0}, {0, 1}, {1, 0}};
    QTest::newRow("outside") << QRectF {0, 200, 320, 399} << QList<IndexPath> {};
}

void tst_ZVFlowLayout::itemsInRect()
{
    QFETCH(QRectF, rect);
    QFETCH(QList<IndexPath>, expected);

    Fixture fixture(320, {{repeated({53, 53}, 2)}, {{{320, 50}}}});
    fixture.layout().prepareLayout();
    QCOMPARE(fixture.frame(1, 0), (QRectF {0, 53, 320, 50}));
    QCOMPARE(fixture.layout().indexPathsForItemsInRect(rect), expected);
}

// Directions 0 to 3 are left, right, up and down, as the row names show. Up and down pick the item
// in the adjacent row that spans the same x; for example, item 6 of the tiles (x 63, second row)
// goes up to item 1 (x 63).
void tst_ZVFlowLayout::navigation_data()
{
    QTest::addColumn<bool>("emptyMiddleSection");
    QTest::addColumn<int>("direction");
    QTest::addColumn<IndexPath>("from");
    QTest::addColumn<OptionalPath>("expected");

    // Three activity rows (y 0, 60, 120) and seven tiles (rows at y 170 and 233).
    const OptionalPath none;
    QTest::newRow("left within section") << false << 0 << IndexPath {0, 1} << OptionalPath {{0, 0}};
    QTest::newRow("left from the very first") << false << 0 << IndexPath {0, 0} << none;
    QTest::newRow("left into previous section") << false << 0 << IndexPath {1, 0} << OptionalPath {{0, 2}};
    QTest::newRow("right into next section") << false << 1 << IndexPath {0, 2} << OptionalPath {{1, 0}};
    QTest::newRow("right from the very last") << false << 1 << IndexPath {1, 6} << none;
    QTest::newRow("up from first row") << false << 2 << IndexPath {0, 0} << none;
    QTest::newRow("up between rows") << false << 2 << IndexPath {0, 2} << OptionalPath {{0, 1}};
    QTest::newRow("up into previous section") << false << 2 << IndexPath {1, 3} << OptionalPath {{0, 2}};
    QTest::newRow("up within tiles") << false << 2 << IndexPath {1, 6} << OptionalPath {{1, 1}};
    QTest::newRow("down within tiles") << false << 3 << IndexPath {1, 1} << OptionalPath {{1, 6}};
    // Item 4 sits at x 252, and the second tile row holds only x 0 and 63, so nothing lies below
    // it.
    QTest::newRow("down with nothing below") << false << 3 << IndexPath {1, 4} << none;
    QTest::newRow("down into next section") << false << 3 << IndexPath {0, 2} << OptionalPath {{1, 0}};
    // Left and right stop at an empty section and return nothing, while down skips over it.
    QTest::newRow("right stops at an empty section") << true << 1 << IndexPath {0, 2} << none;
    QTest::newRow("left stops at an empty section") << true << 0 << IndexPath {2, 0} << none;
    QTest::newRow("down across an empty section") << true << 3 << IndexPath {0, 2} << OptionalPath {{2, 0}};
}

void tst_ZVFlowLayout::navigation()
{
    QFETCH(bool, emptyMiddleSection);
    QFETCH(int, direction);
    QFETCH(IndexPath, from);
    QFETCH(OptionalPath, expected);

    Sections sections {{repeated({320, 50}, 3)}, {repeated({53, 53}, 7)}};
    // The tiles then become section 2, which is why the empty-section rows start from {2, 0}.
    if (emptyMiddleSection)
        sections.insert(1, SectionItems {});
    Fixture fixture(320, sections);
    fixture.layout().prepareLayout();
    const OptionalPath next = fixture.layout().indexPathForNextItemInDirection(direction, from);
    QCOMPARE(next.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(*next, *expected);
}

void tst_ZVFlowLayout::assertions_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");

    QTest::newRow("prepare without delegate")
        << u"noDelegate"_s << u"Invalid parameter not satisfying: self.delegate"_s;
    QTest::newRow("item without index path") << u"noIndexPath"_s << u"Invalid parameter not satisfying: indexPath"_s;
    QTest::newRow("direction outside 0 to 3")
        << u"badDirection"_s << u"Invalid parameter not satisfying: direction >= 0 && direction <= 3"_s;
}

// Runs this same binary in child mode on the offscreen platform, so the child needs no display. A
// failed assertion must abort it (a crash exit), and its message must appear on stderr, which is
// printed if the check fails.
void tst_ZVFlowLayout::assertions()
{
    QFETCH(QString, what);
    QFETCH(QString, message);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, what});
    QVERIFY(child.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

// A custom main handles the child mode; QApplication comes first in both modes because Fixture
// builds widgets. Only exactly "--child <what>" selects that mode.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]));
    tst_ZVFlowLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zvflowlayout.moc"
