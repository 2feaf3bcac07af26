#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Waits on its own thread for changes of the machine's network addresses (a
// netlink route socket, IPv4 and IPv6 addresses added or removed) and calls
// onChange on that thread for each batch of changes. stop() wakes the thread
// through an eventfd and joins it; the destructor stops too.
//
// Like the address-change wait it stands in for, the watcher ends silently on
// the first error of its socket; changes are then no longer noticed.
class AddressWatcher final
{
public:
    explicit AddressWatcher(std::function<void()> onChange);
    ~AddressWatcher();
    AddressWatcher(const AddressWatcher &) = delete;
    AddressWatcher &operator=(const AddressWatcher &) = delete;

    // False when the socket or the wake-up descriptor cannot be had.
    bool start();
    void stop();
    // True while the thread waits (false after an error ended it).
    bool running() const { return m_running.load(); }

private:
    void run();

    std::function<void()> m_onChange;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    int m_socket = -1;
    int m_wake = -1;
};
