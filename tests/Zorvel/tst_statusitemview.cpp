// The tray icon's view: where the icon is drawn, when it is redrawn, the
// highlight, the running mark at every size, the tooltip's text, the click's
// dispatch and the icon's rectangle without a tray or a click.
#include "Platform/StatusItem.h"
#include "UI/Controllers/MenubarController.h"
#include "UI/Controllers/StatusItemView.h"

#include <QApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets the toolTip_data column hold an optional list, where nullopt and an empty list are
// different rows.
Q_DECLARE_METATYPE(std::optional<QList<RunningActivity>>)

namespace {
// A fully opaque picture, so that paintedBox returns exactly its extent once drawn into the view.
QPixmap solid(int width, int height, const QColor &colour)
{
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect paintedBox(const QPixmap &picture)
{
    // Converted so that qAlpha reads a real alpha channel whatever format the pixmap had; a
    // picture with no visible pixel gives a null QRect.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

std::unique_ptr<StatusItemView> makeView()
{
    return std::make_unique<StatusItemView>(std::make_unique<StatusItem>(24));
}
} // namespace

class tst_StatusItemView : public QObject
{
    Q_OBJECT
private slots:
    void iconIsCentred_data();
    void iconIsCentred();
    void redrawsOnlyOnVisibleChanges();
    void highlightShowsTheAlternateImage();
    void runningMarkAtEverySize();
    void toolTip_data();
    void toolTip();
    void clickSendsTheAction();
    void globalRectWithoutTrayIsZero();
    void trayCornerRect_data();
    void trayCornerRect();
};

// The view's bounds are 24 by 22, and each axis is centred with half the spare room, rounded half
// away from zero. For 17x15: (24-17)/2 = 3.5 → 4 and (22-15)/2 = 3.5 → 4. For 27x25: -1.5 → -2 on
// both axes.
void tst_StatusItemView::iconIsCentred_data()
{
    QTest::addColumn<QSizeF>("icon");
    QTest::addColumn<QPointF>("origin");
    QTest::newRow("17x15: 3.5 rounds to 4") << QSizeF {17, 15} << QPointF {4, 4};
    QTest::newRow("16x16") << QSizeF {16, 16} << QPointF {4, 3};
    QTest::newRow("22x22 tray glyph") << QSizeF {22, 22} << QPointF {1, 0};
    QTest::newRow("larger than the view: negative, half away from zero") << QSizeF {27, 25} << QPointF {-2, -2};
}

void tst_StatusItemView::iconIsCentred()
{
    QFETCH(QSizeF, icon);
    QFETCH(QPointF, origin);
    auto view = makeView();
    QCOMPARE(view->frame(), (QRectF {0, 0, 24, 22}));
    QCOMPARE(StatusItemView::iconOrigin(view->bounds().size(), icon), origin);

    // The picture the tray gets has the icon there, counted from the bottom.
    view->setImage(solid(int(icon.width()), int(icon.height()), Qt::black));
    // The origin's y counts from the bottom, so the top row in the picture is 22 - y - height; for
    // 16x16 that is 22-3-16 = 3. Intersecting with the view clips the oversized row, whose box
    // starts at (-2, -1).
    const QRect expected(int(origin.x()), int(22 - origin.y() - icon.height()), int(icon.width()), int(icon.height()));
    QCOMPARE(paintedBox(view->statusItem()->pixmap()), expected & QRect(0, 0, 24, 22));
}

// Only changes that alter the shown picture emit displayed. The same image again, a new alternate
// image while not highlighted, and an unchanged highlight state emit nothing. Once highlighted,
// the alternate image is what is shown, so changing it redraws.
void tst_StatusItemView::redrawsOnlyOnVisibleChanges()
{
    auto view = makeView();
    const QPixmap image = solid(16, 16, Qt::black);
    view->setImage(image);
    QSignalSpy displayed(view.get(), &StatusItemView::displayed);

    view->setImage(image);
    view->setAlternateImage(solid(16, 16, Qt::red));
    view->setHighlighted(false);
    QCOMPARE(displayed.count(), 0);

    view->setHighlighted(true);
    QCOMPARE(displayed.count(), 1);
    view->setAlternateImage(solid(16, 16, Qt::green));
    QCOMPARE(displayed.count(), 2);
    view->setHighlighted(true);
    QCOMPARE(displayed.count(), 2);
}

void tst_StatusItemView::highlightShowsTheAlternateImage()
{
    auto view = makeView();
    view->setImage(solid(16, 16, Qt::black));
    view->setAlternateImage(solid(16, 16, Qt::red));
    // Unhighlighted, the plain image sits at the origin computed for 16x16, (4, 3).
    QCOMPARE(paintedBox(view->statusItem()->pixmap()), QRect(4, 3, 16, 16));

    view->setHighlighted(true);
    const QImage picture = view->statusItem()->pixmap().toImage();
    // (12, 11) lies inside the icon and (1, 11) lies left of it but inside the view, so the second
    // point shows the background alone.
    QCOMPARE(QColor(picture.pixel(12, 11)), QColor(Qt::red));
    // The highlight fills the view behind the icon.
    QCOMPARE(qAlpha(picture.pixel(1, 11)), 255);
    QCOMPARE(picture.pixelColor(1, 11), QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));

    view->setHighlighted(false);
    QCOMPARE(qAlpha(view->statusItem()->pixmap().toImage().pixel(1, 11)), 0);
}

void tst_StatusItemView::runningMarkAtEverySize()
{
    auto view = makeView();
    view->setImage(solid(22, 22, Qt::black));
    QSignalSpy displayed(view.get(), &StatusItemView::displayed);
    const auto greenInCorner = [](const QPixmap &picture) {
        const QImage image = picture.toImage();
        // The point is scaled by 19/24 and 17/22 so that it lands on the same relative spot at
        // every size: (19, 17) at 24x22. The icon is black, so a strongly green, opaque pixel
        // there can only come from the mark.
        const QPoint corner(image.width() * 19 / 24, image.height() * 17 / 22);
        const QColor c = image.pixelColor(corner);
        return c.alpha() == 255 && c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    };
    for (int size : StatusItem::kIconSizes)
        QVERIFY2(!greenInCorner(view->renderSizes().pixmap(size, size)), qPrintable(QString::number(size)));

    view->setRunning(true);
    // A second setRunning with the same value must not redraw, so only one displayed emission is
    // counted.
    view->setRunning(true);
    QCOMPARE(displayed.count(), 1);
    QVERIFY(greenInCorner(view->statusItem()->pixmap()));
    for (int size : StatusItem::kIconSizes)
        QVERIFY2(greenInCorner(view->renderSizes().pixmap(size, size)), qPrintable(QString::number(size)));
    // Over the highlight too.
    view->setAlternateImage(solid(22, 22, Qt::black));
    view->setHighlighted(true);
    QVERIFY(greenInCorner(view->statusItem()->pixmap()));

    view->setRunning(false);
    QVERIFY(!greenInCorner(view->statusItem()->pixmap()));
}

void tst_StatusItemView::toolTip_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<std::optional<QList<RunningActivity>>>("running");
    QTest::addColumn<QString>("text");

    const QDateTime morning = QDateTime(QDate(2026, 3, 4), QTime(9, 12));
    const QDateTime yesterday = QDateTime(QDate(2026, 3, 3), QTime(23, 5));
    // Signed out wins even when activities are running. The "not loaded yet" row uses nullopt,
    // which gives the program's name, while an empty list gives "Nothing running".
    QTest::newRow("signed out") << false << std::optional<QList<RunningActivity>> {{{u"Coding"_s, morning}}}
                                << u"Signed out"_s;
    QTest::newRow("not loaded yet") << true << std::optional<QList<RunningActivity>> {} << u"Zorvel"_s;
    QTest::newRow("nothing runs") << true << std::optional<QList<RunningActivity>> {QList<RunningActivity> {}}
                                  << u"Nothing running"_s;
    QTest::newRow("one since this morning")
        << true << std::optional<QList<RunningActivity>> {{{u"Coding"_s, morning}}} << u"Coding — since 09:12"_s;
    // A start on the same day as "now" shows only its time. An earlier start adds the locale's
    // short date, built with QLocale here so that the row holds in any locale.
    QTest::newRow("two, one since yesterday")
        << true << std::optional<QList<RunningActivity>> {{{u"Coding"_s, morning}, {u"Meeting"_s, yesterday}}}
        << u"Coding — since 09:12\nMeeting — since "_s + QLocale().toString(yesterday.date(), QLocale::ShortFormat)
            + u" 23:05"_s;
    // A UTC start is shown after conversion to local time, so it reads the same as the local
    // morning row.
    QTest::newRow("a UTC start shown in local time")
        << true << std::optional<QList<RunningActivity>> {{{u"Coding"_s, morning.toUTC()}}}
        << u"Coding — since 09:12"_s;
}

void tst_StatusItemView::toolTip()
{
    QFETCH(bool, signedIn);
    QFETCH(std::optional<QList<RunningActivity>>, running);
    QFETCH(QString, text);
    // Starts and "now" in local time, as a person reads them.
    QCOMPARE(MenubarController::toolTipText(signedIn, running, QDateTime(QDate(2026, 3, 4), QTime(17, 30))), text);
}

void tst_StatusItemView::clickSendsTheAction()
{
    auto view = makeView();
    QList<StatusItemEvent> events;
    connect(view.get(), &StatusItemView::clicked, view.get(),
            [&](const StatusItemEvent &event) { events.append(event); });

    // The tray's click reaches the view's action with its modifiers and point.
    emit view->statusItem()->clicked({true, Qt::ShiftModifier | Qt::AltModifier, QPoint(700, 10)});
    QCOMPARE(events.size(), 1);
    QVERIFY(events.at(0).isLeftMouseDown);
    QCOMPARE(events.at(0).modifiers, Qt::ShiftModifier | Qt::AltModifier);
    QCOMPARE(events.at(0).position, std::optional<QPoint>(QPoint(700, 10)));

    // A direct mouseDown is dispatched the same way, and a missing point stays missing.
    view->mouseDown({true, Qt::NoModifier, std::nullopt});
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(1).modifiers, Qt::NoModifier);
    QVERIFY(!events.at(1).position);
}

void tst_StatusItemView::globalRectWithoutTrayIsZero()
{
    auto view = makeView();
    view->statusItem()->install(); // offscreen: no tray, so it waits for one
    QVERIFY(!view->statusItem()->isVisible());
    // With no visible tray icon, the view reports an empty rectangle rather than a made-up
    // position.
    QCOMPARE(view->globalRect(), QRectF {});
}

void tst_StatusItemView::trayCornerRect_data()
{
    QTest::addColumn<QRectF>("available");
    QTest::addColumn<QRectF>("icon");
    // One 1280 x 800 screen, bottom-left coordinates: a top bar is at y 768..800.
    QTest::newRow("a reserved top bar of 32: across it, at its right end")
        << QRectF(0, 0, 1280, 768) << QRectF(1256, 768, 24, 32);
    // With nothing reserved, the view's own height of 22 stands for the bar, so y = 800 - 22 =
    // 778.
    QTest::newRow("nothing reserved: a bar's thickness at the top")
        << QRectF(0, 0, 1280, 800) << QRectF(1256, 778, 24, 22);
    // A usable width of 1200 moves the icon to 1200 - 24 = 1176.
    QTest::newRow("a dock on the right: the usable width's end")
        << QRectF(0, 0, 1200, 768) << QRectF(1176, 768, 24, 32);
}

void tst_StatusItemView::trayCornerRect()
{
    QFETCH(QRectF, available);
    QFETCH(QRectF, icon);
    const QList<PanelGeometry::Screen> screens {{QRectF(0, 0, 1280, 800), available}};
    QCOMPARE(StatusItemView::trayCornerRect(screens, {24, 22}), icon);
    // The panel opens below the bar there.
    QCOMPARE(PanelGeometry::place(icon, screens).edge, PanelGeometry::Edge::Top);
}

QTEST_MAIN(tst_StatusItemView)
#include "tst_statusitemview.moc"
