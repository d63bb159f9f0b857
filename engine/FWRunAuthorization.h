#pragma once

#include "platform/Authorization.h"

#include <memory>

// The authorization of one installer or uninstaller run: the one passed in by the caller (never freed
// here), or one of the run's own, created and given the administrator right, and freed when the run
// lets go of it.
class FWRunAuthorization
{
public:
    enum class Failure { None, Create, Rights };

    FWRunAuthorization(std::shared_ptr<platform::Authorization> passed, quint32 flags);
    ~FWRunAuthorization();
    FWRunAuthorization(const FWRunAuthorization&) = delete;
    FWRunAuthorization& operator=(const FWRunAuthorization&) = delete;

    // The authorization to run with; null when it could not be had.
    platform::Authorization* get() const
    {
        return m_failure == Failure::None ? m_authorization.get() : nullptr;
    }
    Failure failure() const { return m_failure; }
    // The status of the failed step; Success otherwise.
    int status() const { return m_status; }

private:
    std::shared_ptr<platform::Authorization> m_authorization;
    bool m_created = false;
    Failure m_failure = Failure::None;
    int m_status = platform::Authorization::Success;
};
