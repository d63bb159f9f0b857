#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

namespace platform {

class HttpTransport;

// One transfer of an HttpTransport, created suspended. Every member may be called from any thread.
class HttpTask
{
public:
    enum class State { Running, Suspended, Canceling, Completed };

    HttpTask(quint64 identifier, std::weak_ptr<HttpTransport> transport);

    // Unique within the process; never 0.
    quint64 taskIdentifier() const { return m_identifier; }
    State state() const { return m_state.load(); }

    // 0 until the body begins, then the announced length of the body, or -1 when the server gave none.
    qint64 countOfBytesExpectedToReceive() const { return m_expected.load(); }
    qint64 countOfBytesReceived() const { return m_received.load(); }

    // The largest body the transfer accepts before it fails; 0 for no limit. Takes effect at resume.
    void setMaximumBodySize(qint64 bytes) { m_maximumBodySize.store(bytes); }
    qint64 maximumBodySize() const { return m_maximumBodySize.load(); }

    // Starts a suspended task; false in every other state (and when its transport is gone).
    bool resume();
    // Ends a suspended or running task; it then completes with the cancellation error.
    void cancel();

private:
    friend class HttpTransport;

    const quint64 m_identifier;
    const std::weak_ptr<HttpTransport> m_transport;
    std::atomic<State> m_state{State::Suspended};
    std::atomic<qint64> m_expected{0};
    std::atomic<qint64> m_received{0};
    std::atomic<qint64> m_maximumBodySize{0};
};

} // namespace platform
