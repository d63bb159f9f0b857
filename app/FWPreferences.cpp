#include "app/FWPreferences.h"

#include "app/VMLogger.h"
#include "platform/Appearance.h"
#include "platform/Keyboard.h"
#include "platform/NotificationCenter.h"
#include "platform/PlistValue.h"
#include "platform/UiLoader.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QEvent>
#include <QWidget>

const QString FWPreferences::ShowIconInMenubarKey = QStringLiteral("FWPrefsShowIconInMenubar");
const QString FWPreferences::AutoLaunchKey = QStringLiteral("FWPrefsAutoLaunch");
const QString FWPreferences::UseExtendedLoggingKey = QStringLiteral("FWPrefsUseExtendedLogging");
const QString FWPreferences::ShowDiscontinuedProductsKey = QStringLiteral("showDiscontinuedProducts");
const QString FWPreferences::LicenseAgreementURLKey = QStringLiteral("FWLicenseAgreementURL");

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
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClose;
};

} // namespace

FWPreferences* FWPreferences::sharedPreferences()
{
    static FWPreferences* preferences = new FWPreferences; // lives to the end of the process
    return preferences;
}

FWPreferences::FWPreferences()
{
    m_window = platform::UiLoader::load(QStringLiteral("FWPreferences"));
    if (!m_window) {
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWPreferences.nib' nib"), "-[FWPreferences init]");
    } else {
        m_window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        platform::Appearance::setDark(m_window);
        m_window->installEventFilter(new CloseWatcher(this, [this] { windowWillClose(); }));
        m_showIconInMenuBarButton = platform::outlet<QCheckBox>(m_window, "showIconInMenuBarButton");
        m_autoLaunchButton = platform::outlet<QCheckBox>(m_window, "autoLaunchButton");
        m_useExtendedLoggingButton = platform::outlet<QCheckBox>(m_window, "useExtendedLoggingButton");
    }
    if (m_showIconInMenuBarButton) {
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
        m_useExtendedLoggingButton->setChecked(integerValue(propertyForKey(UseExtendedLoggingKey)) != 0);
        connect(m_useExtendedLoggingButton, &QCheckBox::clicked, this,
                [this] { useExtendedLoggingButtonAction(m_useExtendedLoggingButton); });
    }
}

QVariant FWPreferences::storedValue(const QString& key)
{
    return platform::UserDefaults::standard().object(key);
}

QVariant FWPreferences::initialDefaultValueForKey(const QString& key)
{
    if (key == ShowIconInMenubarKey)
        return QVariant(false);
    if (key == AutoLaunchKey)
        return QVariant(true);
    if (key == UseExtendedLoggingKey)
        return QVariant(false);
    return QVariant();
}

QVariant FWPreferences::propertyForKey(const QString& key) const
{
    if (key.isNull())
        return QVariant();
    const QVariant stored = storedValue(key);
    return stored.isValid() ? stored : initialDefaultValueForKey(key);
}

qint64 FWPreferences::integerValue(const QVariant& value)
{
    return platform::PlistValue::integerValue(value);
}

void FWPreferences::setDefaultProperty(const QVariant& value, const QString& key)
{
    if (key.isNull())
        return;
    platform::UserDefaults::standard().setObject(key, value);
    platform::NotificationCenter::defaultCenter().post(key, value);

    QCheckBox* box = nullptr;
    if (key == ShowIconInMenubarKey)
        box = m_showIconInMenuBarButton;
    else if (key == AutoLaunchKey)
        box = m_autoLaunchButton;
    else if (key == UseExtendedLoggingKey)
        box = m_useExtendedLoggingButton;
    if (box)
        box->setChecked(integerValue(value) != 0);
}

void FWPreferences::useExtendedLogging(bool on)
{
    setDefaultProperty(QVariant(on), UseExtendedLoggingKey);
}

bool FWPreferences::usesExtendedLogging() const
{
    return usesExtendedLoggingNow();
}

bool FWPreferences::usesExtendedLoggingNow()
{
    const QVariant stored = storedValue(UseExtendedLoggingKey);
    return platform::PlistValue::truthValue(
        stored.isValid() ? stored : initialDefaultValueForKey(UseExtendedLoggingKey));
}

void FWPreferences::show()
{
    if (m_useExtendedLoggingButton)
        m_useExtendedLoggingButton->setVisible(
            (platform::Keyboard::modifierFlags() & platform::Keyboard::Option) != 0);
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FWPreferences::hide()
{
    if (m_window)
        m_window->hide();
}

void FWPreferences::showIconInMenuBarButtonAction(QCheckBox* sender)
{
    if (sender)
        setDefaultProperty(QVariant(sender->isChecked()), ShowIconInMenubarKey);
}

void FWPreferences::autoLaunchButtonAction(QCheckBox* sender)
{
    if (sender)
        setDefaultProperty(QVariant(sender->isChecked()), AutoLaunchKey);
}

void FWPreferences::useExtendedLoggingButtonAction(QCheckBox* sender)
{
    if (sender)
        useExtendedLogging(sender->isChecked());
}

void FWPreferences::windowWillClose() {}
