/*
 * Runs a list of uninstall scripts as administrator and reports the outcome to a delegate. The
 * constructor writes the scripts to files, start runs them in order through runScript, and the
 * destructor removes them. Write failures are kept in the ScriptFile entries and surface only when
 * runScript reaches them. The reports hold a shared pointer to the uninstaller, so the files and
 * the delegate handle outlive the run itself.
 */
#include "engine/FWUninstaller.h"

#include "base/VMLogger.h"
#include "engine/FWInstaller.h"
#include "engine/FWRunAuthorization.h"
#include "engine/FWRunReporting.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

platform::Error uninstallerError(qint64 code, const QString& description, const QString& reason = QString())
{
    return platform::Error::make(QStringLiteral("FWUninstaller"), code, description, reason);
}

} // namespace

std::shared_ptr<FWUninstaller> FWUninstaller::uninstallerWithScript(const QByteArray& script,
                                                                    const QVariantMap& options)
{
    if (script.isNull())
        return nullptr;
    return uninstallerWithScripts(QList<QByteArray>{script}, options);
}

std::shared_ptr<FWUninstaller>
FWUninstaller::uninstallerWithScripts(const std::optional<QList<QByteArray>>& scripts,
                                      const QVariantMap& options)
{
    FW_OPERATION("+[FWUninstaller uninstallerWithScripts:options:]");
    // Only a missing list is refused. An empty one gives an uninstaller whose run has nothing to
    // do and ends as completed.
    if (!scripts) {
        FW_LOG_ERROR(QStringLiteral("scriptsData = nil"));
        return nullptr;
    }
    return FWRunReporting::mainThreadShared(new FWUninstaller(*scripts, options));
}

FWUninstaller::FWUninstaller(const QList<QByteArray>& scripts, const QVariantMap& options)
    : m_authorizationRef(FWInstaller::authorizationFromOptions(options))
{
    for (const QByteArray& script : scripts)
        m_scriptFiles.append(writeScriptFile(script));
}

FWUninstaller::~FWUninstaller()
{
    // A path that was not written is left alone, because a file found there would belong to
    // someone else.
    for (const ScriptFile& file : std::as_const(m_scriptFiles))
        if (file.written)
            QFile::remove(file.path);
}

FWUninstaller::ScriptFile FWUninstaller::writeScriptFile(const QByteArray& script)
{
    ScriptFile file;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = platform::Paths::temporaryDirectory();
    file.path = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    if (folder.isEmpty())
        return file;
    // A new file only (never one planted under the same name), readable by us alone.
    QFile out(file.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file;
    // QFile buffers its writes, so a full count from write alone does not show that the bytes
    // reached the file; flush brings out a late failure such as a full disk.
    const bool complete = out.write(script) == script.size() && out.flush();
    out.close();
    // A truncated script must not run as administrator, so the partial file goes and written stays
    // false.
    if (!complete) {
        QFile::remove(file.path);
        return file;
    }
    file.written = true;
    return file;
}

QStringList FWUninstaller::scriptFilePaths() const
{
    QStringList paths;
    for (const ScriptFile& file : m_scriptFiles)
        paths.append(file.path);
    return paths;
}

void FWUninstaller::startInBackground()
{
    // The captured pointer keeps the uninstaller alive until start has taken its own.
    platform::runInBackground([self = shared_from_this()] { self->start(); });
}

bool FWUninstaller::start()
{
    std::shared_ptr<FWUninstaller> self = shared_from_this();
    platform::performOnMainThread([self] {
        self->m_delegate.invoke([&](FWUninstallerDelegate* d) { d->uninstallStarted(self.get()); });
    });

    std::optional<platform::Error> failure;
    // Later scripts may rely on earlier ones: if the second of three fails, the third is not run.
    for (const ScriptFile& script : std::as_const(m_scriptFiles)) {
        failure = runScript(script);
        if (failure)
            break;
    }

    // The failure is captured by value because start has returned by the time this runs. m_error
    // is set here and not in the loop, so that it changes on the main thread only.
    FWRunReporting::reportEnd([self, failure] {
        if (!failure) {
            self->m_delegate.invoke([&](FWUninstallerDelegate* d) { d->uninstallCompleted(self.get()); });
            return;
        }
        self->m_error = *failure;
        self->m_delegate.invoke([&](FWUninstallerDelegate* d) { d->uninstallFailed(self.get()); });
    });
    // Says only that the run took place; success or failure reaches the caller through the
    // delegate.
    return true;
}

// Returns no value on success. The checks before the launch fill error, while a script that ran is
// judged by its exit status first and its output second.
std::optional<platform::Error> FWUninstaller::runScript(const ScriptFile& script)
{
    FW_OPERATION("-[FWUninstaller runScript:]");
    const QString path = script.path;
    std::optional<platform::Error> error;
    int status = platform::Authorization::Success;
    // Stays 0, with output empty, when nothing was launched; the tests at the end then fall
    // through to returning error.
    int exitStatus = 0;
    QString output;

    if (path.isEmpty()) {
        FW_LOG_ERROR(QStringLiteral("No script file path"));
        error = uninstallerError(184, QStringLiteral("An internal Error occured: 'No src file path'"));
    } else if (!script.written || !QFileInfo::exists(path)) {
        // A buffer that could not be written fails here too: skipping it would report an uninstall that
        // never ran as a success.
        FW_LOG_ERROR(QStringLiteral("File does not exist: %1").arg(path));
        error = uninstallerError(202, QStringLiteral("An internal Error occured: 'file does not exists'"));
    } else if (path.toUtf8().size() + 1 > 1023) {
        // The test counts UTF-8 bytes plus one: a path of 1022 bytes gives 1023 and passes, one of
        // 1023 gives 1024 and ends here. Accented letters take more than one byte each.
        FW_LOG_ERROR(QStringLiteral("getCString failed"));
        error = uninstallerError(211, QStringLiteral("getCString failed"));
    } else {
        // Made anew for each script. An authorization from the options is reused and left unfreed;
        // without one, each script creates its own, which is freed at the end of this block.
        const FWRunAuthorization authorization(m_authorizationRef, defaultAuthorizationFlags());
        status = authorization.status();
        if (authorization.failure() == FWRunAuthorization::Failure::Create) {
            FW_LOG_ERROR(QStringLiteral("AuthorizationCreate failed"));
            error = uninstallerError(224, QStringLiteral("AuthorizationCreate failed"));
        } else if (authorization.failure() == FWRunAuthorization::Failure::Rights) {
            error = uninstallerError(status, QStringLiteral("Uninstallation Failed"), QString());
        }
        // Null after either failure above, so the script is not launched and the error already set
        // stands.
        if (platform::Authorization* granted = authorization.get()) {
            const platform::Authorization::Execution run =
                granted->executeWithPrivileges(platform::Settings::shell(), {path});
            if (run.status != platform::Authorization::Success) {
                FW_LOG_ERROR_STATUS(QStringLiteral("Uninstaller Execution failed"), run.status);
                status = run.status;
                error = uninstallerError(267, QStringLiteral("Uninstaller Execution failed"));
            } else {
                output = QString::fromUtf8(run.output);
                exitStatus = run.exitStatus;
            }
        }
    }

    FW_LOG_EXTENDED(output);
    // A script that ends with a failure status (or is killed, -1) has not removed what it was for, whatever
    // it printed; its status is the code, so that the log tells an exit from a kill.
    if (exitStatus != 0)
        return uninstallerError(exitStatus, QStringLiteral("Uninstallation Failed"), output);
    // error is empty here if the script ran, and otherwise holds the reason it could not.
    if (output.isEmpty() || output == QLatin1String("0\n"))
        return error;
    // Exit status 0 with other text, such as "1\n", is still a failure. The text becomes the
    // reason, and a status of 0 is replaced by -1 so that the error does not carry 0 as its code.
    return uninstallerError(status != 0 ? status : -1, QStringLiteral("Uninstallation Failed"), output);
}
