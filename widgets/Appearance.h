#pragma once

class QApplication;
class QWidget;

namespace widgets {

// The application's dark appearance, done with Qt's Fusion style and a dark palette.
class Appearance
{
public:
    static void applyDarkApplicationStyle(QApplication& app);
    static void setDark(QWidget* widget);
    static void setLight(QWidget* widget);
};

} // namespace widgets
