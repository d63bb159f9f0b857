/*
 * Runs the system installer tool on a package file, either as the current user or with privileges,
 * and reports start and end to a delegate. start picks the route from the options; each route
 * returns whether the package file existed and hands its failure back through an error object,
 * where an untouched error means success. start then passes that error to reportEnd, which stores
 * it and chooses between the completed and failed reports. The lambdas handed to other threads
 * hold a shared pointer to the installer, so it must be owned by one before it is started.
 */
#include "engine/FWInstaller.h"

#include "base/VMLogger.h"
#include "engine/FWRunAuthorization.h"
#include "engine/FWRunReporting.h"
#include "platform/MainThread.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

platform::Error installerError(qint64 code, const QString& description, const QString& reason = QString())
{
    return platform::Error::make(QStringLiteral("FWInstaller"), code, description, reason);
}

platform::Error installationFailed(qint64 code, const QString& output)
{
    return installerError(code, QStringLiteral("Installation Failed"), output);
}

// Why a tool could not be started, as the operating system puts it.
platform::Error launchError(const QString& tool)
{
    // The reason is worked out afterwards from the state of the tool's file: missing gives ENOENT,
    // present but not executable gives EACCES, and a file that passes both tests gives ENOEXEC.
    const QFileInfo info(tool);
    const int code = !info.exists() ? ENOENT : !info.isExecutable() ? EACCES : ENOEXEC;
    platform::Error error;
    error.domain = QStringLiteral("NSPOSIXErrorDomain");
    error.code = code;
    error.localizedDescription = QString::fromLocal8Bit(std::strerror(code));
    return error;
}

} // namespace

std::shared_ptr<platform::Authorization> FWInstaller::authorizationFromOptions(const QVariantMap& options)
{
    // Without the option, or with a value of another type, the conversion yields an empty pointer,
    // so the result can be null.
    return options.value(optionAuthorizationRef()).value<std::shared_ptr<platform::Authorization>>();
}

QVariant FWInstaller::authorizationOption(const std::shared_ptr<platform::Authorization>& authorization)
{
    return QVariant::fromValue(authorization);
}

std::shared_ptr<FWInstaller> FWInstaller::installerWithFilePath(const QString& filePath,
                                                                const QVariantMap& options)
{
    FW_OPERATION("+[FWInstaller installerWithFilePath:options:]");
    // Only a null string is turned away here. An empty but non-null path still makes an installer,
    // whose run then ends in a failure report.
    if (filePath.isNull()) {
        FW_LOG_ERROR(QStringLiteral("filePath = nil"));
        return nullptr;
    }
    return FWRunReporting::mainThreadShared(new FWInstaller(filePath, options));
}

FWInstaller::FWInstaller(const QString& filePath, const QVariantMap& options)
    : m_authorizationRef(authorizationFromOptions(options)), m_filePath(filePath), m_options(options)
{}

FWInstaller::~FWInstaller()
{
    // The removal is tied to the installer's lifetime, not to the outcome: with the flag set, the
    // package goes after a failed run too, and stays on disk as long as anyone holds the
    // installer.
    if (m_deleteFileAfterInstallation && !m_filePath.isEmpty())
        QFile::remove(m_filePath);
}

void FWInstaller::startInBackground()
{
    platform::runInBackground([self = shared_from_this()] { self->start(); });
}

bool FWInstaller::start()
{
    platform::Error error;
    // A missing option reads as false and so selects the run as the current user. The result tells
    // whether the file existed, not whether it was installed; success or failure is known only
    // through the delegate and the stored error.
    const bool fileExisted = m_options.value(optionRequiresAuthentication()).toBool()
                                 ? installWithAuthorization(&error)
                                 : installAsUser(&error);
    reportEnd(error);
    return fileExisted;
}

bool FWInstaller::installAsUser(platform::Error* error)
{
    FW_OPERATION("-[FWInstaller installAsUser:]");
    const QString path = m_filePath;
    if (path.isEmpty()) {
        FW_LOG_ERROR(QStringLiteral("No src file path"));
        *error = installerError(157, QStringLiteral("An internal Error occured: 'No src file path'"));
        return false;
    }
    // The comparison is case-sensitive and looks only at what follows the last dot: "Tool.1.pkg"
    // passes, "Tool.PKG" does not.
    if (QFileInfo(path).suffix() != QLatin1String("pkg")) {
        FW_LOG_ERROR(QStringLiteral("Not a pkg file"));
        *error = installerError(164, QStringLiteral("An internal Error occured: 'Not a pkg file'"));
        return QFileInfo::exists(path);
    }
    if (!QFileInfo::exists(path)) {
        FW_LOG_ERROR(QStringLiteral("File does not exist: %1").arg(path));
        *error = installerError(172, QStringLiteral("An internal Error occured: 'file does not exists'"));
        return false;
    }

    // Comes after the checks, so a path refused above produces a failed report with no started
    // report before it. The privileged route reports the start first, even for a path it then
    // refuses.
    reportStart();

    QStringList arguments{QStringLiteral("-pkg"), path, QStringLiteral("-target"),
                          QStringLiteral("CurrentUserHomeDirectory")};
    // The extra arguments are one argument, blanks and all: no shell ever splits them.
    const QString extra = m_options.value(optionArguments()).toString();
    if (!extra.isEmpty())
        arguments.append(extra);

    const QString tool = platform::Settings::installerTool();
    const platform::ProcessResult run = platform::Process::run(tool, arguments);
    if (!run.started) {
        *error = launchError(tool);
        // True although nothing ran, because the package file itself was found.
        return true;
    }
    const QString output = QString::fromUtf8(run.standardOutput);
    platform::SystemLog::write(QStringLiteral("installer output: %1").arg(output));
    // A tool that ends with a failure status has not installed the package, whatever it printed.
    if (run.exitStatus != 0)
        *error = installationFailed(run.exitStatus, output);
    return true;
}

bool FWInstaller::installWithAuthorization(platform::Error* error)
{
    FW_OPERATION("-[FWInstaller installWithAuthorization:]");
    reportStart();

    const QString path = m_filePath;
    // Read, and deliberately not passed: the privileged run has one fixed command line, so that nothing
    // from the catalogue reaches a tool that runs as root (the privileged helper accepts no other).
    const QString extra = m_options.value(optionArguments()).toString();
    Q_UNUSED(extra);

    // Taken before the tool runs, so the answer describes the file as it was at the start.
    const bool fileExisted = !path.isEmpty() && QFileInfo::exists(path);
    bool checked = false;
    if (path.isEmpty())
        FW_LOG_ERROR(QStringLiteral("No src file path"));
    else if (QFileInfo(path).suffix() != QLatin1String("pkg"))
        FW_LOG_ERROR(QStringLiteral("Not a pkg file"));
    else if (!fileExisted)
        FW_LOG_ERROR(QStringLiteral("File does not exist: %1").arg(path));
    else if (path.toUtf8().size() + 1 > 1023)
        FW_LOG_ERROR(QStringLiteral("getCString failed"));
    else
        checked = true;

    int status = platform::Authorization::Success;
    QString output;
    if (checked) {
        const FWRunAuthorization authorization(m_authorizationRef, defaultAuthorizationFlags());
        status = authorization.status();
        if (authorization.failure() == FWRunAuthorization::Failure::Create)
            FW_LOG_ERROR(QStringLiteral("AuthorizationCreate failed"));
        // No pointer means no run: the output stays empty, and the status taken from the
        // authorization becomes the error code below.
        if (platform::Authorization* granted = authorization.get()) {
            const platform::Authorization::Execution run = granted->executeWithPrivileges(
                platform::Settings::installerTool(),
                {QStringLiteral("-pkg"), path, QStringLiteral("-target"), QStringLiteral("/")});
            if (run.status != platform::Authorization::Success) {
                FW_LOG_ERROR_STATUS(QStringLiteral("Installer Execution failed"), run.status);
                status = run.status;
            } else {
                output = QString::fromUtf8(run.output);
            }
        }
    }

    FW_LOG_EXTENDED(output);
    // The tool says "upgrade" when the package replaced files and "install" for a first install; both
    // are a success.
    if (!output.contains(QLatin1String("The upgrade was successful")) &&
        !output.contains(QLatin1String("The install was successful")))
        *error = installationFailed(status != 0 ? status : -1, output);
    return fileExisted;
}

void FWInstaller::reportStart()
{
    platform::performOnMainThread([self = shared_from_this()] {
        self->m_delegate.invoke([&](FWInstallerDelegate* d) { d->installStarted(self.get()); });
    });
}

void FWInstaller::reportEnd(const platform::Error& error)
{
    FWRunReporting::reportEnd([self = shared_from_this(), error] {
        if (error.isNull()) {
            self->m_delegate.invoke([&](FWInstallerDelegate* d) { d->installCompleted(self.get()); });
            return;
        }
        // Stored before the delegate is called, so that it can already read the error from the
        // installer inside installFailed.
        self->m_error = error;
        self->m_delegate.invoke([&](FWInstallerDelegate* d) { d->installFailed(self.get()); });
    });
}
