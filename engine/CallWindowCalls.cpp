/*
 * Carries out the windows' requests on calls, messages and the camera preview by turning Qt values
 * into library structures and passing them to the library or to the engine's helpers. A placed
 * call goes from the choice of account through sound devices and extra headers to the library,
 * together with a record that the call-state callback works on. Later requests name the call by
 * its id and touch that record under its lock, because library threads use it too. A preview needs
 * its calls in order: StartDevicePreview, the window taken in as a child, then ShowDevicePreview.
 */
#include "engine/CallWindowCalls.h"

#include <algorithm>
#include <mutex>

#include <pjsua-lib/pjsua.h>

#include "engine/CallContext.h"
#include "engine/CallHelpers.h"
#include "engine/CallState.h"
#include "engine/EngineState.h"
#include "engine/PjText.h"
#include "engine/Recording.h"
#include "engine/SipAddress.h"
#include "engine/SipEngine.h"
#include "engine/SoundDevices.h"
#include "engine/Tones.h"
#include "settings/SettingsStore.h"

namespace {

bool started()
{
    return engineState().sipStarted.load();
}

// On false, info must not be read. On success its strings point into buffers inside info itself,
// so callers copy what has to outlive it.
bool callInfo(int callId, pjsua_call_info &info)
{
    return started() && callId >= 0 && pjsua_call_get_info(callId, &info) == PJ_SUCCESS;
}

// Headers added to an outgoing request; the strings live as long as the object.
class ExtraHeaders
{
public:
    ExtraHeaders() { pjsua_msg_data_init(&m_data); }
    void add(const QByteArray &name, const QByteArray &value)
    {
        m_texts.append(name);
        m_texts.append(value);
        Header &h = m_headers.emplace_back();
        // data() detaches from the caller's array and gives the text's own heap memory. That
        // memory stays put when m_texts grows and moves its QByteArray objects, so pointers taken
        // for earlier headers remain valid.
        h.name = pj_str(m_texts[m_texts.size() - 2].data());
        h.value = pj_str(m_texts[m_texts.size() - 1].data());
    }
    // The request's From (one header, with the dialog's tag).
    void setLocalUri(const QByteArray &uri)
    {
        m_localUri = uri;
        m_data.local_uri = pj_str(m_localUri.data());
    }
    // Call it after the last add(): a later one could move the headers and break the links between
    // them. The result points into this object, which must live until the library call returns.
    pjsua_msg_data *data()
    {
        // The list is linked once every header is in place (the storage no longer moves).
        pj_list_init(&m_data.hdr_list);
        for (Header &h : m_headers) {
            pjsip_generic_string_hdr_init2(&h.hdr, &h.name, &h.value);
            pj_list_push_back(&m_data.hdr_list, &h.hdr);
        }
        return &m_data;
    }

private:
    struct Header
    {
        pj_str_t name;
        pj_str_t value;
        pjsip_generic_string_hdr hdr;
    };
    pjsua_msg_data m_data;
    std::vector<Header> m_headers;
    QList<QByteArray> m_texts;
    QByteArray m_localUri;
};

// Sets the chosen devices unless the library already uses them: with 3 and 5 chosen and 3 and 5
// current, nothing is reopened. A capture id of -1 names the library's default rather than a fixed
// device, so it skips the comparison and the devices are set each time.
void selectSoundDevices()
{
    const int capture = engineState().captureDeviceId.load();
    const int playback = engineState().playbackDeviceId.load();
    int currentCapture = 0;
    int currentPlayback = 0;
    if (capture != -1 && pjsua_get_snd_dev(&currentCapture, &currentPlayback) == PJ_SUCCESS
        && currentCapture == capture && currentPlayback == playback)
        return;
    pjsua_snd_dev_param param;
    pjsua_snd_dev_param_default(&param);
    param.capture_dev = capture;
    param.playback_dev = playback;
    if (pjsua_set_snd_dev2(&param) != PJ_SUCCESS) {
        // A second try without the microphone, so that a capture device that can't be opened does
        // not also cost the playback.
        param.mode |= PJSUA_SND_DEV_SPEAKER_ONLY;
        pjsua_set_snd_dev2(&param);
    }
}

} // namespace

// Returns the library's call id, or -1 with the reason in status. The steps before the placement
// have effects of their own: in single-call mode the other calls are already being hung up even if
// the placement then fails.
int MakeWindowCall(const QString &target, bool video, const OutgoingCall &request, int *status)
{
    auto report = [status](int s) {
        if (status)
            *status = s;
    };
    pjsua_acc_id account = PJSUA_INVALID_ID;
    QByteArray uri;
    if (!SelectAccountForUri(target, account, &uri)) {
        SipAccount probe;
        // No account fits the target. Reading the first stored account tells whether there is one
        // at all, which gives the window two different statuses to show.
        report(theSettings.ReadAccount(1, probe) ? kStatusNoAccountReadable : kStatusNoAccount);
        return -1;
    }
    if (theSettings.singleMode && !request.inConference)
        HangUpAllCalls(false);
    if (started())
        selectSoundDevices();

    pjsua_call_setting setting;
    pjsua_call_setting_default(&setting);
    // Clears the library's default flags, so that the offer depends on the counts alone: one video
    // stream or none, beside the default audio.
    setting.flag = 0;
    setting.vid_cnt = video ? 1 : 0;

    ExtraHeaders headers;
    if (request.inConference) {
        // One header for each current conference member, with that call's SIP Call-ID: two members
        // give two X-Conf-Call-ID headers. A member whose info can't be read is left out.
        for (int other : WindowCallIds()) {
            if (!WindowCallFlags(other).inConference)
                continue;
            pjsua_call_info info;
            if (callInfo(other, info))
                headers.add("X-Conf-Call-ID", QByteArray(info.call_id.ptr, info.call_id.slen));
        }
    }
    // Hiding is a setting of the account chosen above, so the local account and the SIP account
    // are each checked against their own switch.
    const bool hide = (account == engineState().localAccountId.load() && theSettings.localAccount.hideCID)
                      || (account == engineState().sipAccountId.load() && theSettings.account.hideCID);
    if (hide) {
        headers.add("Privacy", "id");
        headers.setLocalUri("\"Anonymous\" <sip:anonymous@anonymous.invalid>");
    }

    // The record goes with the call from the start: the call's first state
    // (CALLING, reported inside the placement) must already know that the
    // call joins the conference, or it would hold the conference's members.
    CallContext *record = NewPlacedCallContext();
    if (record) {
        // The guard ends with this block, before the placement: the state callback runs inside
        // pjsua_call_make_call and works on the same record.
        std::lock_guard guard(record->lock);
        record->callerName = request.callerName;
        record->pendingDtmf = request.pendingDtmf;
        record->inConference = request.inConference;
        record->silent = request.silent;
    }
    // dest only points into uri, so uri has to stay unchanged until the placement returns.
    pj_str_t dest = pj_str(uri.data());
    pjsua_call_id callId = PJSUA_INVALID_ID;
    const pj_status_t s = pjsua_call_make_call(account, &dest, &setting, record, headers.data(), &callId);
    SipEngine::Wake();
    report(s);
    if (s != PJ_SUCCESS) {
        // The record was made before the call existed, so a failed placement has to give it back
        // here.
        DiscardPlacedCallContext(record);
        return -1;
    }
    // Names the record for the call when no state has looked it up yet.
    FindCallContext(callId);
    return callId;
}

QString WindowStatusText(int status)
{
    return StatusText(status);
}

QList<int> WindowCallIds()
{
    QList<int> ids;
    if (!started())
        return ids;
    pjsua_call_id calls[PJSUA_MAX_CALLS];
    // Goes in as the room in the array and comes back as the number of calls written.
    unsigned count = PJ_ARRAY_SIZE(calls);
    if (pjsua_enum_calls(calls, &count) != PJ_SUCCESS)
        return ids;
    for (unsigned i = 0; i < count; ++i)
        ids.append(calls[i]);
    return ids;
}

bool WindowCallIsActive(int callId)
{
    return started() && callId >= 0 && pjsua_call_is_active(callId);
}

// A caller that holds the record passes it, which works even when the id no longer leads to it.
// Otherwise it is looked up by id. The fields are copied under one lock, so they belong to the
// same moment.
CallFlags WindowCallFlags(int callId, CallContext *record)
{
    CallFlags f;
    if (!record)
        record = started() ? FindCallContext(callId) : nullptr;
    if (!record)
        return f;
    std::lock_guard guard(record->lock);
    f.hasRecord = true;
    f.inConference = record->inConference;
    f.secureMedia = record->secureMedia;
    f.recorderId = record->recorderId;
    f.silent = record->silent;
    f.divertedFrom = record->divertedFrom;
    return f;
}

void SetCallInConference(int callId, bool on)
{
    // Never a new record: one made for a call that has just ended would stay
    // on its id until the library reuses it.
    CallContext *record = FindCallContext(callId);
    if (!record)
        return;
    std::lock_guard guard(record->lock);
    record->inConference = on;
}

void SetRecordFinalDuration(CallContext *record, int seconds)
{
    if (!record)
        return;
    std::lock_guard guard(record->lock);
    record->finalDuration = seconds;
}

void ToggleCallHold(int callId)
{
    pjsua_call_info info;
    if (!callInfo(callId, info) || info.state != PJSIP_INV_STATE_CONFIRMED)
        return;
    // A confirmed call without media counts as held too, so the button resumes it. A call held by
    // the remote side alone is neither of these and goes to the hold branch.
    if (info.media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD || info.media_status == PJSUA_CALL_MEDIA_NONE)
        ResumeCallHoldOthers(&info);
    else
        HoldCallAndConference(info);
    SipEngine::Wake();
}

void ResumeWindowCall(int callId)
{
    pjsua_call_info info;
    if (!callInfo(callId, info))
        return;
    ResumeCallHoldOthers(&info);
    SipEngine::Wake();
}

void EndWindowCall(int callId)
{
    if (started() && callId >= 0)
        EndCallAndConference(callId);
}

void HangUpWindowCall(int callId)
{
    if (started() && callId >= 0)
        HangUpCall(callId);
}

void HangUpAllWindowCalls()
{
    HangUpAllCalls(false);
}

void MergeWindowCalls(int tabCall, int otherCall)
{
    if (tabCall < 0 || otherCall == tabCall || !WindowCallIsActive(tabCall) || !WindowCallIsActive(otherCall))
        return;
    // Both calls are marked before anything is joined or resumed: resuming holds the other calls,
    // and the marks are what tell conference members from those.
    SetCallInConference(tabCall, true);
    SetCallInConference(otherCall, true);
    pjsua_call_info info;
    if (callInfo(otherCall, info)) {
        JoinConference(info);
        ResumeCallHoldOthers(&info);
    }
    SipEngine::Wake();
}

void SeparateWindowCall(int tabCall)
{
    pjsua_call_info info;
    if (!callInfo(tabCall, info))
        return;
    LeaveConference(info, nullptr, false);
    ResumeCallHoldOthers(&info);
    SipEngine::Wake();
}

void SeparateAllWindowCalls(int tabCall)
{
    pjsua_call_info info;
    if (!callInfo(tabCall, info))
        return;
    // The tab's call and its partners are held first, then the other calls leave the conference
    // one by one. The ids come from a copied list, so changes made on the way do not disturb the
    // loop.
    HoldCallAndConference(info);
    for (int other : WindowCallIds()) {
        pjsua_call_info o;
        if (other != tabCall && callInfo(other, o))
            LeaveConference(o, nullptr, false);
    }
    SipEngine::Wake();
}

QByteArray DeclineWindowCall(int callId)
{
    QByteArray sipCallId;
    pjsua_call_info info;
    // Read before the rejection, after which the library may no longer give the call's info. The
    // result is empty when it can't be read.
    if (callInfo(callId, info))
        sipCallId = QByteArray(info.call_id.ptr, info.call_id.slen);
    if (CallContext *record = started() ? FindCallContext(callId) : nullptr) {
        std::lock_guard guard(record->lock);
        // Set before the rejection, so that the state change it causes already finds the mark. The
        // guard ends with this block and is not held during RejectCallBusy.
        record->endedByUser = true;
    }
    RejectCallBusy(callId, QString());
    return sipCallId;
}

// callId receives the REFER, and its remote party is asked to replace otherCall. True means the
// request was accepted for sending; the outcome of the transfer comes later.
bool TransferCallToCall(int callId, int otherCall)
{
    if (!started() || callId < 0 || !WindowCallIsActive(otherCall))
        return false;
    const bool ok = pjsua_call_xfer_replaces(callId, otherCall, 0, nullptr) == PJ_SUCCESS;
    SipEngine::Wake();
    return ok;
}

bool BlindTransferCall(int callId, const QString &address)
{
    if (!started() || callId < 0)
        return false;
    QByteArray dest = address.toUtf8();
    pj_str_t target = pj_str(dest.data());
    const bool ok = pjsua_call_xfer(callId, &target, nullptr) == PJ_SUCCESS;
    SipEngine::Wake();
    return ok;
}

bool RedirectCall(int callId, const QString &address)
{
    if (!started() || callId < 0)
        return false;
    ExtraHeaders headers;
    // The address goes into the header as given, so it has to be a valid Contact value already.
    // Diversion carries this side's own address of the call.
    headers.add("Contact", address.toUtf8());
    pjsua_call_info info;
    if (callInfo(callId, info))
        headers.add("Diversion", QByteArray(info.local_info.ptr, info.local_info.slen));
    const bool ok = pjsua_call_answer(callId, 302, nullptr, headers.data()) == PJ_SUCCESS;
    SipEngine::Wake();
    return ok;
}

int SendWindowMessage(const QString &target, const QString &text)
{
    pjsua_acc_id account = PJSUA_INVALID_ID;
    QByteArray uri;
    if (!SelectAccountForUri(target, account, &uri)) {
        SipAccount probe;
        return theSettings.ReadAccount(1, probe) ? kStatusNoAccountReadable : kStatusNoAccount;
    }
    QByteArray body = text.toUtf8();
    pj_str_t to = pj_str(uri.data());
    pj_str_t content = pj_str(body.data());
    // The null arguments leave the content type at the library's text/plain. A status of 0 says
    // that the message was sent off, not that it was delivered.
    const pj_status_t s = pjsua_im_send(account, &to, nullptr, &content, nullptr, nullptr);
    SipEngine::Wake();
    return s;
}

void ReleaseEndedCall(const CallSnapshot &call, CallContext *record)
{
    if (started()) {
        pjsua_call_info info;
        // The call has ended and the library may not know it any more, so the info is rebuilt from
        // the snapshot. Only id and state are filled in; the other fields are zero.
        pj_bzero(&info, sizeof info);
        info.id = call.callId;
        info.state = static_cast<pjsip_inv_state>(call.state);
        LeaveConference(info, record, false);
    }
    if (record) {
        StopCallRecording(record, false);
        std::lock_guard guard(record->lock);
        // An id of -1 means that no duration limit is scheduled. It is reset afterwards, so a
        // second release does not cancel the timer again.
        if (record->hangupTimer.id != -1 && started())
            pjsua_cancel_timer(&record->hangupTimer);
        record->hangupTimer.id = -1;
    }
    if (started())
        StopToneGenerator(call.callId);
}

int ConfiguredCaptureDevice()
{
    return started() ? FindVideoCaptureDevice(QString(), theSettings.videoCaptureDevice) : -1;
}

int PreviewWindowOf(int device)
{
#if PJMEDIA_HAS_VIDEO
    // -1 is allowed, as it stands for the library's default camera; lower values are refused.
    if (!started() || device < -1)
        return -1;
    return pjsua_vid_preview_get_win(device);
#else
    (void)device;
    return -1;
#endif
}

bool StartDevicePreview(int device, void **nativeWindow)
{
#if PJMEDIA_HAS_VIDEO
    if (!started())
        return false;
    pjsua_vid_preview_param param;
    pjsua_vid_preview_param_default(&param);
    // A render window shown at once is a desktop window that the window
    // manager takes in; taken from it into the preview window it stays
    // unmapped there. Hidden until it is a child, it is never the manager's.
    param.show = PJ_FALSE;
    if (pjsua_vid_preview_start(device, &param) != PJ_SUCCESS)
        return false;
    const pjsua_vid_win_id win = pjsua_vid_preview_get_win(device);
    pjsua_vid_win_info info;
    // The preview runs even though its window can't be found, so the result is still true.
    // nativeWindow then keeps the caller's value, which should be null beforehand.
    if (win == PJSUA_INVALID_ID || pjsua_vid_win_get_info(win, &info) != PJ_SUCCESS)
        return true;
    if (nativeWindow)
        *nativeWindow = info.hwnd.info.window;
    return true;
#else
    (void)device, (void)nativeWindow;
    return false;
#endif
}

void ShowDevicePreview(int device, int width, int height)
{
#if PJMEDIA_HAS_VIDEO
    if (!started())
        return;
    const pjsua_vid_win_id win = pjsua_vid_preview_get_win(device);
    if (win == PJSUA_INVALID_ID)
        return;
    // Placed only now: moving a hidden render window maps it for a moment,
    // which, before it is a child, hands it to the window manager. Sized
    // before it is placed: resizing a window of fixed size moves it back to
    // where the library last saw it, in screen coordinates, which puts a
    // child outside its parent.
    pjmedia_rect_size size{static_cast<unsigned>(std::max(width, 1)), static_cast<unsigned>(std::max(height, 1))};
    pjsua_vid_win_set_size(win, &size);
    pjmedia_coord pos{0, 0};
    pjsua_vid_win_set_pos(win, &pos);
    // Started again as shown, the library shows the window it has and links
    // the camera to it (a hidden start leaves them apart).
    pjsua_vid_preview_param param;
    pjsua_vid_preview_param_default(&param);
    pjsua_vid_preview_start(device, &param);
#else
    (void)device, (void)width, (void)height;
#endif
}

void StopDevicePreview(int device)
{
#if PJMEDIA_HAS_VIDEO
    if (started())
        pjsua_vid_preview_stop(device);
#else
    (void)device;
#endif
}
