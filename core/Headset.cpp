/*
 * Connects a telephony HID device, such as a headset, with the program's calls in both directions.
 * Open picks a device, reads its report descriptor and switches the poll timer on; each
 * PollTimerProc tick then takes in a report, and hook() turns its buttons into calls of m_actions.
 * The other way, SetCallState and SetMute store the state and WriteLeds sends it to the lamps.
 * That state is also stored while no device is open, so Open can show it on a device that comes
 * later. After a read error the device is closed, and the next arrival opens one again.
 */
#include "core/Headset.h"

#include <QTimer>

#include "core/Log.h"
#include "platform/HidDevices.h"

using namespace HidUsage;
using Hid::ReportKind;

namespace {

// A device plugged in shows one node per interface within moments: one open
// attempt once they have settled.
constexpr int kArrivalQuietMs = 500;
// Reads of one flush, and reads of other collections' reports in one tick.
constexpr int kMaxFlushReads = 256;
constexpr int kMaxForeignReports = 16;

void log(const QString &text)
{
    LogLine(QStringLiteral("Hid"), 3, text);
}

// Pads with zeros up to `digits`, so 5 at four digits gives 0005; a longer value is not cut.
QString hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QChar(u'0'));
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace

// Compares the device's hook position before and after a report with the state of the calls.
// `lastOffHook` belongs to the device and `callActive` to the program, and the two can differ, for
// example after the other side has hung up.
HookEvent HeadsetHookRow(bool newOffHook, bool lastOffHook, bool callActive, bool ringing)
{
    // Lifting during an active call only brings the device in line with it, even when a second
    // call rings.
    if (newOffHook && !lastOffHook)
        return callActive ? HookEvent::None : ringing ? HookEvent::Answer : HookEvent::Dial;
    if (newOffHook)
        return ringing ? HookEvent::RejectDuringCall : HookEvent::None;
    // Putting down ends the active call even while another one rings; that one is not declined by
    // it.
    if (lastOffHook)
        return callActive ? HookEvent::EndCall : HookEvent::None;
    return ringing ? HookEvent::RejectIncoming : HookEvent::None;
}

// A usage of 0 selects the reports of all lamps. Only the ring lamp is looked for in `usage2`,
// which is where SetCallState passes it.
QList<LampReport> HeadsetLamps(const HeadsetLampReports &r, bool offHook, bool ring, bool mute, quint16 usage,
                               quint16 usage2)
{
    QList<quint8> ids;
    // Lamps can share a report; its id is taken once so that it is not sent twice.
    const auto collect = [&](bool has, quint8 id) {
        if (has && !ids.contains(id))
            ids.append(id);
    };
    if (usage == 0 || usage == kLedOffHook) {
        collect(r.hasOnLine, r.onLine);
        collect(r.hasOffHook, r.offHook);
    }
    if (usage == 0 || usage == kLedRing || usage2 == kLedRing)
        collect(r.hasRing, r.ring);
    if (usage == 0 || usage == kLedMute)
        collect(r.hasMute, r.mute);

    QList<LampReport> reports;
    // A report sets all its lamps at once, so each is built from the full state and not just from
    // the lamp that changed. If off-hook and ring share report 2 and a call rings during another,
    // report 2 carries both; with ring alone the off-hook lamp would go out.
    for (quint8 id : ids) {
        LampReport report;
        report.reportId = id;
        // The on-line lamp follows the off-hook state.
        if (r.hasOnLine && r.onLine == id && offHook)
            report.usages.append(kLedOnLine);
        if (r.hasOffHook && r.offHook == id && offHook)
            report.usages.append(kLedOffHook);
        if (r.hasRing && r.ring == id && ring)
            report.usages.append(kLedRing);
        if (r.hasMute && r.mute == id && mute)
            report.usages.append(kLedMute);
        // A report without usages is kept too: sending it is what turns its lamps off.
        reports.append(report);
    }
    return reports;
}

Headset &Headset::instance()
{
    static Headset headset;
    return headset;
}

Headset::Headset() = default;

// The timer has no parent object, so it is deleted here; if no device ever arrived, the pointer is
// null and nothing happens.
Headset::~Headset()
{
    delete m_arrival;
}

// May be called again: the watch is set up only while there is none, and Open leaves an open
// device alone. A failed watch does not keep a device already plugged in from being opened.
void Headset::Start()
{
    if (!m_watching) {
        m_watching = hidDevices().watch([this] { arrived(); });
        if (!m_watching)
            log(QStringLiteral("Device arrival not watched: a headset plugged in later is found at the next start or device refresh"));
    }
    Open();
}

// The timer is stopped first, so that an arrival still waiting cannot open the device again after
// the close.
void Headset::Stop()
{
    if (m_arrival)
        m_arrival->stop();
    if (m_watching)
        hidDevices().unwatch();
    m_watching = false;
    Close(true);
}

void Headset::arrived()
{
    if (m_device)
        return;
    if (!m_arrival) {
        m_arrival = new QTimer;
        m_arrival->setSingleShot(true);
        m_arrival->setInterval(kArrivalQuietMs);
        // Both conditions are checked again because the device may have been opened or the watch
        // ended during the wait.
        QObject::connect(m_arrival, &QTimer::timeout, m_arrival, [this] {
            if (!m_device && m_watching)
                Open();
        });
    }
    // Starting a running timer restarts it: nodes appearing at 0, 100 and 200 ms lead to one
    // attempt at 700 ms.
    m_arrival->start();
}

// Everything is gathered in local variables until the device has proved usable, so each early
// return leaves the object closed and unchanged.
void Headset::Open()
{
    if (m_device) {
        log(QStringLiteral("Device already opened"));
        return;
    }
    HidDevices &devices = hidDevices();
    const QList<HidDeviceInfo> all = devices.enumerate();
    int chosen = -1;
    for (int i = 0; i < all.size(); ++i) {
        const HidDeviceInfo &d = all[i];
        log(QStringLiteral("Device Found %1:%2 (usage: %3:%4)")
                .arg(hex(d.vendorId, 4), hex(d.productId, 4), hex(d.usagePage, 4), hex(d.usage, 4)));
        log(QStringLiteral("  Manufacturer: %1").arg(d.manufacturer));
        log(QStringLiteral("  Product:      %1").arg(d.product));
        if (d.usagePage != kTelephonyPage)
            continue;
        // The last headset or handset wins, else the first telephony device.
        if (chosen == -1 || d.usage == kHeadset || d.usage == kHandset)
            chosen = i;
    }
    if (chosen == -1) {
        log(QStringLiteral("Telephony Device not found"));
        return;
    }
    const HidDeviceInfo &info = all[chosen];
    log(QStringLiteral("Device Selected %1:%2 (usage: %3:%4)")
            .arg(hex(info.vendorId, 4), hex(info.productId, 4), hex(info.usagePage, 4), hex(info.usage, 4)));
    std::unique_ptr<HidDevice> device = devices.open(info.path);
    if (!device) {
        log(QStringLiteral("hid_open_path() returned error"));
        return;
    }
    Hid::ReportDescriptor descriptor;
    QString why;
    if (!Hid::ParseReportDescriptor(device->reportDescriptor(), descriptor, &why)) {
        log(QStringLiteral("Report descriptor not usable: %1").arg(why.isEmpty() ? QStringLiteral("empty") : why));
        return;
    }
    // Looks for the exact usage that was enumerated first, then settles for the first telephony
    // collection in the descriptor.
    int collection = descriptor.findCollection(info.usagePage, info.usage);
    for (int i = 0; collection == -1 && i < descriptor.collections.size(); ++i)
        if (descriptor.collections[i].usagePage == kTelephonyPage)
            collection = i;
    if (collection == -1) {
        log(QStringLiteral("Report descriptor has no telephony collection"));
        return;
    }

    m_device = std::move(device);
    m_descriptor = std::move(descriptor);
    m_collection = collection;
    m_outputLength = m_descriptor.reportLength(ReportKind::Output, collection);
    // Reset first, because flags of an earlier device would otherwise stay for buttons this one
    // lacks. hook() needs them to tell a reported position from a mere press.
    m_hookAbsolute = m_muteAbsolute = m_redialAbsolute = false;
    for (const Hid::ButtonCap &cap : Hid::ButtonCaps(m_descriptor, ReportKind::Input, collection)) {
        if (cap.covers(kTelephonyPage, kHookSwitch))
            m_hookAbsolute = cap.absolute;
        if (cap.covers(kTelephonyPage, kPhoneMute))
            m_muteAbsolute = cap.absolute;
        if (cap.covers(kTelephonyPage, kRedial))
            m_redialAbsolute = cap.absolute;
    }
    m_lamps = HeadsetLampReports();
    for (const Hid::ButtonCap &cap : Hid::ButtonCaps(m_descriptor, ReportKind::Output, collection)) {
        const auto take = [&](quint16 usage, bool &has, quint8 &id) {
            if (cap.covers(kLedPage, usage)) {
                has = true;
                id = cap.reportId;
            }
        };
        take(kLedOnLine, m_lamps.hasOnLine, m_lamps.onLine);
        take(kLedOffHook, m_lamps.hasOffHook, m_lamps.offHook);
        take(kLedRing, m_lamps.hasRing, m_lamps.ring);
        take(kLedMute, m_lamps.hasMute, m_lamps.mute);
    }

    // What the device queued before it was ours is stale.
    unsigned char buffer[Hid::kMaxReportBytes];
    // The limit keeps a device that sends without pause from holding the program here. A read
    // error ends only the flush; if it persists, the next poll closes the device.
    for (int i = 0; i < kMaxFlushReads; ++i) {
        const int n = m_device->read(buffer, sizeof buffer);
        if (n < 0) {
            log(QStringLiteral("FlushQueue failed"));
            break;
        }
        if (n == 0)
            break;
    }
    // Assumes the device's hook agrees with the calls. A headset opened during a call thus starts
    // off-hook, and its first press of a relative hook button ends the call instead of dialling.
    m_lastHook = m_offHook;
    m_rejectArmed = false;
    // Brings all lamps to the stored state, whatever the device showed before.
    WriteLeds(0, 0);
    if (m_device && !m_polling && m_actions.pollTimer) {
        m_polling = true;
        m_actions.pollTimer(true);
    }
}

// With `clearLamps` the call state is reset and written out. Without it, as after a read error,
// the state is kept for the next device. m_mute keeps its value in both cases.
void Headset::Close(bool clearLamps)
{
    if (!m_device)
        return;
    if (m_polling && m_actions.pollTimer)
        m_actions.pollTimer(false);
    m_polling = false;
    if (clearLamps) {
        m_offHook = false;
        m_ring = false;
        // Has to come before m_device is released, since WriteLeds does nothing without a device.
        WriteLeds(0, 0);
    }
    log(QStringLiteral("Device Closed"));
    m_device.reset();
    m_descriptor = Hid::ReportDescriptor();
    m_collection = -1;
    m_outputLength = 0;
}

void Headset::SetCallState(bool offHook, bool ring)
{
    const bool hookChanged = offHook != m_offHook;
    const bool ringChanged = ring != m_ring;
    if (hookChanged)
        log(QStringLiteral("Set off-hook: %1").arg(yesNo(offHook)));
    if (ringChanged)
        log(QStringLiteral("Set ring: %1").arg(yesNo(ring)));
    // Stored before any write, because WriteLeds takes the lamp states from these members.
    m_offHook = offHook;
    m_ring = ring;
    // Answering a call changes both at once. A single call lets a report shared by the two lamps
    // go out once, in its final state.
    if (hookChanged && ringChanged)
        WriteLeds(kLedOffHook, kLedRing);
    else if (hookChanged)
        WriteLeds(kLedOffHook, 0);
    else if (ringChanged)
        WriteLeds(kLedRing, 0);
}

void Headset::SetMute(bool mute)
{
    // Also stops repetition: if the dialer has already passed on the change that hook() asked for,
    // the second call finds nothing new and writes nothing.
    if (mute == m_mute)
        return;
    log(QStringLiteral("Set mute: %1").arg(yesNo(mute)));
    m_mute = mute;
    WriteLeds(kLedMute, 0);
}

// The usages only choose which reports are sent; the lamp states come from the members. 0 and 0
// send all lamp reports.
void Headset::WriteLeds(quint16 usage, quint16 usage2)
{
    if (!m_device)
        return;
    log(QStringLiteral("OUT --- Update LEDs state, Usages: 0x%1 0x%2 ---").arg(hex(usage, 2), hex(usage2, 2)));
    log(QStringLiteral("OUT Report length %1").arg(m_outputLength));
    if (m_outputLength == 0)
        return;
    for (const LampReport &lamp : HeadsetLamps(m_lamps, m_offHook, m_ring, m_mute, usage, usage2)) {
        // Each report at its own length: the kernel sends what it is given.
        QByteArray report(m_descriptor.reportLength(ReportKind::Output, lamp.reportId), '\0');
        if (report.isEmpty())
            continue;
        // The rest stays zero, which means off, until SetUsage switches single lamps on.
        report[0] = static_cast<char>(lamp.reportId);
        int set = 0;
        for (quint16 u : lamp.usages)
            if (Hid::SetUsage(m_descriptor, ReportKind::Output, m_collection, kLedPage, u, report))
                ++set;
        QString bytes = QStringLiteral("Report:");
        for (char b : std::as_const(report))
            bytes += QStringLiteral(" 0x") + hex(static_cast<unsigned char>(b), 2);
        log(bytes);
        log(QStringLiteral("OUT set %1 Usage(s), report id %2").arg(set).arg(lamp.reportId));
        // A failed write is only logged and the next report is still tried; the device is not
        // closed here.
        if (!m_device->write(report))
            log(QStringLiteral("OUT write failed: %1").arg(m_device->lastError()));
    }
}

// Returns true with one report of the telephony collection. False with `failed` unset means that
// nothing suitable was waiting, and with `failed` set that the device could not be read.
bool Headset::readReport(QByteArray &report, bool &failed)
{
    failed = false;
    unsigned char buffer[Hid::kMaxReportBytes];
    for (int i = 0; i < kMaxForeignReports; ++i) {
        // One byte of the buffer's size is held back, so a report that gets a 0 put in front still
        // fits the maximum. Without report ids, the bytes 01 00 are returned as 00 01 00.
        const int n = m_device->read(buffer + 1, static_cast<int>(sizeof buffer) - 1);
        if (n < 0) {
            failed = true;
            return false;
        }
        if (n == 0)
            return false;
        // Reports as the usages are read from them: byte 0 the report id,
        // 0 for a device whose reports carry none.
        if (m_descriptor.numbered)
            report = QByteArray(reinterpret_cast<const char *>(buffer + 1), n);
        else
            report = QByteArray(1, '\0') + QByteArray(reinterpret_cast<const char *>(buffer + 1), n);
        // Another collection of the same device (its volume keys, say) is not ours.
        if (!m_descriptor.numbered
            || m_descriptor.hasReport(ReportKind::Input, m_collection, static_cast<quint8>(report[0])))
            return true;
    }
    // After this many foreign reports the tick gives up, and those still queued wait for the next
    // one.
    return false;
}

void Headset::PollTimerProc()
{
    // A button's action may open a message box whose event loop runs this
    // timer again: one tick at a time.
    if (!m_device || m_inPoll)
        return;
    m_inPoll = true;
    QByteArray report;
    bool failed = false;
    const bool got = readReport(report, failed);
    if (failed) {
        log(QStringLiteral("hid_read() returned error"));
        // The call state is kept, so a device that is plugged in again shows the current calls.
        Close(false);
    } else if (got) {
        log(QStringLiteral("IN --- Received report %1, length %2 bytes ---")
                .arg(static_cast<unsigned char>(report[0]))
                .arg(report.size()));
        QList<quint16> usages;
        if (!Hid::GetUsages(m_descriptor, ReportKind::Input, m_collection, kTelephonyPage, report, usages)) {
            const bool known = m_descriptor.hasReport(ReportKind::Input, m_collection, static_cast<quint8>(report[0]));
            log(QStringLiteral("HidP_GetUsages failed with code 0x%1").arg(hex(known ? 0x0003 : 0x0010, 4)));
        } else {
            log(QStringLiteral("IN get %1 Usage(s):").arg(usages.size()));
            for (quint16 u : std::as_const(usages))
                log(QStringLiteral("IN %1").arg(hex(u & 0xFF, 2)));
            // Nothing below uses m_device, so an action that closes the device does no harm here.
            hook(usages);
        }
    }
    m_inPoll = false;
}

// Handles one report, which may carry several buttons: redial first, then mute, then the hook.
void Headset::hook(const QList<quint16> &usages)
{
    const bool h = usages.contains(kHookSwitch);
    const bool r = usages.contains(kRedial);
    const bool m = usages.contains(kPhoneMute);
    if (usages.contains(kFlash))
        log(QStringLiteral("IN Event: Flash (not implemented)"));

    if (r) {
        log(QStringLiteral("IN Event: Redial"));
        if (m_actions.redial)
            m_actions.redial();
    }

    // An absolute button reports its position. A relative one reports a press, which toggles:
    // unmuted, a press gives true, and the release report without the usage leaves it there.
    const bool newMute = m_muteAbsolute ? m : (m ? !m_mute : m_mute);
    if (newMute != m_mute) {
        if (m_actions.setMicrophoneMute)
            m_actions.setMicrophoneMute(newMute);
        // Without a dialer to follow, the lamp still does.
        SetMute(newMute);
    }

    // The same rule as for mute, but toggling from the device's own last position and not from the
    // call state.
    const bool newHook = m_hookAbsolute ? h : (h ? !m_lastHook : m_lastHook);
    // m_offHook and m_ring are read only now, so changes made by the redial or mute action above
    // already count.
    const HookEvent event = HeadsetHookRow(newHook, m_lastHook, m_offHook, m_ring);
    if (event == HookEvent::RejectDuringCall || event == HookEvent::RejectIncoming) {
        // A stray report must not decline a call: a second one confirms.
        if (!m_rejectArmed) {
            // m_lastHook needs no update here, since both reject events arise only when the hook
            // position has not changed.
            m_rejectArmed = true;
            return;
        }
    }
    // Stored before the action runs, because an action may process further events and the new
    // position must already be in place.
    m_lastHook = newHook;
    // Any report that is no reject disarms, so the two must follow each other directly. While a
    // call rings with the hook down, the first unchanged report arms and the second declines.
    m_rejectArmed = false;
    switch (event) {
    case HookEvent::Answer:
        log(QStringLiteral("IN Event: Answer incoming call"));
        if (m_actions.answerOldestRingin)
            m_actions.answerOldestRingin();
        break;
    case HookEvent::Dial:
        log(QStringLiteral("IN Event: Outgoing call"));
        if (m_actions.dialerCall)
            m_actions.dialerCall();
        break;
    case HookEvent::RejectDuringCall:
        log(QStringLiteral("IN Event: Reject call during an active call"));
        if (m_actions.declineNewestRingin)
            m_actions.declineNewestRingin();
        break;
    case HookEvent::RejectIncoming:
        log(QStringLiteral("IN Event: Reject incoming call"));
        if (m_actions.declineNewestRingin)
            m_actions.declineNewestRingin();
        break;
    case HookEvent::EndCall:
        log(QStringLiteral("IN Event: End call"));
        if (m_actions.hangUpAll)
            m_actions.hangUpAll();
        break;
    // The new position has been stored all the same: putting down after the call has already ended
    // does nothing, but the next lift dials again.
    case HookEvent::None:
        break;
    }
}

// This and the functions below give access to the one Headset object, which the first use creates.
void HeadsetOpen()
{
    Headset::instance().Open();
}

void HeadsetClose(bool clearLamps)
{
    Headset::instance().Close(clearLamps);
}

void HeadsetSetCallState(bool offHook, bool ring)
{
    Headset::instance().SetCallState(offHook, ring);
}

void HeadsetSetMute(bool mute)
{
    Headset::instance().SetMute(mute);
}

void HeadsetWriteLeds(quint16 usage, quint16 usage2)
{
    Headset::instance().WriteLeds(usage, usage2);
}

// Has to be called repeatedly while polling is on, since each call handles at most one report of
// the telephony collection.
void HeadsetPollTimerProc()
{
    Headset::instance().PollTimerProc();
}
