/*
 * Obtains the administrator right, either for the lifetime of a run object or as a plain result
 * that the caller owns. Both ways create an authorization first and then ask it for the right,
 * keeping the status of the step that failed.
 */
#include "engine/FWRunAuthorization.h"

#include "base/FWPreferences.h"
#include "base/VMLogger.h"

FWRunAuthorization::FWRunAuthorization(std::shared_ptr<platform::Authorization> passed, quint32 flags)
    : m_authorization(std::move(passed))
{
    if (m_authorization)
        return;
    m_status = platform::Authorization::create(&m_authorization);
    if (m_status != platform::Authorization::Success) {
        m_failure = Failure::Create;
        return;
    }
    // Set before the right is asked for, so that the destructor frees the authorization even when
    // the right is refused.
    m_created = true;
    m_status = m_authorization->copyRights(platform::Authorization::adminRight(), flags);
    if (m_status != platform::Authorization::Success)
        m_failure = Failure::Rights;
}

FWRunAuthorization::~FWRunAuthorization()
{
    if (m_created)
        m_authorization->free();
}

FWRunAuthorization::AdministratorRight FWRunAuthorization::obtainAdministratorRight(quint32 flags,
                                                                                    const char* operation)
{
    FW_CALLER_OPERATION(operation);
    AdministratorRight right;
    right.created = platform::Authorization::create(&right.authorization);
    if (right.created != platform::Authorization::Success || !right.authorization) {
        right.authorization.reset();
        // Repeats the creation status, so that a caller reading only rights sees the real cause
        // instead of the initial InternalError.
        right.rights = right.created;
        if (operation && FWPreferences::usesExtendedLoggingNow())
            FW_LOG_ERROR_STATUS(QStringLiteral("AuthorizationCreate failed"), right.created);
        return right;
    }
    right.rights = right.authorization->copyRights(platform::Authorization::adminRight(), flags);
    return right;
}
