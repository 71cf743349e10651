// The base of the panel's screens: a controller that builds its view from a
// frame on first request, gives subclasses one hook to add their controls, and
// can cover the view with a translucent "Loading..." overlay during a request.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

// The overlay's source text, shown through tr().
inline constexpr char kLoadingText[] = QT_TRANSLATE_NOOP("ZVController", "Loading...");

class ZVController : public QObject
{
    Q_OBJECT
public:
    // The view is not built yet; view() builds it.
    explicit ZVController(const QRectF &frame, QObject *parent = nullptr);
    ~ZVController() override;

    // The frame the view gets when it is built, in its future parent's bottom-left
    // coordinates. Changing it later does not move a view already built.
    const QRectF &zvFrame() const { return m_zvFrame; }
    void setZvFrame(const QRectF &frame) { m_zvFrame = frame; }

    // The screen view, built on the first call; then zvViewDidLoad() runs once.
    // Its size is fixed to the frame's; a parent that takes it in places it with
    // FrameLayout::setFrame(view, zvFrame()). The controller deletes the view when
    // it goes, unless a parent has deleted it before.
    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // The overlay while it is shown, else null. Owned by the view.
    QWidget *loadingView() const { return m_loadingView; }

    // Covers the view's bounds of this moment with the overlay (replacing any
    // earlier one). The overlay takes the clicks and the keyboard focus that
    // would reach the controls under it.
    void showLoading();
    // Removes the overlay, if any, and gives the focus back to where it was.
    void hideLoading();

    // Gives the keyboard focus to the view (its focus proxy), or to the overlay
    // while it is shown, which hands it on to the view when it goes.
    void focusView();

protected:
    // Subclasses build their controls here; the base does nothing.
    virtual void zvViewDidLoad() { }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();

    QRectF m_zvFrame;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_loadingView;
    QPointer<QWidget> m_focusBeforeLoading;
};
