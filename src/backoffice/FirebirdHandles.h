#pragma once

// Owners of Firebird interface references, for the sources that talk to the Firebird API only: it includes the
// Firebird headers.

#include <firebird/Interface.h>

namespace veltrano {

// Holds a reference of a Firebird interface and releases (or disposes) it, unless a call that releases it itself on
// success (commit, free, close, detach) took it over.
template <typename T> class Held {
public:
    Held() = default;
    explicit Held(T *p)
        : m_p(p)
    {
    }
    ~Held() { reset(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Held(Held &&other) noexcept
        : m_p(other.take())
    {
    }
    Held &operator=(T *p)
    {
        reset();
        m_p = p;
        return *this;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset()
    {
        if (m_p) {
            if constexpr (requires(T * p) { p->release(); })
                m_p->release();
            else
                m_p->dispose(); // builders are disposable, not reference-counted
        }
        m_p = nullptr;
    }

private:
    T *m_p = nullptr;
};

// A status object of the master interface, disposed at the end of the scope.
class Status {
public:
    Status()
        : m_status(Firebird::fb_get_master_interface()->getStatus())
        , m_throwing(m_status)
        , m_checking(m_status)
    {
    }
    ~Status() { m_status->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *throwing() { return &m_throwing; }
    // For clean-up calls whose failure must not replace the error being reported.
    Firebird::CheckStatusWrapper *quiet()
    {
        m_checking.init();
        return &m_checking;
    }
    bool quietFailed() const { return (m_status->getState() & Firebird::IStatus::STATE_ERRORS) != 0; }

private:
    Firebird::IStatus *m_status;
    Firebird::ThrowStatusWrapper m_throwing;
    Firebird::CheckStatusWrapper m_checking;
};

} // namespace veltrano
