#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <type_traits>

// A delegate that is not owned, held so that a report arriving after the delegate has gone is dropped
// instead of reaching freed memory: a QObject delegate is watched through a QPointer, any other delegate
// is held as a weak_ptr. Set and used on the main thread (or before the run starts).
template <class Protocol>
class FWDelegateHandle
{
public:
    void clear()
    {
        m_object.clear();
        m_raw = nullptr;
        m_weak.reset();
    }

    // A QObject that implements the protocol; forgotten when the object is destroyed.
    template <class T>
    void set(T* delegate)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<Protocol, T>,
                      "a raw delegate pointer must be a QObject implementing the protocol");
        clear();
        m_object = delegate;
        m_raw = delegate;
    }

    void set(const std::shared_ptr<Protocol>& delegate)
    {
        clear();
        m_weak = delegate;
    }

    // Calls fn with the delegate when it is still there; answers whether it was.
    template <class F>
    bool invoke(F&& fn) const
    {
        if (m_raw) {
            if (!m_object)
                return false;
            fn(m_raw);
            return true;
        }
        if (std::shared_ptr<Protocol> d = m_weak.lock()) {
            fn(d.get());
            return true;
        }
        return false;
    }

    bool isSet() const { return m_raw ? !m_object.isNull() : !m_weak.expired(); }

private:
    QPointer<QObject> m_object;
    Protocol* m_raw = nullptr;
    std::weak_ptr<Protocol> m_weak;
};
