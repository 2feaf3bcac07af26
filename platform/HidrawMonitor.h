#pragma once

#include <functional>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Tells when a hidraw device node appears: a udev monitor socket in the event
// loop, so nothing runs while no device comes or goes. The notice comes after
// udev has applied its rules, when the node carries its final access rights.
// User-interface thread.
class HidrawMonitor final
{
public:
    HidrawMonitor() = default;
    ~HidrawMonitor();
    HidrawMonitor(const HidrawMonitor &) = delete;
    HidrawMonitor &operator=(const HidrawMonitor &) = delete;

    // False when udev cannot be watched (no udev, no netlink).
    bool start(std::function<void()> added);
    void stop();
    bool running() const { return m_monitor != nullptr; }

private:
    void drain();

    std::function<void()> m_added;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};
