// fw-polkit-check-install: installs one package with administrator rights through the same engine call
// that a product row makes once its download has finished, so that scripts/polkit-check can drive the
// privileged road (platform::Authorization, pkexec, the privileged helper, the installer tool) without a
// window.
//
//   fw-polkit-check-install PACKAGE.pkg
//
// The authorization backend, the installer tool and the rest come from the FERNWICK_* settings, as for
// the application. Prints "check-install: started" when the run begins and then either
// "check-install: completed" (exit 0) or "check-install: failed: DOMAIN CODE DESCRIPTION" followed by the
// tool's output (exit 1). A run that has not ended within ten minutes ends with status 3; 2 is a wrong
// command line.
#include "engine/FWInstaller.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

namespace {

void say(const QString& line)
{
    QTextStream out(stdout);
    out << "check-install: " << line << Qt::endl;
}

class Reporter : public FWInstallerDelegate
{
public:
    void installStarted(FWInstaller*) override { say(QStringLiteral("started")); }

    void installCompleted(FWInstaller*) override
    {
        say(QStringLiteral("completed"));
        QCoreApplication::exit(0);
    }

    void installFailed(FWInstaller* installer) override
    {
        const platform::Error& error = installer->error();
        say(QStringLiteral("failed: %1 %2 %3")
                .arg(error.domain)
                .arg(error.code)
                .arg(error.localizedDescription));
        const QString output = error.localizedFailureReason.trimmed();
        if (!output.isEmpty())
            say(QStringLiteral("tool output: ") + output);
        QCoreApplication::exit(1);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1Char('-'))) {
        QTextStream(stderr) << "usage: fw-polkit-check-install PACKAGE.pkg\n";
        return 2;
    }

    // The options a catalogue entry gives a package that installs into "/".
    const QVariantMap options{{FWInstaller::optionRequiresAuthentication(), true}};
    std::shared_ptr<FWInstaller> installer = FWInstaller::installerWithFilePath(arguments.first(), options);
    if (!installer)
        return 2;
    Reporter reporter;
    installer->setDelegate(&reporter);
    installer->startInBackground();
    // The installer keeps itself alive until its end report; ours goes now, so that it is destroyed on
    // this thread when that report has run.
    installer.reset();

    // A password prompt that nobody answers must not hold the check for ever.
    QTimer::singleShot(std::chrono::minutes(10), [] {
        say(QStringLiteral("no end within ten minutes"));
        QCoreApplication::exit(3);
    });
    return app.exec();
}
