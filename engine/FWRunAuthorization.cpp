#include "engine/FWRunAuthorization.h"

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
