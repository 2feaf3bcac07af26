#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include <QByteArray>
#include <QList>

#include "platform/HidDevices.h"

namespace zt::test {

// What a scripted HID device holds: its descriptor, the input reports it
// will hand out (as the device sends them), the output reports written to
// it, and whether it has gone away.
struct ScriptedHidState
{
    QByteArray descriptor;
    QList<QByteArray> inputs;
    QList<QByteArray> written;
    bool gone = false;
    bool refuseOpen = false;
    int opens = 0;
};

class ScriptedHidDevice final : public HidDevice
{
public:
    explicit ScriptedHidDevice(std::shared_ptr<ScriptedHidState> state) : m_state(std::move(state)) {}
    QByteArray reportDescriptor() override { return m_state->descriptor; }
    int read(unsigned char *buffer, int size) override
    {
        if (m_state->gone)
            return -1;
        if (m_state->inputs.isEmpty())
            return 0;
        const QByteArray r = m_state->inputs.takeFirst();
        const int n = std::min<int>(size, static_cast<int>(r.size()));
        std::memcpy(buffer, r.constData(), static_cast<size_t>(n));
        return n;
    }
    bool write(const QByteArray &report) override
    {
        if (m_state->gone)
            return false;
        m_state->written.append(report);
        return true;
    }
    QString lastError() const override { return m_state->gone ? QStringLiteral("device gone") : QString(); }

private:
    std::shared_ptr<ScriptedHidState> m_state;
};

// The system's HID devices replaced, for as long as the object lives.
class ScriptedHidDevices final : public HidDevices
{
public:
    ScriptedHidDevices() { SetHidDevices(this); }
    ~ScriptedHidDevices() override { SetHidDevices(nullptr); }
    ScriptedHidDevices(const ScriptedHidDevices &) = delete;
    ScriptedHidDevices &operator=(const ScriptedHidDevices &) = delete;

    // A device listed under path with its collection's usage; the same path
    // may be listed once per collection.
    std::shared_ptr<ScriptedHidState> add(const QByteArray &path, quint16 usagePage, quint16 usage,
                                          const QByteArray &descriptor, const QString &product = {})
    {
        std::shared_ptr<ScriptedHidState> &state = m_states[path];
        if (!state)
            state = std::make_shared<ScriptedHidState>();
        state->descriptor = descriptor;
        HidDeviceInfo info;
        info.path = path;
        info.vendorId = 0x1234;
        info.productId = static_cast<quint16>(list.size() + 1);
        info.usagePage = usagePage;
        info.usage = usage;
        info.manufacturer = QStringLiteral("Test");
        info.product = product;
        list.append(info);
        return state;
    }
    // The udev notice of a new node.
    void arrive()
    {
        if (m_arrived)
            m_arrived();
    }
    bool watched() const { return static_cast<bool>(m_arrived); }

    QList<HidDeviceInfo> enumerate() override { return list; }
    std::unique_ptr<HidDevice> open(const QByteArray &path) override
    {
        const auto it = m_states.find(path);
        if (it == m_states.end() || it->second->refuseOpen || it->second->gone)
            return nullptr;
        ++it->second->opens;
        return std::make_unique<ScriptedHidDevice>(it->second);
    }
    bool watch(std::function<void()> arrived) override
    {
        m_arrived = std::move(arrived);
        return true;
    }
    void unwatch() override { m_arrived = nullptr; }

    QList<HidDeviceInfo> list;

private:
    std::map<QByteArray, std::shared_ptr<ScriptedHidState>> m_states;
    std::function<void()> m_arrived;
};

// Descriptors of the tests.
namespace descriptors {

inline QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray a;
    for (int v : b)
        a.append(static_cast<char>(v));
    return a;
}

// A headset whose reports carry ids: report 1 in, bit 0 an absolute hook
// switch, bits 1 and 2 toggles for phone mute and redial; report 2 out, the
// off-hook, ring, mute and on-line lamps in bits 0 to 3.
inline QByteArray headset(bool toggleHook = false)
{
    return bytes({0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01,
                  0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
                  0x09, 0x20, 0x95, 0x01, 0x81, toggleHook ? 0x06 : 0x02,
                  0x09, 0x2F, 0x09, 0x24, 0x95, 0x02, 0x81, 0x06,
                  0x95, 0x05, 0x81, 0x03,
                  0x85, 0x02, 0x05, 0x08, 0x09, 0x17, 0x09, 0x18, 0x09, 0x09, 0x09, 0x2A, 0x95, 0x04, 0x91, 0x02,
                  0x95, 0x04, 0x91, 0x03,
                  0xC0});
}

// A handset whose reports carry no id: its buttons an array of two
// selectors (1 hook switch, 2 redial, 3 phone mute), relative; one ring lamp.
inline QByteArray handset()
{
    return bytes({0x05, 0x0B, 0x09, 0x04, 0xA1, 0x01,
                  0x15, 0x01, 0x25, 0x03, 0x75, 0x02, 0x95, 0x02, 0x09, 0x20, 0x09, 0x24, 0x09, 0x2F, 0x81, 0x04,
                  0x95, 0x01, 0x75, 0x04, 0x81, 0x03,
                  0x05, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x09, 0x18, 0x91, 0x02,
                  0x95, 0x07, 0x91, 0x03,
                  0xC0});
}

// A standard boot keyboard: keys and the five keyboard lamps, no telephony.
inline QByteArray keyboard()
{
    return bytes({0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
                  0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x03, 0x95, 0x05, 0x75, 0x01,
                  0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x03, 0x95, 0x06,
                  0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0});
}

// A headset with two collections: consumer volume keys in report 3, then
// the telephony collection of headset() (reports 1 and 2).
inline QByteArray comboHeadset()
{
    return bytes({0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x02,
                  0x09, 0xE9, 0x09, 0xEA, 0x81, 0x02, 0x95, 0x06, 0x81, 0x03, 0xC0})
           + headset();
}

} // namespace descriptors

} // namespace zt::test
