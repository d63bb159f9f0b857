#include "widgets/ApplicationIcon.h"

namespace widgets {

namespace {

QIcon resourceIcon()
{
    // The SVG scales to every size; the PNG serves where Qt's SVG icon engine is not installed.
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/com.tandrel.FernwickManager.svg"));
    icon.addFile(QStringLiteral(":/AppIcon.png"), QSize(128, 128));
    return icon;
}

} // namespace

QIcon applicationIcon()
{
    return QIcon::fromTheme(ApplicationIconName, resourceIcon());
}

} // namespace widgets
