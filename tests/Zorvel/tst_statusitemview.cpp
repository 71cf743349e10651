// The tray icon's view: where the icon is drawn, when it is redrawn, the
// highlight, the click's dispatch and the icon's rectangle without a tray.
#include "Platform/StatusItem.h"
#include "UI/Controllers/StatusItemView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
QPixmap solid(int width, int height, const QColor &colour)
{
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect paintedBox(const QPixmap &picture)
{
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
    void clickSendsTheAction();
    void globalRectWithoutTrayIsZero();
};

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
    const QRect expected(int(origin.x()), int(22 - origin.y() - icon.height()), int(icon.width()), int(icon.height()));
    QCOMPARE(paintedBox(view->statusItem()->pixmap()), expected & QRect(0, 0, 24, 22));
}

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
    QCOMPARE(paintedBox(view->statusItem()->pixmap()), QRect(4, 3, 16, 16));

    view->setHighlighted(true);
    const QImage picture = view->statusItem()->pixmap().toImage();
    QCOMPARE(QColor(picture.pixel(12, 11)), QColor(Qt::red));
    // The highlight fills the view behind the icon.
    QCOMPARE(qAlpha(picture.pixel(1, 11)), 255);
    QCOMPARE(picture.pixelColor(1, 11), QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));

    view->setHighlighted(false);
    QCOMPARE(qAlpha(view->statusItem()->pixmap().toImage().pixel(1, 11)), 0);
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
    QCOMPARE(view->globalRect(), QRectF {});
}

QTEST_MAIN(tst_StatusItemView)
#include "tst_statusitemview.moc"
