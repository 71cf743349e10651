#include "UI/Controllers/ZVPanel.h"

#include "Platform/FrameLayout.h"
#include "UI/Common/BackgroundView.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QWindow>

namespace {

class ApplicationAccessible final : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(openPopups().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleApplication::childCount();
        if (index < own)
            return QAccessibleApplication::child(index);
        return openPopups().value(index - own, nullptr);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const int own = QAccessibleApplication::indexOfChild(child); own >= 0)
            return own;
        const QList<QAccessibleInterface *> popups = openPopups();
        for (qsizetype i = 0; child && i < popups.size(); ++i)
            if (popups.at(i)->object() == child->object())
                return QAccessibleApplication::childCount() + int(i);
        return -1;
    }

private:
    static QList<QAccessibleInterface *> openPopups()
    {
        QList<QAccessibleInterface *> popups;
        for (const QWindow *window : QGuiApplication::topLevelWindows())
            if (window->type() == Qt::Popup && window->isVisible())
                if (QAccessibleInterface *root = window->accessibleRoot(); root && root->object())
                    popups.append(root);
        return popups;
    }
};

} // namespace

QAccessibleInterface *ZVPanel::accessibleFactory(const QString &className, QObject *object)
{
    Q_UNUSED(className);
    if (object && object == qApp)
        return new ApplicationAccessible;
    if (auto *panel = qobject_cast<ZVPanel *>(object))
        return new QAccessibleWidget(panel, QAccessible::Window);
    return nullptr;
}

ZVPanel::ZVPanel(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    , m_backgroundView(new BackgroundView(this))
{
    setObjectName(QStringLiteral("PanelController"));
    setAccessibleName(tr("Zorvel"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The panel is drawn light whatever the desktop's theme: its screens'
    // fields, buttons and texts take their colours from here.
    setPalette(lightPalette());
    setAutoFillBackground(false);
    // The window takes the keyboard as a whole; Tab moves only among its controls.
    setFocusPolicy(Qt::NoFocus);
    FrameLayout *layout = FrameLayout::of(this);
    for (const auto edge : {FrameLayout::Attribute::Left, FrameLayout::Attribute::Right, FrameLayout::Attribute::Top,
                            FrameLayout::Attribute::Bottom})
        layout->tie(m_backgroundView, edge, 0.0);
}

ZVPanel::~ZVPanel() = default;

QPalette ZVPanel::lightPalette()
{
    // Every role of a light palette from its button colour: dark text on
    // light grounds, in all three colour groups.
    QPalette palette(QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    // Lighter than the text, yet readable on white (about 5.7:1).
    palette.setColor(QPalette::PlaceholderText, QColor(0x66, 0x66, 0x66));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x00, 0x55, 0xaa));
    palette.setColor(QPalette::LinkVisited, QColor(0x55, 0x00, 0xaa));
    return palette;
}

bool ZVPanel::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        emit didResignKey();
    return QWidget::event(event);
}

void ZVPanel::resizeEvent(QResizeEvent *event)
{
    // The layouts have placed the background view and its screen already.
    QWidget::resizeEvent(event);
    emit didResize();
}

void ZVPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit cancelOperation();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZVPanel::mousePressEvent(QMouseEvent *event)
{
    // A popup gets the clicks outside it too; one of them means the user has
    // gone elsewhere, as a loss of focus does.
    if (!rect().contains(event->position().toPoint())) {
        event->accept();
        emit didResignKey();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZVPanel::closeEvent(QCloseEvent *event)
{
    // The panel fades out before it goes; the controller orders it out.
    event->ignore();
    emit willClose();
}
