/*
 * Loads the preferences window and ties its three checkboxes to FWPreferences in both directions.
 * A click runs an action method, which writes the setting; the notification of that write comes
 * back through mirror() and sets the checkbox. A write made elsewhere takes only the second half
 * of that path. The circle ends there, because the actions hang on clicked, which setChecked()
 * does not emit.
 */
#include "app/FWPreferencesWindow.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"
#include "widgets/Appearance.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"

#include <QCheckBox>
#include <QEvent>
#include <QWidget>

#include <functional>

namespace {

// Closing the window by its own control is the same as hide, and is reported to the owner.
class CloseWatcher : public QObject
{
public:
    CloseWatcher(QObject* parent, std::function<void()> onClose)
        : QObject(parent), m_onClose(std::move(onClose))
    {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            m_onClose();
        // The base class returns false, so the close event still reaches the window; returning
        // true would swallow it and the window would stay open.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClose;
};

} // namespace

FWPreferencesWindow* FWPreferencesWindow::sharedWindow()
{
    static FWPreferencesWindow* window = new FWPreferencesWindow; // lives to the end of the process
    return window;
}

FWPreferencesWindow::FWPreferencesWindow()
{
    FW_OPERATION("-[FWPreferencesWindow init]");
    m_window = widgets::UiLoader::load(QStringLiteral("FWPreferences"));
    // Without the resource the window and checkbox pointers stay null and nothing is connected.
    // sharedWindow() keeps handing out this same object, so loading is not tried again.
    if (!m_window) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWPreferences.nib' nib"));
        return;
    }
    m_window->setWindowFlags(Qt::Dialog);
    widgets::Appearance::setDark(m_window);
    // The watcher is a child of this object and not of the window, so its callback cannot outlive
    // the object it captures.
    m_window->installEventFilter(new CloseWatcher(this, [this] { windowWillClose(); }));
    m_showIconInMenuBarButton = widgets::outlet<QCheckBox>(m_window, "showIconInMenuBarButton");
    m_autoLaunchButton = widgets::outlet<QCheckBox>(m_window, "autoLaunchButton");
    m_useExtendedLoggingButton = widgets::outlet<QCheckBox>(m_window, "useExtendedLoggingButton");

    if (m_showIconInMenuBarButton) {
        // Hidden but still connected and mirrored, so its state keeps following the key; show()
        // does not bring it back.
        m_showIconInMenuBarButton->hide();
        connect(m_showIconInMenuBarButton, &QCheckBox::clicked, this,
                [this] { showIconInMenuBarButtonAction(m_showIconInMenuBarButton); });
    }
    if (m_autoLaunchButton) {
        m_autoLaunchButton->hide();
        connect(m_autoLaunchButton, &QCheckBox::clicked, this,
                [this] { autoLaunchButtonAction(m_autoLaunchButton); });
    }
    if (m_useExtendedLoggingButton) {
        // mirror() hears only of later writes, so the present state is set here. With nothing
        // stored, the built-in false gives 0 and the box starts unchecked.
        const QVariant stored =
            FWPreferences::sharedPreferences()->propertyForKey(FWPreferences::UseExtendedLoggingKey);
        m_useExtendedLoggingButton->setChecked(FWPreferences::integerValue(stored) != 0);
        connect(m_useExtendedLoggingButton, &QCheckBox::clicked, this,
                [this] { useExtendedLoggingButtonAction(m_useExtendedLoggingButton); });
    }
    mirror(m_showIconInMenuBarButton, FWPreferences::ShowIconInMenubarKey);
    mirror(m_autoLaunchButton, FWPreferences::AutoLaunchKey);
    mirror(m_useExtendedLoggingButton, FWPreferences::UseExtendedLoggingKey);
}

// Every write of the key sets the checkbox from the new value's integer value (0 is off).
void FWPreferencesWindow::mirror(QCheckBox* box, const QString& key)
{
    if (!box)
        return;
    // The observer is registered for this object, which may outlast the checkbox; the QPointer
    // turns null when the box is destroyed, and the callback then does nothing.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, key, [box = QPointer<QCheckBox>(box)](const platform::Notification& note) {
            // The pointer form of any_cast gives null instead of throwing when the object is no
            // QVariant; that counts as off, as does a removed setting.
            const QVariant* value = std::any_cast<QVariant>(&note.object);
            if (box)
                box->setChecked(value && FWPreferences::integerValue(*value) != 0);
        });
}

// The choice is made afresh at each call: a box shown by one opening is hidden again by the next
// one without the key, and pressing the key while the window is open changes nothing.
void FWPreferencesWindow::show()
{
    // Window managers take Alt (Option) with a click for moving windows, so Shift counts as Option here.
    if (m_useExtendedLoggingButton)
        m_useExtendedLoggingButton->setVisible((platform::Keyboard::modifierFlags() &
                                                (platform::Keyboard::Option | platform::Keyboard::Shift)) !=
                                               0);
    widgets::orderFront(m_window);
}

void FWPreferencesWindow::hide()
{
    if (m_window)
        m_window->hide();
}

// clicked arrives after the box has toggled, so isChecked() is already the new state.
void FWPreferencesWindow::showIconInMenuBarButtonAction(QCheckBox* sender)
{
    if (sender)
        FWPreferences::sharedPreferences()->setDefaultProperty(QVariant(sender->isChecked()),
                                                               FWPreferences::ShowIconInMenubarKey);
}

void FWPreferencesWindow::autoLaunchButtonAction(QCheckBox* sender)
{
    if (sender)
        FWPreferences::sharedPreferences()->setDefaultProperty(QVariant(sender->isChecked()),
                                                               FWPreferences::AutoLaunchKey);
}

void FWPreferencesWindow::useExtendedLoggingButtonAction(QCheckBox* sender)
{
    if (sender)
        FWPreferences::sharedPreferences()->useExtendedLogging(sender->isChecked());
}

// Nothing is left to save on closing, since each click was stored at once by its action.
void FWPreferencesWindow::windowWillClose() {}
