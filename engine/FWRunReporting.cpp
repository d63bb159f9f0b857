/*
 * Delays the end report of a run and brings the deletion of engine objects to the main thread.
 */
#include "engine/FWRunReporting.h"

#include "catalogue/InstalledVersionDetection.h"
#include "platform/MainThread.h"

void FWRunReporting::reportEnd(std::function<void()> report)
{
    platform::afterDelay(endReportDelay, [report = std::move(report)] {
        InstalledVersionDetection::clearBundleIdentifierCache();
        report();
    });
}

void FWRunReporting::destroyOnMainThread(std::function<void()> destroy)
{
    // On the main thread the object is gone as soon as its last reference is.
    if (platform::isMainThread())
        destroy();
    else
        platform::performOnMainThread(std::move(destroy));
}
