#include "app/AppDelegate.h"
#include "base/VMLogger.h"
#include "platform/BackgroundWork.h"
#include "platform/DisplayCheck.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "platform/TemporaryFiles.h"
#include "platform/TerminationSignal.h"
#include "widgets/Appearance.h"
#include "widgets/ApplicationIcon.h"
#include "widgets/PictureDecoder.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const QString kCommandName = QStringLiteral("fernwick-manager");
const QString kServiceName = QStringLiteral("com.tandrel.FernwickManager");
// How long a second launch waits for the running instance to answer before it gives up.
constexpr int kActivationTimeoutMs = 5000;

struct LaunchOptions
{
    bool extendedLogging = false;
    // Qt's own -platform and -display, which decide where the windows go.
    QString platform;
    QString display;
};

void printTo(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int usageError(const QString& message)
{
    printTo(stderr, kCommandName + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + kCommandName +
                        QStringLiteral(" --help' for more information.\n"));
    return 2;
}

// The options that QGuiApplication, its X11 plug-in and QApplication take out of the command line when the
// application object is made. They are accepted here unseen, so that "-display :1" or "-style fusion"
// reach Qt as they always have.
void acceptQtOptions(QCommandLineParser& parser)
{
    const char* withValue[] = {"platform",
                               "platformpluginpath",
                               "platformtheme",
                               "plugin",
                               "qwindowgeometry",
                               "geometry",
                               "qwindowtitle",
                               "title",
                               "qwindowicon",
                               "icon",
                               "session",
                               "display",
                               "name",
                               "visual",
                               "style",
                               "stylesheet"};
    const char* flags[] = {"reverse", "widgetcount", "nograb", "dograb", "testability", "qdevel"};
    for (const char* name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The argument as the user typed it for an option name that the parser did not know.
QString typedOption(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments.mid(1)) {
        QString bare = argument;
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        bare = bare.section(QLatin1Char('='), 0, 0);
        if (argument.startsWith(QLatin1Char('-')) && bare == name)
            return argument.section(QLatin1Char('='), 0, 0);
    }
    return QStringLiteral("--") + name;
}

// The command line, read before any application object is made: --help and --version answer without a
// display or a session bus, and a wrong command line ends with status 2 before anything shows. The exit
// status when the process ends here, else what the launch asks for.
std::optional<int> readCommandLine(const QStringList& arguments, LaunchOptions& launch)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Keeps the Fernwick effects plug-ins up to date. While it runs, launching it again "
                       "brings its window forward."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Turns extended logging on for this run and shows the log "
                                                "window, as holding Shift at launch does."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(log);
    acceptQtOptions(parser);

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(
                QStringLiteral("unknown option '%1'").arg(typedOption(arguments, unknown.first())));
        return usageError(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        // The usage line names the program by how it was started, which the parser takes from an
        // application object; this one lives only for the help, which needs no more than that.
        int argc = 1;
        QByteArray program = arguments.value(0, kCommandName).toLocal8Bit();
        char* argv[] = {program.data(), nullptr};
        QCoreApplication forHelp(argc, argv);
        printTo(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        printTo(stdout, AppDelegate::versionLine(QCoreApplication::applicationName(),
                                                 platform::Settings::bundleVersion()) +
                            QLatin1Char('\n'));
        return 0;
    }
    launch.extendedLogging = parser.isSet(log);
    launch.platform = parser.value(QStringLiteral("platform"));
    launch.display = parser.value(QStringLiteral("display"));
    return std::nullopt;
}

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    FW_OPERATION("main()");
    // A download that meets a file-size limit fails as on a full disk instead of ending the manager.
    platform::Process::ignoreFileSizeLimitSignal();
    QApplication::setApplicationName(QStringLiteral("Fernwick Manager"));
    QApplication::setOrganizationName(QStringLiteral("tandrel"));
    QApplication::setApplicationVersion(platform::Settings::bundleVersion());
    LaunchOptions launch;
    if (const std::optional<int> status = readCommandLine(argumentList(argc, argv), launch))
        return *status;
    // Qt would end with an abort and a word about reinstalling; one line says what to set instead.
    if (const std::optional<QString> display =
            platform::DisplayCheck::unansweredXDisplay(launch.platform, launch.display)) {
        printTo(stderr, kCommandName + QStringLiteral(": cannot open the display ") + *display +
                            QStringLiteral("; set DISPLAY or WAYLAND_DISPLAY\n"));
        return 1;
    }

    QApplication app(argc, argv);
    // Every background task of the run goes here; the pool is drained when the event loop has ended.
    platform::BackgroundWork backgroundWork(platform::BackgroundWork::Scope::Application);
    widgets::PictureDecoder::limitAllocations();
    QGuiApplication::setDesktopFileName(kServiceName);
    QApplication::setQuitOnLastWindowClosed(false);

    // One manager per user: a second launch brings the first one's window forward and ends.
    platform::SingleInstance instance(kServiceName);
    const platform::SingleInstance::Outcome claim =
        instance.claimOrActivate(platform::SingleInstance::launchPlatformData(), kActivationTimeoutMs);
    // A launch that does not become the manager ends at once, as the manager's own quit does: it has shown
    // nothing and holds nothing, and the graphical libraries' teardown is not worth waiting for (fontconfig
    // keeps its caches to the end, which leak checkers then report).
    switch (claim) {
    case platform::SingleInstance::Outcome::OtherActivated:
        std::_Exit(0);
    case platform::SingleInstance::Outcome::OtherNotAnswering:
    case platform::SingleInstance::Outcome::Failed:
        // Two managers would install and remove the same products side by side.
        printTo(stderr, kCommandName + QStringLiteral(": ") + instance.errorMessage() +
                            QStringLiteral("; not starting a second Fernwick Manager.\n"));
        std::_Exit(1);
    case platform::SingleInstance::Outcome::Claimed:
    case platform::SingleInstance::Outcome::NoSessionBus:
        break;
    }
    // What a killed run left in the temporary folder goes; from here on the folder is in use until the end.
    const platform::TemporaryFiles::Sweep temporaryFiles = platform::TemporaryFiles::sweepLeftovers();

    widgets::Appearance::applyDarkApplicationStyle(app);
    AppDelegate delegate;
    if (claim == platform::SingleInstance::Outcome::NoSessionBus)
        FW_LOG(QStringLiteral("Running without the one-instance check: ") + instance.errorMessage());
    QObject::connect(&instance, &platform::SingleInstance::activationRequested, &delegate,
                     &AppDelegate::activateManagerWindow);
    QApplication::setWindowIcon(widgets::applicationIcon());
    delegate.setExtendedLoggingRequested(launch.extendedLogging);
    delegate.applicationDidFinishLaunching();
    platform::TerminationSignal::quitApplicationOnSignal();
    const int status = QApplication::exec();
    // An orderly quit: the windows are closed and applicationWillTerminate has run. Running background
    // tasks (an installer, an uninstall script) get a few seconds to end; those that have not started are
    // dropped, and so is whatever reaches the main thread's queue from now on. The process then ends
    // without tearing down the application: a task still running past the bound might reach any object,
    // and the graphical libraries' teardown is not worth waiting for.
    backgroundWork.drain(platform::BackgroundWork::defaultDrainBound());
    std::_Exit(status);
}
