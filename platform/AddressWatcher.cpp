/*
 * Runs one thread that sleeps in poll() on two descriptors, a netlink socket for address notices
 * and an eventfd for stopping. start() creates both before the thread exists, and stop() closes
 * them after it has ended.
 */
#include "platform/AddressWatcher.h"

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

AddressWatcher::AddressWatcher(std::function<void()> onChange) : m_onChange(std::move(onChange)) {}

AddressWatcher::~AddressWatcher()
{
    stop();
}

bool AddressWatcher::start()
{
    // A thread that ended by an error is still joinable, so start() returns false until stop() has
    // joined it.
    if (m_thread.joinable())
        return m_running.load();
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(m_socket);
        m_socket = -1;
        if (m_wake >= 0)
            ::close(m_wake);
        m_wake = -1;
        return false;
    }
    // Set before the thread starts; set afterwards, it could overwrite the false of a run() that
    // ended at once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void AddressWatcher::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        // Joined before the descriptors are closed, since run() still uses them. onChange runs on
        // that thread, so it must not call stop().
        m_thread.join();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wake >= 0)
        ::close(m_wake);
    m_socket = m_wake = -1;
    m_running = false;
}

void AddressWatcher::run()
{
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Tested before the socket, so a stop request wins over waiting notices.
        if (fds[1].revents)
            break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        // Drain what is queued; one notice for the whole batch.
        bool changed = false;
        bool failed = false;
        for (;;) {
            const ssize_t len = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (len < 0) {
                if (errno == EINTR)
                    continue;
                // ENOBUFS: notices were lost, so something did change.
                if (errno == ENOBUFS) {
                    changed = true;
                    continue;
                }
                // An empty queue is the normal end of a batch; any other error ends the thread.
                failed = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            if (len == 0) {
                failed = true;
                break;
            }
            int rest = static_cast<int>(len);
            for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, rest); h = NLMSG_NEXT(h, rest)) {
                if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR)
                    changed = true;
            }
        }
        if (changed && m_onChange)
            m_onChange();
        // Comes after the callback, so changes read before the error are still reported.
        if (failed)
            break;
    }
    m_running = false;
}
