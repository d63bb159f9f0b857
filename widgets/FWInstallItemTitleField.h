#pragma once

#include "base/FWDelegateHandle.h"
#include "widgets/AttributedString.h"
#include "widgets/FWInstallItemTitleFieldDelegate.h"

#include <QString>
#include <QWidget>

#include <optional>

// The clickable title of an install row: one title drawn from its top-left corner, lines broken only
// where the title has a line break, never wrapped. Single and double clicks go to the delegate; so do
// Space (as a click) and Return (as a double click) while the field has the keyboard focus, which Tab
// gives it. Screen readers read the title as the field's name.
class FWInstallItemTitleField : public QWidget
{
    Q_OBJECT
public:
    explicit FWInstallItemTitleField(QWidget* parent = nullptr);

    FWInstallItemTitleFieldDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(FWInstallItemTitleFieldDelegate* delegate) { m_delegate.set(delegate); }

    // Setting one of the two titles clears the other. A null string is no title.
    QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString& value);
    std::optional<widgets::AttributedString> attributedStringValue() const { return m_attributedStringValue; }
    void setAttributedStringValue(const widgets::AttributedString& value);

    // What is drawn: the styled title, else the plain one in bold white 13 points, else nothing.
    std::optional<widgets::AttributedString> displayedTitle() const;
    // The drawn text, for assistive technology.
    QString accessibleTitle() const;

    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void titleChanged();

    FWDelegateHandle<FWInstallItemTitleFieldDelegate> m_delegate;
    QString m_stringValue;
    std::optional<widgets::AttributedString> m_attributedStringValue;
};
