#include "app/AppDelegate.h"
#include "widgets/Appearance.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fernwick Manager"));
    QApplication::setOrganizationName(QStringLiteral("tandrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::Appearance::applyDarkApplicationStyle(app);

    AppDelegate delegate;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppIcon.png")));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
