#include "engine/HostAddress.h"

#include <cerrno>
#include <chrono>
#include <mutex>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

pj_status_t HostAddressCache::get(int af, pj_sockaddr *addr, int64_t nowMs, Check check,
                                  const std::function<pj_status_t(int, pj_sockaddr *)> &lookup)
{
    if (check.changed || !check.readable) {
        m_v4.valid = false;
        m_v6.valid = false;
    }
    Entry *entry = af == pj_AF_INET() ? &m_v4 : af == pj_AF_INET6() ? &m_v6 : nullptr;
    if (entry && entry->valid && nowMs >= entry->atMs && nowMs - entry->atMs < kHostAddressLifetimeMs) {
        pj_sockaddr_cp(addr, &entry->addr);
        return PJ_SUCCESS;
    }
    const pj_status_t status = lookup(af, addr);
    if (entry) {
        // A failure is looked up again next time; so is everything while
        // the kernel's notices cannot be read.
        entry->valid = status == PJ_SUCCESS && check.readable;
        if (entry->valid) {
            entry->atMs = nowMs;
            pj_sockaddr_cp(&entry->addr, addr);
        }
    }
    return status;
}

namespace {

// Subscribed to every change that can move the library's choice; opened
// before the first look-up, so that nothing after it goes unseen.
class RouteNotices
{
public:
    RouteNotices()
    {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_fd < 0)
            return;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE
                          | RTMGRP_IPV6_ROUTE;
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Reads every notice waiting. A full queue (notices lost) counts as a change.
    HostAddressCache::Check check()
    {
        HostAddressCache::Check result;
        if (m_fd < 0) {
            result.readable = false;
            return result;
        }
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                result.changed = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == ENOBUFS) {
                result.changed = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return result;
            result.readable = false;
            return result;
        }
    }

private:
    int m_fd = -1;
};

std::mutex cacheLock;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Every call of the library to pj_gethostip comes here (the link maps it).
extern "C" {
pj_status_t __real_pj_gethostip(int af, pj_sockaddr *addr);

pj_status_t __wrap_pj_gethostip(int af, pj_sockaddr *addr)
{
    std::lock_guard guard(cacheLock);
    static RouteNotices notices;
    static HostAddressCache cache;
    return cache.get(af, addr, nowMs(), notices.check(), &__real_pj_gethostip);
}
}
