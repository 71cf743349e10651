// The one layout: frames counted from the view's bottom-left corner that stay
// there when the view grows, ties that follow the view's size, ties given before
// the control they refer to, a cycle that must not hang, and the size it asks for.
#include "Platform/FrameLayout.h"

#include <QTest>

using A = FrameLayout::Attribute;

class tst_FrameLayout : public QObject
{
    Q_OBJECT
private slots:
    void framesKeepTheirDistanceToTheBottom_data();
    void framesKeepTheirDistanceToTheBottom();
    void framesFollowTheViewSize_data();
    void framesFollowTheViewSize();
    void referencesAndCycles();
    void sizeHintHoldsTheShownChildren();
};

void tst_FrameLayout::framesKeepTheirDistanceToTheBottom_data()
{
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QRect>("placed"); // in a 320 x 399 view
    QTest::addColumn<QRect>("regrown"); // after the view grew to 320 x 410
    QTest::newRow("whole screen") << QRectF(0, 0, 320, 399) << QRect(0, 0, 320, 399) << QRect(0, 11, 320, 399);
    QTest::newRow("half point kept") << QRectF(100, 209.5, 120, 20) << QRect(100, 170, 120, 20)
                                     << QRect(100, 181, 120, 20);
    QTest::newRow("above the top") << QRectF(0, 400, 10, 10) << QRect(0, -11, 10, 10) << QRect(0, 0, 10, 10);
}

void tst_FrameLayout::framesKeepTheirDistanceToTheBottom()
{
    QFETCH(QRectF, frame);
    QWidget view;
    view.resize(320, 399);
    auto *child = new QWidget(&view);
    FrameLayout::setFrame(child, frame);
    QTEST(child->geometry(), "placed");
    QCOMPARE(FrameLayout::frame(child), frame);

    // Re-placed by Qt on the view's resize, as the panel's body grows while it unfolds.
    view.show();
    view.resize(320, 410);
    QTEST(child->geometry(), "regrown");
    QCOMPARE(FrameLayout::frame(child), frame);

    // Moved by someone else: read back where it is.
    child->move(child->x() + 1, child->y());
    QCOMPARE(FrameLayout::frame(child).x(), std::round(frame.x()) + 1);
}

void tst_FrameLayout::framesFollowTheViewSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRectF>("top");
    QTest::addColumn<QRectF>("below");
    QTest::newRow("panel screen") << QSize(320, 399) << QRectF {60, 319, 200, 30} << QRectF {60, 269, 200, 30};
    QTest::newRow("wider and taller") << QSize(400, 500) << QRectF {60, 420, 280, 30} << QRectF {60, 370, 280, 30};
}

void tst_FrameLayout::framesFollowTheViewSize()
{
    QFETCH(QSize, size);
    QWidget view;
    view.resize(320, 399);
    auto *top = new QWidget(&view);
    auto *below = new QWidget(&view);
    FrameLayout *constraints = FrameLayout::of(&view);
    constraints->tie(top, A::Left, 60);
    constraints->tie(top, A::Right, -60);
    constraints->tie(top, A::Top, 50);
    constraints->tie(top, A::Height, 30);
    constraints->tie(below, A::Top, top, A::Bottom, 20);
    constraints->tie(below, A::Left, top);
    constraints->tie(below, A::Right, top);
    constraints->tie(below, A::Height, top);

    // Resolved by the view's resize, not by a call of the screen's own (a hidden
    // widget hears of its resize only when it is shown).
    view.show();
    view.resize(size);
    QTEST(FrameLayout::frame(top), "top");
    QTEST(FrameLayout::frame(below), "below");
}

void tst_FrameLayout::referencesAndCycles()
{
    QWidget view;
    view.resize(200, 100);
    auto *later = new QWidget(&view);
    auto *anchor = new QWidget(&view);
    auto *free = new QWidget(&view);
    free->setGeometry(5, 5, 40, 10); // no constraints: it is referred to where it stands
    FrameLayout *constraints = FrameLayout::of(&view);

    // Tied to a control whose own constraints come afterwards.
    constraints->tie(later, A::Top, anchor, A::Bottom, 10);
    constraints->tie(later, A::Left, free, A::Right, 0);
    constraints->tie(later, A::Width, 30);
    constraints->tie(later, A::Height, 15);
    constraints->tie(anchor, A::Top, 20);
    constraints->tie(anchor, A::Bottom, -60); // top 20, bottom 40 in top-down terms
    QCOMPARE(later->geometry(), QRect(45, 50, 30, 15));

    // Two controls tied to each other: resolving stops instead of recursing.
    auto *a = new QWidget(&view);
    auto *b = new QWidget(&view);
    a->setGeometry(0, 0, 10, 10);
    b->setGeometry(0, 0, 10, 10);
    constraints->tie(a, A::Left, b, A::Right, 1);
    constraints->tie(b, A::Left, a, A::Right, 1);
    view.resize(300, 100);
    QCOMPARE(later->geometry(), QRect(45, 50, 30, 15));
    QCOMPARE(a->width(), 10);
}

// A view asks for the size that holds its shown children where they are placed.
void tst_FrameLayout::sizeHintHoldsTheShownChildren()
{
    QWidget view;
    view.resize(320, 399);
    QCOMPARE(FrameLayout::of(&view)->sizeHint(), QSize(0, 0));
    FrameLayout::setFrame(new QWidget(&view), {10, 20, 100, 30});
    FrameLayout::setFrame(new QWidget(&view), {50, 0, 200.5, 15});
    auto *hidden = new QWidget(&view);
    FrameLayout::setFrame(hidden, {0, 0, 1000, 1000});
    hidden->hide();
    QCOMPARE(view.sizeHint(), QSize(251, 50));

    auto *tied = new QWidget(&view);
    FrameLayout *constraints = FrameLayout::of(&view);
    constraints->tie(tied, A::Left, 20);
    constraints->tie(tied, A::Width, 280);
    constraints->tie(tied, A::Top, 50);
    constraints->tie(tied, A::Height, 30);
    QCOMPARE(view.sizeHint(), QSize(300, 80));
}

QTEST_MAIN(tst_FrameLayout)
#include "tst_framelayout.moc"
