// The reusable cell of a CollectionView: a widget placed at its item's frame,
// kept for reuse under its identifier when it scrolls out of sight.
#pragma once

#include <QRectF>

#include <QString>
#include <QWidget>

class QLabel;
class TextView;

class CollectionViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget *parent = nullptr);

    // A plain child widget that always fills the cell; made on first use.
    QWidget *contentView();

    // The identifier the cell was dequeued under; empty for a cell the view did not make.
    QString reuseIdentifier() const { return m_reuseIdentifier; }

    bool isSelected() const { return m_selected; }
    // Overrides that show the selection call this first.
    virtual void setSelected(bool selected);

    // Called when the cell is handed out again, before the data source sets it up.
    virtual void prepareForReuse() { }

    // What a screen reader says for the item, read when it asks: the accessible name
    // unless a cell composes it from what it shows at that moment.
    virtual QString accessibleText() const { return accessibleName(); }

    // A label of one line that ends in "…" where its text is wider than the label;
    // its text() stays whole.
    static void elideText(QLabel *label);

    // A label of the cell: text only, in the system font at this pixel size;
    // clicks go through it to the cell, which the collection view selects.
    static TextView *makeLabel(QWidget *parent, int pixelSize, const QRectF &frame);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class CollectionView;
    void setDrawsFocus(bool drawsFocus);

    QWidget *m_contentView = nullptr;
    QString m_reuseIdentifier;
    bool m_selected = false;
    bool m_drawsFocus = false;
};
