/*
 * Moves a task through its states with atomic exchanges and hands the work to its transport by
 * identifier. The transport is held weakly, so a task may outlive it.
 */
#include "platform/HttpTask.h"

#include "platform/HttpTransport.h"

namespace platform {

HttpTask::HttpTask(quint64 identifier, std::weak_ptr<HttpTransport> transport)
    : m_identifier(identifier), m_transport(std::move(transport))
{}

bool HttpTask::resume()
{
    State expected = State::Suspended;
    // Of several callers at once, one wins the exchange.
    if (!m_state.compare_exchange_strong(expected, State::Running))
        return false;
    const std::shared_ptr<HttpTransport> transport = m_transport.lock();
    if (!transport || !transport->resumeTask(m_identifier)) {
        m_state.store(State::Completed);
        return false;
    }
    return true;
}

void HttpTask::cancel()
{
    State current = m_state.load();
    while (current == State::Suspended || current == State::Running) {
        // A failed exchange reloads current, so the loop ends once the task has completed
        // elsewhere.
        if (m_state.compare_exchange_weak(current, State::Canceling)) {
            if (const std::shared_ptr<HttpTransport> transport = m_transport.lock())
                transport->cancelTask(m_identifier);
            return;
        }
    }
}

} // namespace platform
