/*
 * Builds one dark palette in code and gives it either to the whole application, along with the
 * Fusion style, or to a single widget. The way back for a widget is the standard palette of the
 * application's current style. No call remembers the palette it replaces.
 */
#include "widgets/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace widgets {

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(0x4d, 0x9d, 0xff));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Setting a colour without a group fills the active, inactive and disabled groups alike, so
    // these three calls must follow the general ones; placed earlier, their 0x80 grey would be
    // overwritten with 0xe6.
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return p;
}

} // namespace

void Appearance::applyDarkApplicationStyle(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(darkPalette());
}

void Appearance::setDark(QWidget* widget)
{
    if (!widget)
        return;
    widget->setPalette(darkPalette());
}

void Appearance::setLight(QWidget* widget)
{
    if (!widget)
        return;
    // Asks the style, not the application, whose own palette may be the dark one.
    widget->setPalette(QApplication::style()->standardPalette());
}

} // namespace widgets
