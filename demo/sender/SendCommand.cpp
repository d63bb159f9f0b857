// fw-send-command: sends a command to the running Fernwick Manager on the user's session bus, as the
// plug-ins do, for trying the command channel.
//
//   fw-send-command [CODE]       a keyed archive of {"FWManagerCommand": CODE} (default 0), in Base64
//   fw-send-command --no-object  the notification without an object
//   fw-send-command --text TEXT  TEXT as the object, as it stands (for trying malformed payloads)
//   fw-send-command --fill SIZE  SIZE characters "A" as the object (for trying payloads over the limits)
//
// --repeat COUNT before any of them sends the same notification COUNT times (for trying floods).
#include "platform/DistributedNotifications.h"
#include "platform/KeyedArchiveWriter.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

#include <optional>

namespace {

const QString kChannel = QStringLiteral("com.tandrel.fernwick_manager.message");
// Larger than any payload the application reads, and than the bus takes in one message.
constexpr qint64 kMaximumFill = qint64(512) * 1024 * 1024;

int usage()
{
    QTextStream(stderr)
        << "usage: fw-send-command [--repeat COUNT] [CODE | --no-object | --text TEXT | --fill "
           "SIZE]\n";
    return 2;
}

std::optional<qint64> count(const QString& text, qint64 maximum)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0 || value > maximum)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    qint64 repeat = 1;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--repeat")) {
        const std::optional<qint64> times = count(arguments.at(1), 100000000);
        if (!times)
            return usage();
        repeat = *times;
        arguments = arguments.mid(2);
    }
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
    } else if (arguments.size() == 2 && arguments.first() == QLatin1String("--fill")) {
        const std::optional<qint64> size = count(arguments.at(1), kMaximumFill);
        if (!size)
            return usage();
        object = QString(qsizetype(*size), QLatin1Char('A'));
    } else {
        return usage();
    }
    if (!platform::DistributedNotificationCenter::post(kChannel, object, repeat)) {
        QTextStream(stderr) << "fw-send-command: the notification could not be sent (no session bus?)\n";
        return 1;
    }
    return 0;
}
