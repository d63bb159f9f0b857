#pragma once

#include <QIcon>
#include <QString>

namespace widgets {

// The icon theme's name of the application's icon, as the desktop entry names it.
inline const QString ApplicationIconName = QStringLiteral("com.tandrel.FernwickManager");

// The application's icon: the icon theme's, so that an installed copy matches the menus and the task
// bar, else the drawing compiled into the resources (a build run from its folder, a theme without it).
QIcon applicationIcon();

} // namespace widgets
