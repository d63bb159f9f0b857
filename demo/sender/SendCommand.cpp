// fw-send-command: sends a command to the running Fernwick Manager on the user's session bus, as the
// plug-ins do, for trying the command channel.
//
//   fw-send-command [CODE]       a keyed archive of {"FWManagerCommand": CODE} (default 0), in Base64
//   fw-send-command --no-object  the notification without an object
//   fw-send-command --text TEXT  TEXT as the object, as it stands (for trying malformed payloads)
#include "platform/DistributedNotifications.h"
#include "platform/KeyedArchiveWriter.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

namespace {

const QString kChannel = QStringLiteral("com.tandrel.fernwick_manager.message");

int usage()
{
    QTextStream(stderr) << "usage: fw-send-command [CODE | --no-object | --text TEXT]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QString object;
    if (arguments.isEmpty() || (arguments.size() == 1 && !arguments.first().startsWith(QLatin1Char('-')))) {
        bool ok = true;
        const qint64 code = arguments.isEmpty() ? 0 : arguments.first().toLongLong(&ok);
        if (!ok)
            return usage();
        const QVariantMap command{{QStringLiteral("FWManagerCommand"), code}};
        object = QString::fromLatin1(platform::KeyedArchiveWriter::archive(command).toBase64());
    } else if (arguments == QStringList{QStringLiteral("--no-object")}) {
        object = QString();
    } else if (arguments.size() == 2 && arguments.first() == QLatin1String("--text")) {
        object = arguments.at(1).isNull() ? QStringLiteral("") : arguments.at(1);
    } else {
        return usage();
    }
    if (!platform::DistributedNotificationCenter::post(kChannel, object)) {
        QTextStream(stderr) << "fw-send-command: the notification could not be sent (no session bus?)\n";
        return 1;
    }
    return 0;
}
