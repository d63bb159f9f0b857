#pragma once

#include <QObject>

// The application delegate: runs the start-up sequence and answers the manager window's requests.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    AppDelegate();
    void applicationDidFinishLaunching();
};
