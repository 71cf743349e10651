// The panel's placement, arrow and opening pace as pure functions: the worked
// numbers of a 1440-point wide screen, trays on every edge, several monitors,
// reserved bars and click points, and the conversion to Qt geometry.
#include "Platform/PanelGeometry.h"

#include <QTest>

using namespace PanelGeometry;

Q_DECLARE_METATYPE(std::optional<QRectF>)
Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(Placement)

namespace PanelGeometry {
char *toString(const Placement &p)
{
    static const char *const edges[] = {"top", "bottom", "left", "right"};
    return qstrdup(QStringLiteral("%1 status %2 frame %3 child %4 arrow %5")
                       .arg(QLatin1StringView(edges[int(p.edge)]), Geometry::toString(p.statusRect),
                            Geometry::toString(p.frame), Geometry::toString(p.childFrame))
                       .arg(p.arrow)
                       .toUtf8()
                       .constData());
}
} // namespace PanelGeometry

namespace {
const QRectF kScreen {0, 0, 1440, 900};
constexpr double kThickness = 22;
} // namespace

class tst_PanelGeometry : public QObject
{
    Q_OBJECT
private slots:
    void statusRect_data();
    void statusRect();
    void placement_data();
    void placement();
    void anyEdge_data();
    void anyEdge();
    void clickPoint_data();
    void clickPoint();
    void opening_data();
    void opening();
    void conversion_data();
    void conversion();
};

void tst_PanelGeometry::statusRect_data()
{
    QTest::addColumn<std::optional<QRectF>>("icon");
    QTest::addColumn<QRectF>("screen");
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("icon: lowered by its own height")
        << std::optional<QRectF>(QRectF {1000, 878, 24, 22}) << kScreen << QRectF {1000, 856, 24, 22};
    QTest::newRow("no icon: centred under the bar") << std::optional<QRectF>() << kScreen << QRectF {708, 856, 24, 22};
    QTest::newRow("no icon: the half rounds away from zero")
        << std::optional<QRectF>() << QRectF {0, 0, 1441, 900} << QRectF {709, 856, 24, 22};
    QTest::newRow("zero icon rectangle: unknown place, fallback")
        << std::optional<QRectF>(QRectF {}) << kScreen << QRectF {708, 856, 24, 22};
}

void tst_PanelGeometry::statusRect()
{
    QFETCH(std::optional<QRectF>, icon);
    QFETCH(QRectF, screen);
    QFETCH(QRectF, expected);
    QCOMPARE(PanelGeometry::statusRect(icon, screen, kThickness), expected);
}

void tst_PanelGeometry::placement_data()
{
    QTest::addColumn<QRectF>("status");
    QTest::addColumn<QRectF>("panel");
    QTest::addColumn<qint64>("arrow");

    QTest::newRow("worked example") << QRectF {1000, 856, 24, 22} << QRectF {852, 468, 320, 410} << qint64(160);
    QTest::newRow("centre at 1400: right edge kept at 1432")
        << QRectF {1388, 856, 24, 22} << QRectF {1112, 468, 320, 410} << qint64(288);
    QTest::newRow("right edge exactly on the margin: not moved")
        << QRectF {1260, 856, 24, 22} << QRectF {1112, 468, 320, 410} << qint64(160);
    QTest::newRow("odd icon width: both centres round up")
        << QRectF {1000, 856, 23, 22} << QRectF {852, 468, 320, 410} << qint64(160);
}

void tst_PanelGeometry::placement()
{
    QFETCH(QRectF, status);
    QFETCH(QRectF, panel);
    QFETCH(qint64, arrow);
    const QRectF placed = panelFrame(status, kScreen);
    QCOMPARE(placed, panel);
    QCOMPARE(arrowX(status, placed.x()), arrow);
    // At the start of the opening the window is the status rectangle itself:
    // the tip sits at the icon's (rounded) centre.
    QCOMPARE(arrowX(status, status.x()), qint64(12));
}

void tst_PanelGeometry::anyEdge_data()
{
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<QRectF>("icon");
    QTest::addColumn<Placement>("expected");

    const Screen one {kScreen, kScreen};
    const QRectF top {0, 0, 320, 399}, bottom {0, 11, 320, 399}, left {11, 0, 320, 399};
    // Two 1280 x 800 monitors side by side, the primary on the left.
    const QList<Screen> sideBySide {{{0, 0, 1280, 800}, {0, 0, 1280, 800}},
                                    {{1280, 0, 1280, 800}, {1280, 0, 1280, 800}}};
    // A 1280 x 1024 monitor below the primary one.
    const QList<Screen> stacked {{{0, 0, 1280, 800}, {0, 0, 1280, 800}},
                                 {{0, -1024, 1280, 1024}, {0, -1024, 1280, 1024}}};

    QTest::newRow("top tray, as designed")
        << QList<Screen> {one} << QRectF {1000, 878, 24, 22}
        << Placement {Edge::Top, {1000, 856, 24, 22}, {852, 468, 320, 410}, top, 160};
    QTest::newRow("top tray, left clamp: panel kept 8 in, arrow kept over the body")
        << QList<Screen> {one} << QRectF {0, 876, 24, 24}
        << Placement {Edge::Top, {0, 852, 24, 24}, {8, 466, 320, 410}, top, 7};
    QTest::newRow("top tray, right clamp: arrow kept over the body")
        << QList<Screen> {one} << QRectF {1416, 876, 24, 24}
        << Placement {Edge::Top, {1416, 852, 24, 24}, {1112, 466, 320, 410}, top, 313};
    QTest::newRow("top tray, screen too short: bottom clamp")
        << QList<Screen> {{{0, 0, 1024, 400}, {0, 0, 1024, 400}}} << QRectF {500, 376, 24, 24}
        << Placement {Edge::Top, {500, 352, 24, 24}, {352, 0, 320, 410}, top, 160};
    QTest::newRow("top bar reserving 30: panel below the bar, not the icon")
        << QList<Screen> {{{0, 0, 1280, 800}, {0, 0, 1280, 770}}} << QRectF {1200, 773, 24, 24}
        << Placement {Edge::Top, {1200, 746, 24, 24}, {952, 360, 320, 410}, top, 260};
    QTest::newRow("two monitors side by side, tray on the second")
        << sideBySide << QRectF {2536, 776, 24, 24}
        << Placement {Edge::Top, {2536, 752, 24, 24}, {2232, 366, 320, 410}, top, 313};
    QTest::newRow("two monitors side by side, icon in the middle of the second")
        << sideBySide << QRectF {1908, 776, 24, 24}
        << Placement {Edge::Top, {1908, 752, 24, 24}, {1760, 366, 320, 410}, top, 160};
    QTest::newRow("stacked monitors, tray on top of the lower one")
        << stacked << QRectF {1000, -24, 24, 24}
        << Placement {Edge::Top, {1000, -48, 24, 24}, {852, -434, 320, 410}, top, 160};
    QTest::newRow("stacked monitors, tray at the bottom of the lower one")
        << stacked << QRectF {1000, -1024, 24, 24}
        << Placement {Edge::Bottom, {1000, -1000, 24, 24}, {852, -1000, 320, 410}, bottom, 160};
    QTest::newRow("bottom tray: above the icon, arrow on the bottom edge")
        << QList<Screen> {one} << QRectF {1000, 0, 24, 24}
        << Placement {Edge::Bottom, {1000, 24, 24, 24}, {852, 24, 320, 410}, bottom, 160};
    QTest::newRow("bottom bar reserving 30, right clamp")
        << QList<Screen> {{kScreen, {0, 30, 1440, 870}}} << QRectF {1410, 3, 24, 24}
        << Placement {Edge::Bottom, {1410, 30, 24, 24}, {1112, 30, 320, 410}, bottom, 310};
    QTest::newRow("bottom tray, screen too short: top clamp")
        << QList<Screen> {{{0, 0, 1024, 400}, {0, 0, 1024, 400}}} << QRectF {500, 0, 24, 24}
        << Placement {Edge::Bottom, {500, 24, 24, 24}, {352, 0, 320, 410}, bottom, 160};
    QTest::newRow("left tray: beside the icon, arrow on the left edge")
        << QList<Screen> {one} << QRectF {0, 500, 24, 24}
        << Placement {Edge::Left, {24, 500, 24, 24}, {24, 313, 331, 399}, left, 199};
    QTest::newRow("left bar reserving 40, icon near the bottom: bottom clamp")
        << QList<Screen> {{kScreen, {40, 0, 1400, 900}}} << QRectF {8, 66, 24, 24}
        << Placement {Edge::Left, {40, 66, 24, 24}, {40, 8, 331, 399}, left, 70};
    QTest::newRow("right tray near the top: top clamp, arrow on the right edge")
        << QList<Screen> {one} << QRectF {1416, 800, 24, 24}
        << Placement {Edge::Right, {1392, 800, 24, 24}, {1085, 493, 331, 399}, top, 319};
    QTest::newRow("right tray on the second of two monitors")
        << sideBySide << QRectF {2536, 400, 24, 24}
        << Placement {Edge::Right, {2512, 400, 24, 24}, {2205, 213, 331, 399}, top, 199};
}

void tst_PanelGeometry::anyEdge()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(QRectF, icon);
    QFETCH(Placement, expected);
    const Placement placed = place(icon, screens);
    QCOMPARE(placed, expected);
    // Whatever the edge, the whole panel lies on the icon's screen, in its
    // usable area, where that area can hold it.
    const Screen screen = screenAt(screens, {icon.x() + icon.width() / 2, icon.y() + icon.height() / 2});
    const QRectF usable = screen.available;
    QVERIFY(placed.frame.left() >= usable.left() && placed.frame.right() <= usable.right());
    if (usable.height() >= placed.frame.height())
        QVERIFY(placed.frame.top() >= usable.top() && placed.frame.bottom() <= usable.bottom());
    // The arrow's clearance from the panel's corners holds on the finished panel.
    QCOMPARE(arrowPosition(icon, placed.edge, placed.frame), expected.arrow);
}

void tst_PanelGeometry::clickPoint_data()
{
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QRectF>("icon");
    QTest::addColumn<double>("panelTop");

    const Screen screen {{0, 0, 1280, 800}, {0, 0, 1280, 800}};
    QTest::newRow("top bar, 14 below the edge: a 28 high bar")
        << QList<Screen> {screen} << QPointF {1268, 786} << QRectF {1256, 772, 24, 28} << 772.0;
    QTest::newRow("top bar reserving 30: its far side") << QList<Screen> {{{0, 0, 1280, 800}, {0, 0, 1280, 770}}}
                                                        << QPointF {1268, 786} << QRectF {1256, 770, 24, 30} << 770.0;
    QTest::newRow("on the very edge: a sliver")
        << QList<Screen> {screen} << QPointF {640, 800 - 0.5} << QRectF {628, 798, 24, 2} << 798.0;
    QTest::newRow("bottom bar") << QList<Screen> {screen} << QPointF {1268, 14} << QRectF {1256, 0, 24, 28} << 438.0;
    QTest::newRow("left bar") << QList<Screen> {screen} << QPointF {14, 400} << QRectF {0, 388, 28, 24} << 600.0;
    QTest::newRow("right bar") << QList<Screen> {screen} << QPointF {1266, 400} << QRectF {1252, 388, 28, 24} << 600.0;
    QTest::newRow("second monitor's top bar") << QList<Screen> {screen, {{1280, 0, 1280, 800}, {1280, 0, 1280, 800}}}
                                              << QPointF {2548, 786} << QRectF {2536, 772, 24, 28} << 772.0;
}

void tst_PanelGeometry::clickPoint()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(QPointF, point);
    QFETCH(QRectF, icon);
    QFETCH(double, panelTop);
    const QRectF found = iconRectAtPoint(point, screens, 24);
    QCOMPARE(found, icon);
    QCOMPARE(place(found, screens).frame.bottom(), panelTop);
}

void tst_PanelGeometry::opening_data()
{
    QTest::addColumn<bool>("leftClick");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<bool>("logs");

    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("plain click") << true << Qt::KeyboardModifiers() << 150 << false;
    QTest::newRow("Shift") << true << shift << 1500 << false;
    QTest::newRow("Shift+Alt: slow and logged") << true << (shift | Qt::AltModifier) << 1500 << true;
    QTest::newRow("Shift+Control") << true << (shift | Qt::ControlModifier) << 150 << false;
    QTest::newRow("Shift+Alt+Meta") << true << (shift | Qt::AltModifier | Qt::MetaModifier) << 150 << false;
    QTest::newRow("Shift with the keypad flag") << true << (shift | Qt::KeypadModifier) << 150 << false;
    QTest::newRow("Alt alone") << true << Qt::KeyboardModifiers(Qt::AltModifier) << 150 << false;
    QTest::newRow("Shift, but not a click") << false << shift << 150 << false;
    QTest::newRow("Shift+Alt, but not a click") << false << (shift | Qt::AltModifier) << 150 << false;
}

void tst_PanelGeometry::opening()
{
    QFETCH(bool, leftClick);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, durationMs);
    QFETCH(bool, logs);
    QCOMPARE(PanelGeometry::opening(leftClick, modifiers), (Opening {durationMs, logs}));
}

void tst_PanelGeometry::conversion_data()
{
    QTest::addColumn<QRect>("primary");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QRect>("qt");

    QTest::newRow("open panel under a top bar")
        << QRect(0, 0, 1440, 900) << QRectF {852, 468, 320, 410} << QRect(852, 22, 320, 410);
    QTest::newRow("tray icon in the top-right corner")
        << QRect(0, 0, 1440, 900) << QRectF {1416, 876, 24, 24} << QRect(1416, 0, 24, 24);
    QTest::newRow("primary screen not at Qt's origin")
        << QRect(100, 50, 1440, 900) << QRectF {852, 468, 320, 410} << QRect(952, 72, 320, 410);
    QTest::newRow("below the primary screen (negative y)")
        << QRect(0, 0, 1440, 900) << QRectF {0, -200, 100, 100} << QRect(0, 1000, 100, 100);
}

void tst_PanelGeometry::conversion()
{
    QFETCH(QRect, primary);
    QFETCH(QRectF, frame);
    QFETCH(QRect, qt);
    QCOMPARE(Geometry::toQtScreen(frame, primary), qt);
    QCOMPARE(Geometry::fromQtScreen(QRectF(qt), primary), frame);
    QCOMPARE(screenFrame(primary), (QRectF {0, 0, 1440, 900}));
}

QTEST_APPLESS_MAIN(tst_PanelGeometry)
#include "tst_panelgeometry.moc"
