#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/HidReportDescriptor.h"

class HidDevice;
class QTimer;

// USB telephony headsets and handsets (module "Hid"): one device at a time,
// its hook switch, redial and mute buttons read every 200 ms while it is open,
// its lamps (on-line, off-hook, ring, mute) written from the call state.
// User-interface thread only.

namespace HidUsage {
constexpr quint16 kTelephonyPage = 0x0B;
constexpr quint16 kHandset = 0x04;
constexpr quint16 kHeadset = 0x05;
constexpr quint16 kHookSwitch = 0x20;
constexpr quint16 kFlash = 0x21;
constexpr quint16 kRedial = 0x24;
constexpr quint16 kPhoneMute = 0x2F;
constexpr quint16 kLedPage = 0x08;
constexpr quint16 kLedMute = 0x09;
constexpr quint16 kLedOffHook = 0x17;
constexpr quint16 kLedRing = 0x18;
constexpr quint16 kLedOnLine = 0x2A;
} // namespace HidUsage

// What the headset's buttons do, filled by the main window. Empty members do nothing.
struct HeadsetActions
{
    // The oldest ringing popup's call answered, the newest one's declined;
    // false when no popup is open.
    std::function<bool()> answerOldestRingin;
    std::function<bool()> declineNewestRingin;
    // A call to the number typed in the dialer, and the dialer's redial.
    std::function<void()> dialerCall;
    std::function<void()> redial;
    // Every call but ringing incoming ones and calls on local hold hung up.
    std::function<void()> hangUpAll;
    // The dialer's microphone mute brought to this state through its own handler.
    std::function<void(bool muted)> setMicrophoneMute;
    // The 200 ms poll timer (IDT_HEADSET_POLL) started or killed.
    std::function<void(bool on)> pollTimer;
};

// What a hook-switch report means, from the new and the last hook state
// (true: off-hook), whether a call is active and whether one rings.
enum class HookEvent { None, Answer, Dial, RejectDuringCall, RejectIncoming, EndCall };
HookEvent HeadsetHookRow(bool newOffHook, bool lastOffHook, bool callActive, bool ringing);

// The output reports that carry the device's lamps.
struct HeadsetLampReports
{
    bool hasOnLine = false, hasOffHook = false, hasRing = false, hasMute = false;
    quint8 onLine = 0, offHook = 0, ring = 0, mute = 0;
};
// One output report to write: its id and the LED usages to switch on in it
// (the others in it go off).
struct LampReport
{
    quint8 reportId = 0;
    QList<quint16> usages;
};
// The reports a lamp write with the usages usage and usage2 sends (0: all
// lamps), each report once, with the lamps' states.
QList<LampReport> HeadsetLamps(const HeadsetLampReports &reports, bool offHook, bool ring, bool mute, quint16 usage,
                               quint16 usage2);

class Headset final
{
public:
    static Headset &instance();
    HeadsetActions &actions() { return m_actions; }

    // Engine start: opens the device and watches for one that arrives.
    // Engine stop: closes it with its lamps off and stops watching.
    void Start();
    void Stop();

    void Open();
    void Close(bool clearLamps);
    void SetCallState(bool offHook, bool ring);
    void SetMute(bool mute);
    void WriteLeds(quint16 usage, quint16 usage2);
    void PollTimerProc();

    bool isOpen() const { return m_device != nullptr; }
    bool watching() const { return m_watching; }
    bool offHook() const { return m_offHook; }
    bool ring() const { return m_ring; }
    bool mute() const { return m_mute; }

    Headset(const Headset &) = delete;
    Headset &operator=(const Headset &) = delete;

private:
    Headset();
    ~Headset();
    void arrived();
    bool readReport(QByteArray &report, bool &failed);
    void hook(const QList<quint16> &usages);

    HeadsetActions m_actions;
    std::unique_ptr<HidDevice> m_device;
    Hid::ReportDescriptor m_descriptor;
    int m_collection = -1;
    int m_outputLength = 0;
    bool m_hookAbsolute = false;
    bool m_muteAbsolute = false;
    bool m_redialAbsolute = false;
    HeadsetLampReports m_lamps;
    bool m_offHook = false;
    bool m_ring = false;
    bool m_mute = false;
    bool m_lastHook = false;
    bool m_rejectArmed = false;
    bool m_watching = false;
    bool m_polling = false;
    bool m_inPoll = false;
    QTimer *m_arrival = nullptr;
};

// The headset's entry points under the names the rest of the program uses.
void HeadsetOpen();
void HeadsetClose(bool clearLamps);
void HeadsetSetCallState(bool offHook, bool ring);
void HeadsetSetMute(bool mute);
void HeadsetWriteLeds(quint16 usage, quint16 usage2);
void HeadsetPollTimerProc();
