#pragma once

#include <functional>
#include <memory>

// What the installer and the uninstaller share about their reports and their lifetime.
class FWRunReporting
{
public:
    // The end report of a run follows the tool by this many seconds (scaled by the test time scale).
    static constexpr double endReportDelay = 2.0;

    // Hands the end report to the main thread without waiting; there it runs endReportDelay seconds
    // later, right after the installed-version cache has been cleared, so that a re-detection started by
    // the report reads the disk again.
    static void reportEnd(std::function<void()> report);

    // Engine objects are destroyed on the main thread only: whichever thread lets go of the last
    // reference, the object is deleted there.
    template <class T>
    static std::shared_ptr<T> mainThreadShared(T* object)
    {
        return std::shared_ptr<T>(object, [](T* p) { destroyOnMainThread([p] { delete p; }); });
    }

private:
    static void destroyOnMainThread(std::function<void()> destroy);
};
