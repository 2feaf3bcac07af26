#include "LockedString.h"

#include <mutex>

namespace {
// One lock for every string setting: it is held only for a reference-count
// copy, so contention is negligible.
std::mutex &settingsStringLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

LockedString::LockedString(const QString &text) : m_value(text) {}

LockedString::LockedString(const LockedString &other) : m_value(other.value()) {}

LockedString &LockedString::operator=(const LockedString &other)
{
    if (this != &other)
        *this = other.value();
    return *this;
}

LockedString &LockedString::operator=(const QString &text)
{
    QString old;
    {
        std::lock_guard guard(settingsStringLock());
        old = std::exchange(m_value, text);
    }
    // The old text (possibly its last reference) is freed outside the lock.
    return *this;
}

QString LockedString::value() const
{
    std::lock_guard guard(settingsStringLock());
    return m_value;
}
