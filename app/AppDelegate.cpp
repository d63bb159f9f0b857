#include "app/AppDelegate.h"

#include "app/Resources.h"

AppDelegate::AppDelegate()
{
    fwInitResources();
}

void AppDelegate::applicationDidFinishLaunching() {}
