#include "catalogue/VMVersionItem.h"

#include "app/FWPreferences.h"
#include "app/VMLogger.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMUtils.h"

VMVersionItem::VMVersionItem()
    : m_releaseDate(VMUtils::currentDate()), m_productVersion(QStringLiteral("1.0")),
      m_osXVersion(QStringLiteral("10.15")),
      m_hostVersions(QVariantMap{
          {VMUtils::stringForHostApp(VMUtils::HostAppFinalCutPro), QStringLiteral("10.1")},
          {VMUtils::stringForHostApp(VMUtils::HostAppMotion), QStringLiteral("5.5")},
      })
{}

std::shared_ptr<VMVersionItem> VMVersionItem::initWithDict(const QVariant& dict)
{
    auto item = std::make_shared<VMVersionItem>();
    if (!VMCatalogueValue::isDictionary(dict)) {
        FW_LOG(
            QStringLiteral("Version entry is a %1, not a dictionary").arg(VMCatalogueValue::kindName(dict)),
            "-[VMVersionItem initWithDict:]");
        return item;
    }
    item->read(dict.toMap());
    return item;
}

void VMVersionItem::read(const QVariantMap& dict)
{
    const QVariant releaseDate = dict.value(QStringLiteral("Release Date"));
    if (releaseDate.isValid()) {
        m_releaseDate =
            VMCatalogueValue::dateFromString(releaseDate, QCalendar(QCalendar::System::Gregorian));
        if (FWPreferences::usesExtendedLoggingNow())
            VMLogger::logMessage(
                QStringLiteral("Release date: %1").arg(VMCatalogueValue::describeDate(m_releaseDate)));
    }
    m_productVersion = dict.value(QStringLiteral("Product Version"));
    m_osXVersion = dict.value(QStringLiteral("OSX Version"));
    m_hostVersions = dict.value(QStringLiteral("Host Versions"));
    m_newFeatures = quint64(VMCatalogueValue::integerValue(dict.value(QStringLiteral("New Features"))));
    m_bugFixes = quint64(VMCatalogueValue::integerValue(dict.value(QStringLiteral("Bug Fixes"))));
    m_featuresText = dict.value(QStringLiteral("New Features Description"));
    m_bugFixesText = dict.value(QStringLiteral("Bug Fixes Description"));
    m_internalComment = dict.value(QStringLiteral("Internal Comment"));
    m_versionDownloadURL = dict.value(QStringLiteral("Download URL"));
    m_versionInstallerRequiresAuthentication =
        VMCatalogueValue::truthValue(dict.value(QStringLiteral("Installer Requires Authentication")), true);
    m_versionInstallerArguments = dict.value(QStringLiteral("Installer Arguments"));
    m_productIdentifier = dict.value(QStringLiteral("Identifier"));
    m_productCheckInstalledDirectory = dict.value(QStringLiteral("Check Installed Directory"));
    m_productUninstallScriptURL = dict.value(QStringLiteral("Uninstall Script"));
    m_versionTags = dict.value(QStringLiteral("Version Tags"));
}

int VMVersionItem::compare(const VMVersionItem& other) const
{
    return VMUtils::compareVersion(productVersionString(), other.productVersionString());
}

bool VMVersionItem::containsTag(const QString& tag) const
{
    const QString tags = stringValue(m_versionTags);
    if (tag.isNull() || tags.isNull())
        return false;
    const auto isBlank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    while (start <= tags.size()) {
        qsizetype end = start;
        while (end < tags.size() && tags[end] != QLatin1Char(',') && tags[end] != QLatin1Char(' '))
            ++end;
        qsizetype first = start;
        qsizetype last = end;
        while (first < last && isBlank(tags[first]))
            ++first;
        while (last > first && isBlank(tags[last - 1]))
            --last;
        if (QStringView(tags).sliced(first, last - first) == tag)
            return true;
        start = end + 1;
    }
    return false;
}

QVariantMap VMVersionItem::installerSettings() const
{
    const QVariant url = m_versionDownloadURL;
    if (!url.isValid() || (url.typeId() == QMetaType::QString && url.toString().isEmpty()))
        return {};
    QVariantMap settings;
    settings.insert(QStringLiteral("downloadURL"), url);
    if (m_versionInstallerArguments.isValid())
        settings.insert(QStringLiteral("arguments"), m_versionInstallerArguments);
    settings.insert(QStringLiteral("requiresAuthentication"), m_versionInstallerRequiresAuthentication);
    return settings;
}

QVariant VMVersionItem::title() const
{
    const QString comment = stringValue(m_internalComment);
    if (comment.isEmpty())
        return m_productVersion;
    return QStringLiteral("%1 (%2)").arg(VMCatalogueValue::describe(m_productVersion), comment);
}
