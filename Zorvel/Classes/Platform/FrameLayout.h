// The one way widgets are placed in a view: each child by its frame in the
// view's bottom-left coordinates, or by ties of its edges and height to the
// view and its other children, re-placed by Qt whenever the view's size changes.
#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <optional>

// Ties read as the screen reads from the top: y grows downward, so "top = 50
// below the view's top" is tie(item, Top, 50) and "20 below the email field" is
// tie(item, Top, email, Bottom, 20); "60 in from the right" is tie(item, Right, -60).
// A frame or a set of ties belongs to a direct child of the view; the last one given wins.
class FrameLayout final : public QLayout
{
    Q_OBJECT
public:
    enum class Attribute { Left, Right, Top, Bottom, Width, Height };

    explicit FrameLayout(QWidget *view);
    ~FrameLayout() override;

    // The layout of a child's parent, made on first use.
    static FrameLayout *of(QWidget *view);

    // Places a child by its frame in its parent's bottom-left coordinates, now
    // and on every resize of the parent. Widgets sit on whole pixels; the frame
    // is kept, so that reading it back gives what was set (209.5 stays 209.5).
    // A window has no parent to count from: it is only moved and sized.
    static void setFrame(QWidget *child, const QRectF &frame);
    // A child's frame in its parent's bottom-left coordinates.
    static QRectF frame(const QWidget *child);

    // item.attribute = view.attribute + offset (for Width/Height: the constant offset).
    void tie(QWidget *item, Attribute attribute, double offset);
    // item.attribute = other.otherAttribute + offset.
    void tie(QWidget *item, Attribute attribute, QWidget *other, Attribute otherAttribute, double offset = 0);
    // item.attribute = other.attribute + offset: the common case of "equal to".
    void tie(QWidget *item, Attribute attribute, QWidget *other, double offset = 0)
    {
        tie(item, attribute, other, attribute, offset);
    }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    // Large enough for every shown child: its frame, or its ties at the view's present size.
    QSize sizeHint() const override;
    Qt::Orientations expandingDirections() const override;
    void invalidate() override;
    void setGeometry(const QRect &rect) override;

private:
    struct Tie
    {
        Attribute attribute;
        QPointer<QWidget> other; // null: the view itself, or a constant for Width/Height
        Attribute otherAttribute;
        double offset;
    };
    struct Entry
    {
        QLayoutItem *item;
        std::optional<QRectF> frame; // absent: placed by its ties
        QList<Tie> ties;
    };
    // An item's edges in the view's top-down coordinates.
    struct Edges
    {
        double left, right, top, bottom;
        QRectF toRect() const { return QRectF(left, top, right - left, bottom - top); }
    };

    Entry &entryFor(QWidget *child);
    const Entry *findEntry(const QWidget *child) const;
    void place(const QRectF &rect);
    Edges edgesOf(const Entry &entry, const QRectF &rect, QList<const Entry *> &resolving) const;
    double valueOf(QWidget *item, Attribute attribute, const QRectF &rect, QList<const Entry *> &resolving) const;

    QList<Entry> m_entries; // in the order their first frame or tie came
};
