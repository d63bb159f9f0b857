#include "widgets/FWInstallItemTitleField.h"

#include "widgets/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace {

class TitleFieldAccessible : public QAccessibleWidget
{
public:
    explicit TitleFieldAccessible(FWInstallItemTitleField* field)
        : QAccessibleWidget(field, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text t) const override
    {
        auto* field = static_cast<FWInstallItemTitleField*>(widget());
        if (t == QAccessible::Name)
            return field->accessibleTitle();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* titleFieldFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("FWInstallItemTitleField") && object && object->isWidgetType())
        return new TitleFieldAccessible(static_cast<FWInstallItemTitleField*>(object));
    return nullptr;
}

} // namespace

FWInstallItemTitleField::FWInstallItemTitleField(QWidget* parent) : QWidget(parent)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
}

void FWInstallItemTitleField::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(titleFieldFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void FWInstallItemTitleField::setStringValue(const QString& value)
{
    m_stringValue = value;
    m_attributedStringValue.reset();
    titleChanged();
}

void FWInstallItemTitleField::setAttributedStringValue(const widgets::AttributedString& value)
{
    m_attributedStringValue = value;
    m_stringValue = QString();
    titleChanged();
}

std::optional<widgets::AttributedString> FWInstallItemTitleField::displayedTitle() const
{
    // Titles come from the catalogue: a field lays out and draws at most the bound of outside text.
    if (m_attributedStringValue)
        return widgets::shownText(*m_attributedStringValue);
    if (m_stringValue.isNull())
        return std::nullopt;
    // The system font is the application's general font, here at 13 pixels and bold.
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    return widgets::AttributedString(widgets::shownText(m_stringValue), font,
                                     QColor::fromRgbF(1.0, 1.0, 1.0, 1.0));
}

QString FWInstallItemTitleField::accessibleTitle() const
{
    const std::optional<widgets::AttributedString> title = displayedTitle();
    return title ? title->string() : QString();
}

void FWInstallItemTitleField::titleChanged()
{
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void FWInstallItemTitleField::paintEvent(QPaintEvent*)
{
    const std::optional<widgets::AttributedString> title = displayedTitle();
    if (!title)
        return;
    QTextDocument document;
    title->fillDocument(document);
    QPainter painter(this);
    // Qt's y axis runs downwards, so the view's top edge is y = 0.
    document.drawContents(&painter, QRectF(QPointF(0, 0), document.size()));
    if (hasFocus()) {
        // The keyboard focus: a line under the title.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        const qreal y = std::min(document.size().height(), qreal(height())) - 1;
        painter.drawLine(QPointF(0, y), QPointF(std::min(document.size().width(), qreal(width())), y));
    }
}

void FWInstallItemTitleField::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    FWInstallItemTitleFieldDelegate* d = delegate();
    if (modifiers == Qt::NoModifier && d) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            d->doubleClicked(nullptr, this);
            event->accept();
            return;
        case Qt::Key_Space:
        case Qt::Key_Select:
            d->singleClicked(nullptr, this);
            event->accept();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

// Clicks are the primary button's; any other button's press goes on to the row, so that a right-button
// double click never starts what a double click starts.
void FWInstallItemTitleField::mousePressEvent(QMouseEvent* event)
{
    // Qt reports the second press of a double click as mouseDoubleClickEvent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (FWInstallItemTitleFieldDelegate* d = delegate())
        d->singleClicked(event, this);
    event->accept();
}

void FWInstallItemTitleField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (FWInstallItemTitleFieldDelegate* d = delegate())
        d->doubleClicked(event, this);
    event->accept();
}
