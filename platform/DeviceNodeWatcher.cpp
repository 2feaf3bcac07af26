/*
 * Turns udev announcements into a Qt signal. start() opens a filtered netlink monitor and hooks
 * its descriptor to a socket notifier, which calls onReadable() in the event loop to empty the
 * queue and emit at most one signal. m_monitor doubles as the running flag, so a failed start and
 * stop() both set it back to null. Calling start() again while running changes nothing.
 */
#include "platform/DeviceNodeWatcher.h"

#include <cstring>

#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>

DeviceNodeWatcher::DeviceNodeWatcher(QObject *parent) : QObject(parent) {}

DeviceNodeWatcher::DeviceNodeWatcher(QByteArrayList subsystems, bool additionsOnly, QObject *parent)
    : QObject(parent), m_subsystems(std::move(subsystems)), m_additionsOnly(additionsOnly)
{
}

DeviceNodeWatcher::~DeviceNodeWatcher()
{
    stop();
}

bool DeviceNodeWatcher::start()
{
    if (m_monitor)
        return true;
    // Without the device manager the monitor would open but never hear anything.
    if (::access("/run/udev/control", F_OK) != 0) {
        m_missing = QStringLiteral("no device manager (udev) runs: device-node changes are not followed");
        return false;
    }
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // Filters have to be in place before receiving is enabled. One failed filter skips the
    // remaining ones and fails the start; an empty subsystem list adds no filter, so devices of
    // every subsystem are announced.
    bool filtered = m_monitor != nullptr;
    for (const QByteArray &subsystem : std::as_const(m_subsystems))
        filtered = filtered
                   && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem.constData(), nullptr) >= 0;
    if (m_monitor && (!filtered || udev_monitor_enable_receiving(m_monitor) < 0)) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    // Also covers a failed udev_new(). Clearing m_udev here lets a later start() begin afresh.
    if (!m_monitor) {
        if (m_udev)
            udev_unref(m_udev);
        m_udev = nullptr;
        m_missing = QStringLiteral("the device manager's (udev) monitor cannot be opened: device-node changes are not followed");
        return false;
    }
    m_missing.clear();
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceNodeWatcher::onReadable);
    return true;
}

void DeviceNodeWatcher::stop()
{
    // The notifier goes first because it watches a descriptor that belongs to the monitor and is
    // closed with it.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void DeviceNodeWatcher::onReadable()
{
    // The monitor's socket does not block: take everything queued.
    bool any = false;
    // Each received device is a reference of ours and must be released, also when its action is
    // ignored. A null return means the queue is empty.
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        const char *action = udev_device_get_action(device);
        if (!m_additionsOnly || (action && std::strcmp(action, "add") == 0))
            any = true;
        udev_device_unref(device);
    }
    // Emitted after the loop, so m_monitor is not used again once the slots have run. Three queued
    // additions give one signal.
    if (any)
        emit changed();
}
