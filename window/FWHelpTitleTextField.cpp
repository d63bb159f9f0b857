#include "window/FWHelpTitleTextField.h"

#include "widgets/AccessibleRowList.h"
#include "widgets/PlainText.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace {

// A link, and as the view of a help row the row's element in its list; its action is a click.
class HelpTitleAccessible : public widgets::AccessibleRowView
{
public:
    explicit HelpTitleAccessible(FWHelpTitleTextField* field) : AccessibleRowView(field, QAccessible::Link) {}

    FWHelpTitleTextField* field() const { return static_cast<FWHelpTitleTextField*>(widget()); }

    QAccessible::Role role() const override { return QAccessible::Link; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return field()->stringValue();
        return AccessibleRowView::text(t);
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + AccessibleRowView::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            field()->click();
        else
            AccessibleRowView::doAction(action);
    }
};

QAccessibleInterface* helpTitleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("FWHelpTitleTextField") && object && object->isWidgetType())
        return new HelpTitleAccessible(static_cast<FWHelpTitleTextField*>(object));
    return nullptr;
}

} // namespace

FWHelpTitleTextField::FWHelpTitleTextField(QWidget* parent) : QWidget(parent), m_textColor(normalColor())
{
    // The system font is the application's general font, here at 13 points of the vendor's platform, where
    // a point is a pixel at 1x (the install rows' titles use the same size).
    m_textFont = QGuiApplication::font();
    m_textFont.setPixelSize(13);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    installAccessibility();
}

void FWHelpTitleTextField::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(helpTitleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QColor FWHelpTitleTextField::normalColor()
{
    return QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
}

QColor FWHelpTitleTextField::highlightColor()
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
}

void FWHelpTitleTextField::setStringValue(const QString& value)
{
    // Help titles come from the catalogue: the field measures and draws at most the bound of outside text.
    m_string = widgets::shownText(value);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void FWHelpTitleTextField::setTextFont(const QFont& font)
{
    m_textFont = font;
    update();
}

void FWHelpTitleTextField::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

// The rectangles are the view's own: the field is drawn in its own coordinates wherever its superview
// places it.
QRect FWHelpTitleTextField::textFrame() const
{
    return QRect(12, 4, width() - 12, height() - 8);
}

QRect FWHelpTitleTextField::bulletFrame() const
{
    return QRect(0, 8, 8, 8);
}

void FWHelpTitleTextField::resizeToFit()
{
    if (m_string.isEmpty())
        return;
    const QRect frame = textFrame();
    const QFontMetrics metrics(m_textFont);
    const int needed = metrics.boundingRect(QRect(0, 0, frame.width(), 1000), kTextFlags, m_string).height();
    const int d = needed - frame.height();
    if (d > 0) {
        const int newHeight = height() + d;
        // A height fixed by a layout would not follow resize.
        if (maximumHeight() < newHeight)
            setMaximumHeight(newHeight);
        if (minimumHeight() > 0)
            setMinimumHeight(newHeight);
        resize(width(), newHeight);
    }
}

void FWHelpTitleTextField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A list that gives the field another width may need more lines for the title.
    if (event->oldSize().width() != event->size().width())
        resizeToFit();
}

void FWHelpTitleTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_textColor);
    painter.drawEllipse(bulletFrame());
    if (m_string.isEmpty())
        return;
    painter.setFont(m_textFont);
    painter.setPen(m_textColor);
    QRect drawn;
    painter.drawText(textFrame(), kTextFlags, m_string, &drawn);
    if (hasFocus()) {
        // The keyboard focus: a line under the title.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawLine(drawn.bottomLeft() + QPoint(0, 2), drawn.bottomRight() + QPoint(0, 2));
    }
}

void FWHelpTitleTextField::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select)) {
        m_delegate.invoke([&](FWHelpTitleTextFieldDelegate* d) { d->textFieldClicked(nullptr, this); });
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Qt grabs the mouse for the widget that took the press, so the drags and the release come here even
// outside the field.
void FWHelpTitleTextField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = true;
    setTextColor(highlightColor());
    event->accept();
}

void FWHelpTitleTextField::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QColor wanted = rect().contains(event->position().toPoint()) ? highlightColor() : normalColor();
    if (wanted != m_textColor)
        setTextColor(wanted);
    event->accept();
}

void FWHelpTitleTextField::click()
{
    const QPointF centre = QRectF(rect()).center();
    QMouseEvent release(QEvent::MouseButtonRelease, centre, mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    m_delegate.invoke([&](FWHelpTitleTextFieldDelegate* d) { d->textFieldClicked(&release, this); });
}

void FWHelpTitleTextField::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = false;
    setTextColor(normalColor());
    if (rect().contains(event->position().toPoint()))
        m_delegate.invoke([&](FWHelpTitleTextFieldDelegate* d) { d->textFieldClicked(event, this); });
    event->accept();
}
