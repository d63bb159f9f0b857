#pragma once

#include "platform/Authorization.h"

#include <memory>

// The authorization of one installer or uninstaller run: the one passed in by the caller (never freed
// here), or one of the run's own, created and given the administrator right, and freed when the run
// lets go of it.
class FWRunAuthorization
{
public:
    // An authorization of the caller's own with the administrator right asked for, as the rows and tools
    // obtain one for a whole run. The authorization is none when it could not be created; otherwise the
    // caller frees it, whether or not the right was granted.
    struct AdministratorRight
    {
        std::shared_ptr<platform::Authorization> authorization;
        int created = platform::Authorization::InternalError;
        int rights = platform::Authorization::InternalError;
        bool granted() const { return authorization && rights == platform::Authorization::Success; }
    };
    // Blocks (the password dialogue may wait for the user): a background thread's call. With an
    // operation, a failed creation is logged there ("AuthorizationCreate failed" with its status, while
    // extended logging is on).
    static AdministratorRight obtainAdministratorRight(quint32 flags, const char* operation = nullptr);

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
