#pragma once

#include "base/FWDelegateHandle.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class FWHelpTitleTextField;
class QMouseEvent;

// Hears a completed click on a help title; the event is none when a key stands for the click.
class FWHelpTitleTextFieldDelegate : public FWDelegate
{
public:
    virtual ~FWHelpTitleTextFieldDelegate() = default;
    virtual void textFieldClicked(QMouseEvent* event, FWHelpTitleTextField* textField) = 0;
};

// The title of a help row: a bullet, then the title word-wrapped beside it. The title lights up while the
// left button is held on it, and a release inside the field is a click for the delegate; a release
// outside does nothing. With the keyboard focus, which Tab gives it, Return or Space is a click. Screen
// readers read the title as the name of a link.
class FWHelpTitleTextField : public QWidget
{
    Q_OBJECT
public:
    explicit FWHelpTitleTextField(QWidget* parent = nullptr);

    static QColor normalColor();
    static QColor highlightColor();

    FWHelpTitleTextFieldDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FWHelpTitleTextFieldDelegate* delegate) { m_delegate.set(delegate); }

    // Each setter redraws. A null string is no text.
    QString stringValue() const { return m_string; }
    void setStringValue(const QString& value);
    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont& font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    // Where the text goes: 12 points in from the left, 4 from the top and the bottom.
    QRect textFrame() const;
    // Where the bullet goes: the 8 x 8 square 8 points below the top, at the left edge.
    QRect bulletFrame() const;
    // Makes the field taller when its text needs more height than textFrame offers; never shrinks it.
    void resizeToFit();
    // What a completed click does (the accessible action of the link).
    void click();

    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    FWDelegateHandle<FWHelpTitleTextFieldDelegate> m_delegate;
    QFont m_textFont;
    QColor m_textColor;
    QString m_string;
    bool m_tracking = false;
};
