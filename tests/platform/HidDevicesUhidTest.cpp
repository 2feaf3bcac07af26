// The system's HID devices (hidapi's hidraw backend and the udev monitor)
// against a virtual telephony headset made through /dev/uhid. Kernels without
// uhid, or machines where it is not ours to open, skip it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include "platform/HidDevices.h"
#include "support/ScriptedHid.h"
#include "support/TestSupport.h"

using namespace zt::test;

namespace {

constexpr quint16 kVendor = 0x1d6b;
constexpr quint16 kProduct = 0x7e57;

// The kernel takes one whole event per write, so a short count is as much a failure as -1.
bool send(int fd, const uhid_event &ev)
{
    return ::write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

} // namespace

TEST(HidDevicesUhid, VirtualHeadsetArrivesIsReadAndTakesItsLamps)
{
    // Non-blocking, so that the loop reading events back further down ends once the queue is empty
    // instead of hanging the test.
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        GTEST_SKIP() << "/dev/uhid cannot be opened (" << std::strerror(errno)
                     << "): this kernel offers no virtual HID devices here";

    HidDevices &system = hidDevices();
    int arrivals = 0;
    // When watching is not possible, only the arrival count goes unchecked; finding the device by
    // enumeration is tested either way.
    const bool watching = system.watch([&] { ++arrivals; });

    const QByteArray descriptor = descriptors::headset();
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char *>(ev.u.create2.name), "zt test headset");
    // rd_data is a fixed-size array, so rd_size has to say how many of its bytes belong to the
    // descriptor.
    ev.u.create2.rd_size = static_cast<__u16>(descriptor.size());
    ev.u.create2.bus = 0x03;
    ev.u.create2.vendor = kVendor;
    ev.u.create2.product = kProduct;
    std::memcpy(ev.u.create2.rd_data, descriptor.constData(), static_cast<size_t>(descriptor.size()));
    ASSERT_TRUE(send(fd, ev));

    HidDeviceInfo found;
    // The device node turns up some time after the create event, so enumeration is repeated until
    // an entry with both ids has filled in a path.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const HidDeviceInfo &d : system.enumerate())
                if (d.vendorId == kVendor && d.productId == kProduct)
                    found = d;
            return !found.path.isEmpty();
        },
        5000));
    EXPECT_EQ(found.usagePage, 0x0B);
    EXPECT_EQ(found.usage, 0x05);
    if (watching) {
        EXPECT_TRUE(waitFor([&] { return arrivals > 0; }, 5000));
    }

    std::unique_ptr<HidDevice> device = system.open(found.path);
    if (!device) {
        // Clearing the event first drops the descriptor bytes that the create request left in the
        // shared union.
        ev = {};
        ev.type = UHID_DESTROY;
        send(fd, ev);
        ::close(fd);
        GTEST_SKIP() << "the hidraw node is not ours to open (install the udev rule)";
    }
    EXPECT_EQ(device->reportDescriptor(), descriptor);

    // An input report: the hook switch.
    ev = {};
    ev.type = UHID_INPUT2;
    // The size counts the report number too: data[0] is report 1 and data[1] its single byte of
    // state.
    ev.u.input2.size = 2;
    ev.u.input2.data[0] = 1;
    ev.u.input2.data[1] = 0x01;
    ASSERT_TRUE(send(fd, ev));
    unsigned char in[64];
    int n = 0;
    // Zero means nothing has arrived yet, so polling goes on. A negative result also ends the
    // wait, and the exact length check after it turns that into a failure.
    ASSERT_TRUE(waitFor([&] { return (n = device->read(in, sizeof in)) != 0; }, 5000));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(in[1], 0x01);

    // An output report: the ring lamp reaches the device.
    ASSERT_TRUE(device->write(descriptors::bytes({2, 0x02})));
    bool lamp = false;
    ASSERT_TRUE(waitFor(
        [&] {
            // The kernel queues other events on this descriptor as well, such as those for start
            // and open. Each pass drains the queue and looks only at output reports numbered 2,
            // whose second byte must be the 0x02 written above.
            uhid_event out{};
            while (::read(fd, &out, sizeof out) > 0)
                if (out.type == UHID_OUTPUT && out.u.output.size >= 2 && out.u.output.data[0] == 2)
                    lamp = out.u.output.data[1] == 0x02;
            return lamp;
        },
        5000));

    // Unplugged: the next read fails.
    ev = {};
    ev.type = UHID_DESTROY;
    ASSERT_TRUE(send(fd, ev));
    EXPECT_TRUE(waitFor([&] { return device->read(in, sizeof in) < 0; }, 5000));
    device.reset();
    system.unwatch();
    ::close(fd);
}
