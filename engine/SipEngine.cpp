#include "engine/SipEngine.h"
#include "engine/UnhandledRequests.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "core/Log.h"
#include "engine/AudioLevels.h"
#include "engine/CallContext.h"
#include "engine/Codecs.h"
#include "engine/DeferredVideo.h"
#include "engine/DtlsKey.h"
#include "engine/EngineLog.h"
#include "engine/EngineState.h"
#include "engine/HeldRequests.h"
#include "engine/Recorder.h"
#include "engine/Recording.h"
#include "engine/SoundDevices.h"
#include "engine/SrtpCrypto.h"
#include "engine/StartupRules.h"
#include "engine/Tones.h"

namespace {

// Longest wait of an event thread in the library's event poll. Packets and due
// timers end a wait at once, and a timer armed on any other thread wakes the
// threads (see the timer wrappers below); this only bounds a missed wake-up.
constexpr unsigned kMaxWaitMs = 2000;
constexpr int kEventThreads = 2;

// Wakes the event threads out of their poll: UDP sockets on the loopback
// interface that sit in the library's I/O queue; a datagram sent to them ends
// every thread's wait. There are several because the select-based queue
// leaves a socket out of a thread's poll while another thread handles it.
struct WakeSocket
{
    pj_pool_t *pool = nullptr;
    pj_activesock_t *sock = nullptr;
    // 0 while closed. Read by any thread that arms a timer.
    std::atomic<uint16_t> port{0};

    static pj_bool_t onData(pj_activesock_t *, void *, pj_size_t, const pj_sockaddr_t *, int, pj_status_t)
    {
        return PJ_TRUE;
    }

    // One sending socket for the life of the process, so that no thread ever
    // sends through a descriptor being closed. Bound to the loopback address:
    // unbound, it would take a port on every interface at its first send.
    static int sender()
    {
        static const int fd = [] {
            const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s >= 0 && ::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
                ::close(s);
                return -1;
            }
            return s;
        }();
        return fd;
    }

    bool open()
    {
        pool = pjsua_pool_create("wake", 512, 512);
        if (!pool)
            return false;
        pj_sockaddr_in bind;
        pj_str_t loopback = pj_str(const_cast<char *>("127.0.0.1"));
        pj_sockaddr_in_init(&bind, &loopback, 0);
        pj_activesock_cb cb{};
        cb.on_data_recvfrom = &WakeSocket::onData;
        pj_sockaddr bound;
        if (pj_activesock_create_udp(pool, reinterpret_cast<pj_sockaddr *>(&bind), nullptr,
                                     pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt()), &cb, nullptr, &sock,
                                     &bound)
            != PJ_SUCCESS) {
            close();
            return false;
        }
        if (pj_activesock_start_recvfrom(sock, pool, 64, 0) != PJ_SUCCESS) {
            close();
            return false;
        }
        port = pj_sockaddr_get_port(&bound);
        return sender() >= 0;
    }

    void wake()
    {
        const uint16_t to = port.load();
        if (to == 0 || sender() < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(to);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const char byte = 0;
        ::sendto(sender(), &byte, 1, 0, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }

    void close()
    {
        port = 0;
        if (sock) {
            pj_activesock_close(sock);
            sock = nullptr;
        }
        if (pool) {
            pj_pool_release(pool);
            pool = nullptr;
        }
    }
};

struct WakeSockets
{
    WakeSocket sockets[3];
    bool open()
    {
        for (WakeSocket &socket : sockets) {
            if (!socket.open())
                return false;
        }
        return true;
    }
    void wake()
    {
        for (WakeSocket &socket : sockets)
            socket.wake();
    }
    void close()
    {
        for (WakeSocket &socket : sockets)
            socket.close();
    }
};

WakeSockets wakeSocket;

// Whether any transport is bound to a port of its own.
bool anyTransportListens()
{
    pjsua_transport_id ids[8];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (pjsua_enum_transports(ids, &count) != PJ_SUCCESS)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(ids[i], &info) == PJ_SUCCESS && pj_sockaddr_get_port(&info.local_addr) != 0)
            return true;
    }
    return false;
}

std::atomic<bool> eventThreadsQuit{false};
std::atomic<int> eventThreadsRunning{0};
std::vector<std::thread> eventThreads;

thread_local bool onEventThread = false;

void eventLoop(int index)
{
    onEventThread = true;
    pj_thread_desc desc;
    pj_thread_t *thread = nullptr;
    const QByteArray name = "sipevents" + QByteArray::number(index);
    pj_bzero(desc, sizeof desc);
    if (pj_thread_register(name.constData(), desc, &thread) == PJ_SUCCESS) {
        while (!eventThreadsQuit.load())
            pjsua_handle_events(kMaxWaitMs);
    }
    --eventThreadsRunning;
}

// Buffers whose UTF-8 bytes the library's configuration points into while
// pjsua_init runs.
struct ConfigTexts
{
    QByteArray userAgent;
    QList<QByteArray> stun;
    QList<QByteArray> nameServers;
};

void onCallMediaEventIgnored(pjsua_call_id, unsigned, pjmedia_event *) {}

// Whether a TCP or TLS connection came up since the start, and the handler of
// transport states call control may have set.
std::atomic<bool> connectionSeen{false};
void (*chainedTransportState)(pjsip_transport *, pjsip_transport_state, const pjsip_transport_state_info *) = nullptr;

void onTransportState(pjsip_transport *transport, pjsip_transport_state state, const pjsip_transport_state_info *info)
{
    if (transport && (transport->flag & PJSIP_TRANSPORT_RELIABLE))
        connectionSeen = true;
    if (chainedTransportState)
        chainedTransportState(transport, state, info);
}

void logMainDlg(const QString &text)
{
    LogLine(QStringLiteral("mainDlg"), 3, text);
}

// The system's CA store, against which a TLS server's certificate is checked.
QByteArray systemCaFile()
{
    for (const char *candidate : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        if (QFile::exists(QString::fromLatin1(candidate)))
            return QByteArray(candidate);
    }
    return QByteArray();
}

// The library reports a TLS transport as created even when its listener
// could not bind; the port is therefore tried first (as the library binds it).
bool tcpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                      && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

} // namespace

// The library's timer heap is reached through these wrappers (the link maps
// the library's calls to them): a timer armed on a thread other than the
// event threads wakes them, so that their poll takes the new deadline into
// account instead of sleeping through it.
extern "C" {
pj_status_t __real_pj_timer_heap_schedule_dbg(pj_timer_heap_t *ht, pj_timer_entry *entry, const pj_time_val *delay,
                                              const char *src_file, int src_line);
pj_status_t __real_pj_timer_heap_schedule_w_grp_lock_dbg(pj_timer_heap_t *ht, pj_timer_entry *entry,
                                                         const pj_time_val *delay, int id_val,
                                                         pj_grp_lock_t *grp_lock, const char *src_file,
                                                         int src_line);

pj_status_t __wrap_pj_timer_heap_schedule_dbg(pj_timer_heap_t *ht, pj_timer_entry *entry, const pj_time_val *delay,
                                              const char *src_file, int src_line)
{
    const pj_status_t status = __real_pj_timer_heap_schedule_dbg(ht, entry, delay, src_file, src_line);
    if (status == PJ_SUCCESS && !onEventThread)
        wakeSocket.wake();
    return status;
}

pj_status_t __wrap_pj_timer_heap_schedule_w_grp_lock_dbg(pj_timer_heap_t *ht, pj_timer_entry *entry,
                                                         const pj_time_val *delay, int id_val,
                                                         pj_grp_lock_t *grp_lock, const char *src_file,
                                                         int src_line)
{
    const pj_status_t status =
        __real_pj_timer_heap_schedule_w_grp_lock_dbg(ht, entry, delay, id_val, grp_lock, src_file, src_line);
    if (status == PJ_SUCCESS && !onEventThread)
        wakeSocket.wake();
    return status;
}
}

SipEngine &SipEngine::instance()
{
    static SipEngine engine;
    return engine;
}

void SipEngine::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

void SipEngine::Wake()
{
    // An event thread polls again as soon as its callback returns, with every
    // timer and socket in view: waking is for the other threads' calls.
    if (onEventThread)
        return;
    wakeSocket.wake();
}

bool SipEngine::Start(const EngineConfig &config)
{
    // A start in the background finishes here instead.
    if (m_worker.joinable() && (!m_early || takeOverEarlyStart(config)))
        return completeStart(true);
    if (engineState().sipStarted.load())
        return true;
    beginStart(config);
    m_libraryUp = createStack();
    return completeStart(false);
}

bool SipEngine::StartInBackground(const EngineConfig &config, std::function<void(bool started)> done)
{
    if (engineState().sipStarted.load())
        return false;
    if (m_worker.joinable() && m_early && takeOverEarlyStart(config)) {
        m_done = std::move(done);
        // The worker's own completion came before there was anyone to tell.
        if (m_workerDone.load()) {
            const quint64 generation = m_generation;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, generation] {
                    if (generation == m_generation && m_worker.joinable())
                        completeStart(true);
                },
                Qt::QueuedConnection);
        }
        return true;
    }
    if (m_worker.joinable())
        return false;
    beginStart(config);
    m_done = std::move(done);
    startWorker();
    return true;
}

void SipEngine::StartEarly(const EngineConfig &config)
{
    if (engineState().sipStarted.load() || m_worker.joinable())
        return;
    prepareLibrary(config);
    m_early = true;
    startWorker();
}

bool SipEngine::takeOverEarlyStart(const EngineConfig &config)
{
    m_early = false;
    if (!(config == m_requestedConfig)) {
        cancelWorker();
        return false;
    }
    requesterSteps();
    return true;
}

void SipEngine::startWorker()
{
    m_workerDone = false;
    const quint64 generation = ++m_generation;
    m_worker = std::thread([this, generation] {
        pj_thread_desc desc;
        pj_bzero(desc, sizeof desc);
        pj_thread_t *thread = nullptr;
        m_libraryUp = pj_thread_register("sipstart", desc, &thread) == PJ_SUCCESS && createStack();
        m_workerDone = true;
        // The rest runs on the thread that asked, in its event loop, once a
        // requester is there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, generation] {
                if (generation == m_generation && m_worker.joinable() && !m_early)
                    completeStart(true);
            },
            Qt::QueuedConnection);
    });
}

void SipEngine::beginStart(const EngineConfig &config)
{
    prepareLibrary(config);
    requesterSteps();
}

void SipEngine::prepareLibrary(const EngineConfig &config)
{
    m_requestedConfig = config;
    m_config = config;
    if (m_config.audioCodecs.isEmpty())
        m_config.audioCodecs = QString::fromUtf16(kDefaultAudioCodecs);
    // The library's callbacks as they are now: the hooks may be filled again
    // while the library starts on another thread.
    m_callbacks = m_hooks.callbacks;
    // Read or made in the background; the library's initialisation takes it.
    PrepareDtlsKey(m_config.dtlsKeyFile);
    KeepSrtpCryptoOpen();
    // This thread stays known to the library whichever thread creates it: it
    // calls into the library for the life of the engine. (Quiet: its start
    // line would go to standard output before logging is set up.)
    pj_log_set_level(0);
    m_libraryHeld = pj_init() == PJ_SUCCESS;
}

void SipEngine::requesterSteps()
{
    if (m_hooks.beforeStart)
        m_hooks.beforeStart();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (UpdateCheckDue(m_config.updatesInterval, m_config.checkUpdatesTime, now) && m_hooks.updateCheck)
        m_hooks.updateCheck(now);
}

bool SipEngine::completeStart(bool tellRequester)
{
    if (m_worker.joinable()) {
        m_worker.join();
        ++m_generation;
    }
    std::function<void(bool)> done = std::exchange(m_done, nullptr);
    const bool up = m_libraryUp && m_libraryHeld;
    if (!up) {
        if (m_libraryUp)
            destroyStack();
        m_libraryUp = false;
        releaseLibrary();
    } else {
        finishStart();
    }
    if (tellRequester && done)
        done(up);
    // The accounts are in place (the requester adds the active one): what
    // came meanwhile is handled now.
    if (up)
        ReleaseHeldRequests();
    return up;
}

void SipEngine::releaseLibrary()
{
    if (m_libraryHeld)
        pj_shutdown();
    m_libraryHeld = false;
}

// A start that failed or was cancelled has sent nothing that could be
// answered: nothing to wait for.
void SipEngine::destroyStack()
{
    stopEventThreads();
    DropHeldRequests();
    pjsua_destroy2(PJSUA_DESTROY_NO_NETWORK);
    pj_log_set_level(0);
    CloseLogFile();
}

bool SipEngine::createStack()
{
    // Nothing of the library goes to standard output, also before its logging
    // is configured.
    pj_log_set_level(0);
    if (pjsua_create() != PJ_SUCCESS)
        return false;

    pjsip_cfg()->endpt.disable_rport = m_config.rport ? PJ_FALSE : PJ_TRUE;

    pjsua_config cfg;
    pjsua_config_default(&cfg);
    pjsua_media_config media;
    pjsua_media_config_default(&media);
    ConfigTexts texts;

    texts.userAgent = UserAgentText(m_config.userAgent).toUtf8();
    cfg.user_agent = pj_str(texts.userAgent.data());

    cfg.cb = m_callbacks;
    if (!cfg.cb.on_call_media_event)
        cfg.cb.on_call_media_event = &onCallMediaEventIgnored;
    connectionSeen = false;
    chainedTransportState = cfg.cb.on_transport_state;
    cfg.cb.on_transport_state = &onTransportState;
    cfg.srtp_secure_signaling = 0;

    // The library's event handling runs on our own threads.
    cfg.thread_cnt = 0;
    media.thread_cnt = 0;
    media.has_ioqueue = PJ_FALSE;

    if (m_config.enableSTUN && !m_config.STUN.isEmpty()) {
        const QStringList servers = SplitServerList(m_config.STUN, PJ_ARRAY_SIZE(cfg.stun_srv));
        for (const QString &server : servers)
            texts.stun.append(server.toUtf8());
        for (qsizetype i = 0; i < texts.stun.size(); ++i)
            cfg.stun_srv[i] = pj_str(texts.stun[i].data());
        cfg.stun_srv_cnt = static_cast<unsigned>(texts.stun.size());
    }

    media.enable_ice = PJ_FALSE;
    media.no_vad = m_config.VAD ? PJ_FALSE : PJ_TRUE;
    media.ec_tail_len = m_config.EC && !m_config.opusStereo ? 20 : 0;
    const MediaFormat format = MediaFormatForCodecs(m_config.audioCodecs, m_config.EC, m_config.opusStereo);
    media.clock_rate = format.clockRate;
    media.channel_count = format.channels;

    m_refusedNameServers.clear();
    if (m_config.dnsSrv && !m_config.dnsSrvNs.isEmpty()) {
        // An entry the library cannot take would fail the whole start, at
        // every start: it is left out instead, and reported.
        const ServerListCheck servers =
            CheckServerList(m_config.dnsSrvNs, PJ_ARRAY_SIZE(cfg.nameserver), &IsNameServerAddress);
        m_refusedNameServers = servers.refused;
        for (const QString &server : servers.usable)
            texts.nameServers.append(server.toUtf8());
        for (qsizetype i = 0; i < texts.nameServers.size(); ++i)
            cfg.nameserver[i] = pj_str(texts.nameServers[i].data());
        cfg.nameserver_count = static_cast<unsigned>(texts.nameServers.size());
    }

    pjsua_logging_config log;
    FillLoggingConfig(log, m_config.enableLog, m_config.logFile);

    pj_status_t initStatus;
    {
        QuietDeviceProbe quiet; // the sound devices are probed in here
        DeferVideoStart deferVideo;
        initStatus = pjsua_init(&cfg, &log, &media);
    }
    if (initStatus != PJ_SUCCESS) {
        pjsua_destroy2(PJSUA_DESTROY_NO_NETWORK);
        pj_log_set_level(0);
        CloseLogFile();
        return false;
    }
    RegisterUnhandledRequestHandler();
    HoldEarlyRequests();
    if (pjsua_start() != PJ_SUCCESS) {
        pjsua_destroy2(PJSUA_DESTROY_NO_NETWORK);
        pj_log_set_level(0);
        CloseLogFile();
        return false;
    }
    if (!startEventThreads()) {
        stopEventThreads();
        pjsua_destroy2(PJSUA_DESTROY_NO_NETWORK);
        pj_log_set_level(0);
        CloseLogFile();
        return false;
    }

    FindSoundDeviceIds(m_config);
    createTransports();
    // Without a transport bound to a port nothing can reach the program: a
    // failed start (the user is asked), not a running engine. (The library
    // keeps a TLS transport whose listener could not be bound, on port 0.)
    if (!anyTransportListens()) {
        destroyStack();
        return false;
    }
    // SIP is answered from here on; the video parts follow.
    bool videoStarted;
    {
        QuietDeviceProbe quiet; // the cameras are probed in here
        videoStarted = StartDeferredVideo();
    }
    if (!videoStarted) {
        destroyStack();
        return false;
    }
    return true;
}

void SipEngine::finishStart()
{
    engineState().sipStarted = true;
    ForgetAppliedMicLevel();
    InstallEngineLogSink();
    for (const QString &server : std::as_const(m_refusedNameServers))
        logMainDlg(QStringLiteral("Nameserver left out, not an IP address: %1").arg(server));
    logMainDlg(QStringLiteral("Create transport"));

    ApplyAudioCodecs(m_config, m_hooks.codecNames);
    ApplyVideoCodecs(m_config);

    if (!m_config.usersDirectory.contains(u"%s") && !m_config.usersDirectory.contains(u"{")
        && m_hooks.requestUsersDirectory)
        m_hooks.requestUsersDirectory();
    if (m_hooks.startIdleWatch)
        m_hooks.startIdleWatch();
    engineState().sipAccountId = -1;
    engineState().localAccountId = -1;
    if (m_hooks.addLocalAccount)
        m_hooks.addLocalAccount();
    if (m_config.headsetSupport && m_hooks.headsetOpen)
        m_hooks.headsetOpen();
    Wake();
}

void SipEngine::createTransports()
{
    EngineState &state = engineState();
    state.udpTransportId = -1;
    state.tcpTransportId = -1;
    state.tlsTransportId = -1;

    const QByteArray caFile = systemCaFile();
    for (const TransportStep &step : TransportPlan(m_config.sourcePort, m_config.localMode())) {
        pjsip_transport_type_e type = PJSIP_TRANSPORT_UDP;
        if (step.kind == TransportKind::Tcp)
            type = PJSIP_TRANSPORT_TCP;
        else if (step.kind == TransportKind::Tls)
            type = PJSIP_TRANSPORT_TLS;

        const auto create = [&](int port) {
            pjsua_transport_config tc;
            pjsua_transport_config_default(&tc);
            tc.port = static_cast<unsigned>(port);
            if (step.kind == TransportKind::Tls) {
                tc.tls_setting.verify_server = m_config.tlsVerifyServer ? PJ_TRUE : PJ_FALSE;
                if (m_config.tlsVerifyServer && !caFile.isEmpty())
                    tc.tls_setting.ca_list_file = pj_str(const_cast<char *>(caFile.constData()));
            }
            pjsua_transport_id id = -1;
            return pjsua_transport_create(type, &tc, &id) == PJ_SUCCESS ? id : -1;
        };

        int id = -1;
        if (step.kind != TransportKind::Tls || step.port == 0 || tcpPortFree(step.port))
            id = create(step.port);
        if (id < 0 && step.retryAnyPort)
            id = create(0);
        switch (step.role) {
        case TransportRole::Udp:
            state.udpTransportId = id;
            break;
        case TransportRole::ExtraUdp:
            break;
        case TransportRole::Tcp:
            state.tcpTransportId = id;
            break;
        case TransportRole::Tls:
            state.tlsTransportId = id;
            break;
        }
    }
}

bool SipEngine::startEventThreads()
{
    if (!wakeSocket.open())
        return false;
    eventThreadsQuit = false;
    eventThreadsRunning = kEventThreads;
    for (int i = 0; i < kEventThreads; ++i)
        eventThreads.emplace_back(&eventLoop, i);
    return true;
}

void SipEngine::unregisterAccounts()
{
    // Deleting an account sends its un-REGISTER but forgets it, and the
    // library is shut down right after: a registrar's challenge to it would
    // go unanswered and the registration would stay there until it expires.
    // So un-REGISTER first and wait, as long as the library itself would,
    // until each has its final answer (the account's registration is gone).
    const auto registered = [](pjsua_acc_id id) {
        pjsua_acc_info info;
        return pjsua_acc_get_info(id, &info) == PJ_SUCCESS && info.has_registration
               && info.expires != PJSIP_EXPIRES_NOT_SPECIFIED;
    };
    pjsua_acc_id accounts[PJSUA_MAX_ACC];
    unsigned accountCount = PJ_ARRAY_SIZE(accounts);
    if (pjsua_enum_accs(accounts, &accountCount) != PJ_SUCCESS)
        return;
    std::vector<pjsua_acc_id> pending;
    for (unsigned i = 0; i < accountCount; ++i) {
        if (registered(accounts[i]) && pjsua_acc_set_registration(accounts[i], PJ_FALSE) == PJ_SUCCESS)
            pending.push_back(accounts[i]);
    }
    if (pending.empty())
        return;
    Wake();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PJSUA_UNREG_TIMEOUT);
    while (!pending.empty() && std::chrono::steady_clock::now() < deadline) {
        std::erase_if(pending, [&](pjsua_acc_id id) { return !registered(id); });
        if (!pending.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void SipEngine::stopEventThreads()
{
    eventThreadsQuit = true;
    // One thread may read every wake-up datagram before another one polls:
    // wake until all have seen the flag.
    while (eventThreadsRunning.load() > 0) {
        wakeSocket.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread &thread : eventThreads)
        thread.join();
    eventThreads.clear();
    wakeSocket.close();
}

void SipEngine::cancelWorker()
{
    m_worker.join();
    ++m_generation;
    m_done = nullptr;
    m_early = false;
    if (m_libraryUp)
        destroyStack();
    m_libraryUp = false;
    releaseLibrary();
}

void SipEngine::Stop()
{
    // A start still in the background is cancelled: waited for, and what it
    // made undone before anyone saw it (its requester is not told).
    if (m_worker.joinable())
        cancelWorker();
    if (m_hooks.killTimers)
        m_hooks.killTimers();
    EngineState &state = engineState();
    if (state.sipStarted.load()) {
        if (m_config.headsetSupport && m_hooks.headsetClose)
            m_hooks.headsetClose();
        if (m_hooks.unsubscribeAllBuddies)
            m_hooks.unsubscribeAllBuddies();
        ReleaseLocalToneGenerator();
        if (m_hooks.clearLocalRingback)
            m_hooks.clearLocalRingback();
        if (m_hooks.stopSoundPlayer)
            m_hooks.stopSoundPlayer();
        unregisterAccounts();
        if (m_config.accountId != 0 && m_hooks.removeAccount)
            m_hooks.removeAccount();

        // Nothing left to receive (no call, no registration, no presence)
        // makes the library's one-second wait for answers pointless. After a
        // TCP or TLS connection the full wait is kept: the quick way leaves
        // a TLS connection's state behind.
        bool awaitAnswers = pjsua_call_get_count() > 0 || pjsua_get_buddy_count() > 0 || connectionSeen.load();
        pjsua_acc_id accounts[PJSUA_MAX_ACC];
        unsigned accountCount = PJ_ARRAY_SIZE(accounts);
        if (pjsua_enum_accs(accounts, &accountCount) == PJ_SUCCESS) {
            for (unsigned i = 0; i < accountCount && !awaitAnswers; ++i) {
                pjsua_acc_info info;
                if (pjsua_acc_get_info(accounts[i], &info) == PJ_SUCCESS && info.has_registration)
                    awaitAnswers = true;
            }
        }

        // Calls still up lose their tones and recordings first, so that every
        // file is finished before the bridge goes.
        pjsua_call_id calls[PJSUA_MAX_CALLS];
        unsigned callCount = PJ_ARRAY_SIZE(calls);
        if (pjsua_enum_calls(calls, &callCount) == PJ_SUCCESS) {
            for (unsigned i = 0; i < callCount; ++i) {
                StopToneGenerator(calls[i]);
                StopCallRecording(FindCallContext(calls[i]), true);
            }
        }
        DestroyAllMp3Recorders();

        state.sipStarted = false;
        RemoveEngineLogSink();
        stopEventThreads();
        DropHeldRequests();
        pjsua_destroy2(awaitAnswers ? 0 : PJSUA_DESTROY_NO_RX_MSG);
        pj_log_set_level(0);
        CloseLogFile();
        ReleaseAttachedCallContexts();
        releaseLibrary();
    }
    state.udpTransportId = -1;
    state.tcpTransportId = -1;
    state.tlsTransportId = -1;
}
