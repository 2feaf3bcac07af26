/*
 * Implements the HID interfaces on top of hidapi, with udev for arrivals and sysfs for report
 * descriptors. Callers reach the devices through hidDevices(), enumerate them, and open one by the
 * path found there. The returned object holds the hidapi handle until it is destroyed. Watching
 * runs separately from open devices and rests on one DeviceNodeWatcher at a time.
 */
#include "platform/HidDevices.h"

#include <hidapi/hidapi.h>

#include <QFile>
#include <QRegularExpression>

#include "platform/DeviceNodeWatcher.h"

namespace {

QString wide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// hidapi's hidraw backend names devices by their node ("/dev/hidraw3"); the
// kernel offers the node's report descriptor in sysfs, readable by anyone.
QByteArray sysfsDescriptor(const QByteArray &path)
{
    // The anchored pattern lets only a plain node name into the sysfs path: "/dev/hidraw3" leads
    // to /sys/class/hidraw/hidraw3/device/report_descriptor. A path of another form gives an empty
    // descriptor.
    static const QRegularExpression node(QStringLiteral("^/dev/(hidraw[0-9]{1,6})$"));
    const QRegularExpressionMatch m = node.match(QString::fromLocal8Bit(path));
    if (!m.hasMatch())
        return {};
    QFile file(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(m.captured(1)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(8192);
}

// Owns the handle it is given and closes it on destruction. The path is kept because the
// descriptor is read from sysfs rather than through the handle.
class SystemHidDevice final : public HidDevice
{
public:
    SystemHidDevice(hid_device *device, QByteArray path) : m_device(device), m_path(std::move(path)) {}
    ~SystemHidDevice() override { hid_close(m_device); }

    QByteArray reportDescriptor() override { return sysfsDescriptor(m_path); }
    int read(unsigned char *buffer, int size) override
    {
        // A timeout of 0 makes the call return at once, with 0 when no report is queued.
        return hid_read_timeout(m_device, buffer, static_cast<size_t>(size), 0);
    }
    bool write(const QByteArray &report) override
    {
        return hid_write(m_device, reinterpret_cast<const unsigned char *>(report.constData()),
                         static_cast<size_t>(report.size()))
               >= 0;
    }
    QString lastError() const override { return wide(hid_error(m_device)); }

private:
    hid_device *m_device;
    QByteArray m_path;
};

class SystemHidDevices final : public HidDevices
{
public:
    QList<HidDeviceInfo> enumerate() override
    {
        QList<HidDeviceInfo> list;
        // Zero for vendor and product matches every device.
        hid_device_info *all = hid_enumerate(0, 0);
        for (const hid_device_info *d = all; d; d = d->next) {
            HidDeviceInfo info;
            // Path and strings are copied, since the list that holds them is freed before the
            // function returns.
            info.path = d->path ? QByteArray(d->path) : QByteArray();
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            info.manufacturer = wide(d->manufacturer_string);
            info.product = wide(d->product_string);
            list.append(info);
        }
        hid_free_enumeration(all);
        return list;
    }
    std::unique_ptr<HidDevice> open(const QByteArray &path) override
    {
        hid_device *device = hid_open_path(path.constData());
        if (!device)
            return nullptr;
        hid_set_nonblocking(device, 1);
        return std::make_unique<SystemHidDevice>(device, path);
    }
    bool watch(std::function<void()> arrived) override
    {
        // A new watch replaces the earlier one, so at most one callback is in force.
        unwatch();
        m_monitor = std::make_unique<DeviceNodeWatcher>(QByteArrayList{QByteArrayLiteral("hidraw")}, true);
        // With the watcher as context object the connection ends with it, so unwatch() also drops
        // the callback. The watcher reports additions only, once per batch, so two nodes arriving
        // together may give a single call.
        QObject::connect(m_monitor.get(), &DeviceNodeWatcher::changed, m_monitor.get(), std::move(arrived));
        if (!m_monitor->start()) {
            m_monitor.reset();
            return false;
        }
        return true;
    }
    void unwatch() override { m_monitor.reset(); }

private:
    std::unique_ptr<DeviceNodeWatcher> m_monitor;
};

// Not owned: whoever sets it must keep the object alive until it is replaced or reset to null.
HidDevices *g_override = nullptr;

} // namespace

HidDevices &hidDevices()
{
    static SystemHidDevices system;
    // The choice is made on each call, so a reference kept from before a switch still leads to the
    // earlier devices.
    return g_override ? *g_override : system;
}

void SetHidDevices(HidDevices *devices)
{
    g_override = devices;
}
