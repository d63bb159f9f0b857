#pragma once

#include "base/FWDelegateHandle.h"
#include "engine/FWUninstallerDelegate.h"
#include "platform/Authorization.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <any>
#include <memory>
#include <optional>

// Runs uninstall scripts with administrator rights: each buffer is written to a fresh file in the
// per-user temporary folder and run by the shell (Settings::shell()) through an authorization, one after
// the other; the first failure ends the run. A script succeeds when it exits with status 0 and prints
// nothing or exactly "0\n"; a non-zero status (-1 for a script that was killed) fails it with that status
// as the error's code.
// Reports its start and, two seconds after the last script, its end to the delegate on the main thread.
//
// The uninstaller keeps itself alive until its end report has run, is destroyed on the main thread and
// removes its script files then.
class FWUninstaller : public std::enable_shared_from_this<FWUninstaller>
{
public:
    static quint32 defaultAuthorizationFlags()
    {
        return platform::Authorization::FlagInteractionAllowed | platform::Authorization::FlagExtendRights |
               platform::Authorization::FlagPreAuthorize;
    }

    // None for a null buffer.
    static std::shared_ptr<FWUninstaller> uninstallerWithScript(const QByteArray& script,
                                                                const QVariantMap& options);
    // None (and the log line "scriptsData = nil") without a list. Only options["optionAuthorizationRef"]
    // is read; the options are not kept.
    static std::shared_ptr<FWUninstaller>
    uninstallerWithScripts(const std::optional<QList<QByteArray>>& scripts, const QVariantMap& options);

    ~FWUninstaller();

    // Runs every script on the calling thread and blocks it meanwhile; answers YES. The start report is
    // handed to the main thread first, so on the main thread it arrives after start has returned.
    bool start();
    // start on a background thread of its own.
    void startInBackground();

    // The script files, in the order of the buffers.
    QStringList scriptFilePaths() const;

    void setDelegate(FWUninstallerDelegate* delegate) { m_delegate.set(delegate); }
    void clearDelegate() { m_delegate.clear(); }

    // The error of a failed run; set on the main thread just before uninstallFailed.
    const platform::Error& error() const { return m_error; }

    const std::any& representedObject() const { return m_representedObject; }
    void setRepresentedObject(std::any object) { m_representedObject = std::move(object); }

    const QVariantMap& options() const { return m_options; }
    void setOptions(const QVariantMap& options) { m_options = options; }

    const std::shared_ptr<platform::Authorization>& authorizationRef() const { return m_authorizationRef; }

private:
    struct ScriptFile
    {
        QString path;
        bool written = false; // false: the buffer could not be written, the path was only meant for it
    };

    FWUninstaller(const QList<QByteArray>& scripts, const QVariantMap& options);

    static ScriptFile writeScriptFile(const QByteArray& script);
    std::optional<platform::Error> runScript(const ScriptFile& script);

    std::shared_ptr<platform::Authorization> m_authorizationRef;
    QList<ScriptFile> m_scriptFiles;
    FWDelegateHandle<FWUninstallerDelegate> m_delegate;
    platform::Error m_error;
    std::any m_representedObject;
    QVariantMap m_options;
};
