/*
 * Calls a function when udev reports new hidraw nodes. start() opens the monitor and ties its
 * socket to a notifier, drain() reads the queue from the event loop, and stop() releases
 * everything and copes with a half-finished start.
 */
#include "platform/HidrawMonitor.h"

#include <cstring>

#include <libudev.h>

#include <QSocketNotifier>

HidrawMonitor::~HidrawMonitor()
{
    stop();
}

bool HidrawMonitor::start(std::function<void()> added)
{
    // Starting again replaces the earlier monitor and callback.
    stop();
    m_added = std::move(added);
    m_udev = udev_new();
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        stop();
        return false;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0) {
        stop();
        return false;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { drain(); });
    return true;
}

void HidrawMonitor::stop()
{
    // Deleted before the monitor, whose descriptor it watches.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void HidrawMonitor::drain()
{
    // The socket does not block: take what is queued, one notice per batch.
    bool added = false;
    // Handles at most 64 announcements per call. The rest keep the socket readable, so the
    // notifier fires again: 100 queued additions take two calls and give two notices.
    for (int i = 0; i < 64 && m_monitor; ++i) {
        udev_device *device = udev_monitor_receive_device(m_monitor);
        if (!device)
            break;
        const char *action = udev_device_get_action(device);
        if (action && std::strcmp(action, "add") == 0)
            added = true;
        udev_device_unref(device);
    }
    // Called last, after every device taken has been released.
    if (added && m_added)
        m_added();
}
