#pragma once

#include "base/FWDelegateHandle.h"
#include "catalogue/VMInstallerOptions.h"
#include "engine/FWInstallerDelegate.h"
#include "platform/Authorization.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

#include <any>
#include <atomic>
#include <memory>

// Installs one downloaded package with the package installer tool (Settings::installerTool()): as the
// user into the home folder, or with administrator rights into "/". Reports its start and, two seconds
// after the tool has finished, its end to the delegate on the main thread.
//
// Use: create with installerWithFilePath, set the delegate (and deleteFileAfterInstallation, the
// represented object), keep the reference, then call start on a background thread (or startInBackground).
// The installer keeps itself alive until its end report has run, and is destroyed on the main thread.
class FWInstaller : public std::enable_shared_from_this<FWInstaller>
{
public:
    // The keys of the options dictionary that configures an installer or uninstaller run (see
    // VMInstallerOptions). A run uses the authorization of optionAuthorizationRef unchanged and never
    // frees it.
    static QString optionDownloadURL() { return VMInstallerOptions::downloadURL(); }
    static QString optionArguments() { return VMInstallerOptions::arguments(); }
    static QString optionRequiresAuthentication() { return VMInstallerOptions::requiresAuthentication(); }
    static QString optionAuthorizationRef() { return VMInstallerOptions::authorizationRef(); }
    static QString optionBundleIdentifier() { return VMInstallerOptions::bundleIdentifier(); }

    // The authorization in options["optionAuthorizationRef"], or none.
    static std::shared_ptr<platform::Authorization> authorizationFromOptions(const QVariantMap& options);
    static QVariant authorizationOption(const std::shared_ptr<platform::Authorization>& authorization);

    // The flags of every right asked for: interaction allowed, extend rights, pre-authorize.
    static quint32 defaultAuthorizationFlags()
    {
        return platform::Authorization::FlagInteractionAllowed | platform::Authorization::FlagExtendRights |
               platform::Authorization::FlagPreAuthorize;
    }

    // None (and the log line "filePath = nil") for a null path.
    static std::shared_ptr<FWInstaller> installerWithFilePath(const QString& filePath,
                                                              const QVariantMap& options);

    ~FWInstaller();

    // Runs the whole install on the calling thread and blocks it until the tool has finished. Answers
    // whether the package file existed when the run began. The end is reported in every case.
    bool start();
    // start on a background thread of its own.
    void startInBackground();

    QString filePath() const { return m_filePath; }
    const QVariantMap& options() const { return m_options; }
    void setOptions(const QVariantMap& options) { m_options = options; }

    // The delegate is not owned (see FWDelegateHandle); set it on the main thread or before start.
    void setDelegate(FWInstallerDelegate* delegate) { m_delegate.set(delegate); }
    void clearDelegate() { m_delegate.clear(); }

    // The error of a failed run; set on the main thread just before installFailed.
    const platform::Error& error() const { return m_error; }

    bool deleteFileAfterInstallation() const { return m_deleteFileAfterInstallation; }
    void setDeleteFileAfterInstallation(bool on) { m_deleteFileAfterInstallation = on; }

    const std::any& representedObject() const { return m_representedObject; }
    void setRepresentedObject(std::any object) { m_representedObject = std::move(object); }

    const std::shared_ptr<platform::Authorization>& authorizationRef() const { return m_authorizationRef; }

private:
    FWInstaller(const QString& filePath, const QVariantMap& options);

    bool installAsUser(platform::Error* error);
    bool installWithAuthorization(platform::Error* error);
    void reportStart();
    void reportEnd(const platform::Error& error);

    std::shared_ptr<platform::Authorization> m_authorizationRef;
    std::atomic<bool> m_deleteFileAfterInstallation{false};
    const QString m_filePath;
    FWDelegateHandle<FWInstallerDelegate> m_delegate;
    platform::Error m_error;
    std::any m_representedObject;
    QVariantMap m_options;
};
