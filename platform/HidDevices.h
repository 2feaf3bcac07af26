#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

// HID devices as the headset sees them: enumerated, opened by path, read
// without waiting, written one output report at a time, and a notice when a
// HID device node appears. The real implementation is the only code that
// calls hidapi (its hidraw backend) and watches udev; tests put a scripted
// one in its place with SetHidDevices. User-interface thread.

struct HidDeviceInfo
{
    QByteArray path;
    quint16 vendorId = 0;
    quint16 productId = 0;
    // The top-level collection this entry stands for (a device with several
    // is listed once per collection, all under one path).
    quint16 usagePage = 0;
    quint16 usage = 0;
    QString manufacturer;
    QString product;
};

class HidDevice
{
public:
    virtual ~HidDevice() = default;
    // The device's report descriptor; empty when it cannot be had.
    virtual QByteArray reportDescriptor() = 0;
    // One input report without waiting, as the device sent it (with the
    // report id first when its reports carry one): its length, 0 when none
    // is queued, -1 when the device failed or is gone.
    virtual int read(unsigned char *buffer, int size) = 0;
    // One output report, byte 0 its id (0 when reports carry none). False on failure.
    virtual bool write(const QByteArray &report) = 0;
    virtual QString lastError() const = 0;
};

class HidDevices
{
public:
    virtual ~HidDevices() = default;
    virtual QList<HidDeviceInfo> enumerate() = 0;
    // Null when the device cannot be opened (gone, or no permission).
    virtual std::unique_ptr<HidDevice> open(const QByteArray &path) = 0;
    // Calls arrived in the event loop each time a HID device node appears,
    // until unwatch. False when arrivals cannot be watched.
    virtual bool watch(std::function<void()> arrived) = 0;
    virtual void unwatch() = 0;
};

// The devices in force: the system's, unless a test has put others in place.
HidDevices &hidDevices();
// Puts devices in place of the system's (null: the system's again). The
// caller keeps ownership.
void SetHidDevices(HidDevices *devices);
