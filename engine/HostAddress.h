#pragma once

#include <cstdint>
#include <functional>

#include <pj/sock.h>

// The library looks up the machine's own address for every call's media
// (bound to all interfaces, the SDP needs an address): a name lookup of the
// host name, the default route and the whole interface list, some 100-200 us
// on the thread that answers. The answer is kept per address family until the
// kernel reports any change of links, addresses or routes (a route netlink
// socket subscribed to them) and for at most kHostAddressLifetimeMs, which
// bounds what no notice covers (the host name's own entry).
constexpr int64_t kHostAddressLifetimeMs = 2000;

// The keeping itself, apart from the kernel and the clock. lookup: the
// library's own look-up; changed: whether a change was reported since the
// last call (nullopt: the notices cannot be read, nothing is kept).
class HostAddressCache
{
public:
    struct Check
    {
        bool readable = true;
        bool changed = false;
    };
    pj_status_t get(int af, pj_sockaddr *addr, int64_t nowMs, Check check,
                    const std::function<pj_status_t(int, pj_sockaddr *)> &lookup);

private:
    struct Entry
    {
        bool valid = false;
        int64_t atMs = 0;
        pj_sockaddr addr{};
    };
    Entry m_v4;
    Entry m_v6;
};
