#pragma once

#include <QCheckBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

// The small preferences window from the interface resource "FWPreferences": a checkbox for each of
// "FWPrefsShowIconInMenubar" and "FWPrefsAutoLaunch" (both always hidden) and one for
// "FWPrefsUseExtendedLogging" (shown only when the window is opened with Option held). The checkboxes
// follow every write of their key. Created on first use, kept for the life of the process.
class FWPreferencesWindow : public QObject
{
    Q_OBJECT
public:
    static FWPreferencesWindow* sharedWindow();

    // Shows the extended-logging checkbox only while Option is held at this moment, then brings the
    // window to the front.
    void show();
    void hide();

    // The checkbox actions: each stores its checkbox's state under its key.
    void showIconInMenuBarButtonAction(QCheckBox* sender);
    void autoLaunchButtonAction(QCheckBox* sender);
    void useExtendedLoggingButtonAction(QCheckBox* sender);
    void windowWillClose();

    QWidget* window() const { return m_window; }
    QCheckBox* showIconInMenuBarButton() const { return m_showIconInMenuBarButton; }
    QCheckBox* autoLaunchButton() const { return m_autoLaunchButton; }
    QCheckBox* useExtendedLoggingButton() const { return m_useExtendedLoggingButton; }

private:
    FWPreferencesWindow();
    void mirror(QCheckBox* box, const QString& key);

    QPointer<QWidget> m_window;
    QPointer<QCheckBox> m_showIconInMenuBarButton;
    QPointer<QCheckBox> m_autoLaunchButton;
    QPointer<QCheckBox> m_useExtendedLoggingButton;
};
