#pragma once

#include <memory>

// The base of every delegate protocol. It carries a token that lives exactly as long as the delegate
// object, so that an owner that does not own its delegate can tell whether the delegate is still there,
// whatever the delegate's class: a row, a window, an engine object or a plain object in a test.
class FWDelegate
{
protected:
    FWDelegate() = default;
    // A copy is another delegate, with a token of its own.
    FWDelegate(const FWDelegate&) {}
    FWDelegate& operator=(const FWDelegate&) { return *this; }
    ~FWDelegate() = default;

private:
    template <class>
    friend class FWDelegateHandle;
    std::shared_ptr<const bool> m_lifetimeToken = std::make_shared<const bool>(true);
};

// A delegate that is not owned, held so that a report arriving after the delegate has gone is dropped
// instead of reaching freed memory. Set, read and used on the main thread, where delegates are destroyed
// (or set before a background run starts).
template <class Protocol>
class FWDelegateHandle
{
public:
    void set(Protocol* delegate)
    {
        m_delegate = delegate;
        m_token = delegate ? static_cast<const FWDelegate*>(delegate)->m_lifetimeToken
                           : std::weak_ptr<const bool>();
    }
    void clear() { set(nullptr); }

    // The delegate while it exists, else none.
    Protocol* get() const { return m_token.expired() ? nullptr : m_delegate; }

    // Calls fn with the delegate when it is still there; answers whether it was.
    template <class F>
    bool invoke(F&& fn) const
    {
        Protocol* delegate = get();
        if (!delegate)
            return false;
        fn(delegate);
        return true;
    }

private:
    Protocol* m_delegate = nullptr;
    std::weak_ptr<const bool> m_token;
};
