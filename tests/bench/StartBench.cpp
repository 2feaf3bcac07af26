// Start and call cost of the program beside pjproject's own sample UA, taken
// in turns in one run: window mapped and window painted (X server), first SIP
// OPTIONS answered, and CPU per auto-answered call from sipp. Run it through
// scripts/bench.sh, which gives it a private network namespace and an X server.
//
//   start_bench --program PATH --pjsua PATH --sipp PATH --scenario FILE
//               [--rounds N] [--calls N]
//
// Every figure is from the process's start (fork) on. "Mapped" is the X
// server's MapNotify of the program's first top-level window; "painted" is
// the first look at that window (polled every 2 ms) that shows drawn content
// (more than a few colours), not just a background.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "settings/SettingsStore.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Options
{
    std::string program, pjsua, sipp, scenario;
    int rounds = 5;
    int calls = 300;
};

// A child process started with an argument vector (no shell), killed at the end.
class Child
{
public:
    // keepInput: standard input is a pipe held open (the sample UA ends at
    // the end of its input).
    bool start(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {},
               bool keepInput = false)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char **e = environ; *e; ++e)
            envStore.emplace_back(*e);
        for (const std::string &e : extraEnv)
            envStore.push_back(e);
        std::vector<char *> envp;
        for (std::string &e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int input[2] = {-1, -1};
        if (keepInput && ::pipe2(input, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
            m_input = input[1];
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        started = Clock::now();
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (input[0] >= 0)
            ::close(input[0]);
        if (rc != 0)
            pid = -1;
        return pid > 0;
    }
    // User plus system CPU in ms so far (from /proc).
    double cpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            return -1;
        return (f[11].toDouble() + f[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    void stop()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // exitCode: the child's exit status, -1 when it was killed by a signal.
    bool wait(int timeoutMs, int *exitCode = nullptr)
    {
        for (int i = 0; i < timeoutMs / 10; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                if (exitCode)
                    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~Child() { stop(); }

    pid_t pid = -1;
    Clock::time_point started;

private:
    int m_input = -1;
};

std::string optionsRequest(int from, int to, int n)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "OPTIONS sip:probe@127.0.0.1:%d SIP/2.0\r\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:%d;rport;branch=z9hG4bKbench%d\r\n"
                  "From: <sip:bench@127.0.0.1:%d>;tag=bench%d\r\n"
                  "To: <sip:probe@127.0.0.1:%d>\r\n"
                  "Call-ID: bench%d@127.0.0.1\r\n"
                  "CSeq: 1 OPTIONS\r\n"
                  "Max-Forwards: 70\r\n"
                  "Content-Length: 0\r\n\r\n",
                  to, from, n, from, n, to, n);
    return buf;
}

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A UDP socket on 127.0.0.1 and a free port; local gets its address.
int loopbackUdpSocket(int flags, sockaddr_in *local)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | flags, 0);
    *local = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(local), sizeof *local);
    socklen_t len = sizeof *local;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(local), &len);
    return fd;
}

// Probes port with OPTIONS every 2 ms until a 200 comes; ms from the child's
// start, or nullopt after timeoutMs.
std::optional<double> untilOptionsAnswered(const Child &child, int port, int timeoutMs = 10000)
{
    sockaddr_in local{};
    const int fd = loopbackUdpSocket(SOCK_NONBLOCK, &local);
    sockaddr_in to = loopbackAddress(port);
    std::optional<double> answered;
    for (int n = 0; !answered && msSince(child.started) < timeoutMs; ++n) {
        const std::string req = optionsRequest(ntohs(local.sin_port), port, n);
        ::sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        const auto until = Clock::now() + std::chrono::milliseconds(2);
        while (!answered && Clock::now() < until) {
            char reply[2048];
            const ssize_t got = ::recv(fd, reply, sizeof reply - 1, 0);
            if (got > 0 && std::strncmp(reply, "SIP/2.0 200", 11) == 0)
                answered = msSince(child.started);
            else if (got <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ::close(fd);
    return answered;
}

// One call over UDP from a socket of its own: INVITE with an audio offer, ACK
// of the 200, BYE. Gives the INVITE-to-200 time in ms, nullopt without a 200.
std::optional<double> inviteToOk(int port, int n)
{
    sockaddr_in local{};
    const int fd = loopbackUdpSocket(0, &local);
    const int from = ntohs(local.sin_port);
    timeval wait{0, 100 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to = loopbackAddress(port);
    const auto send = [&](const std::string &m) {
        ::sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    char head[512];
    std::snprintf(head, sizeof head,
                  "Via: SIP/2.0/UDP 127.0.0.1:%d;rport;branch=z9hG4bKpause%d%%s\r\n"
                  "From: <sip:bench@127.0.0.1:%d>;tag=pause%d\r\n"
                  "Call-ID: pause%d-%d@127.0.0.1\r\nMax-Forwards: 70\r\n",
                  from, n, from, n, n, from);
    const auto headers = [&](const char *branch) {
        char buf[512];
        std::snprintf(buf, sizeof buf, head, branch);
        return std::string(buf);
    };
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio " + std::to_string(from + 1) + " RTP/AVP 0 8\r\na=sendrecv\r\n";
    const std::string uri = "sip:probe@127.0.0.1:" + std::to_string(port);
    const Clock::time_point t0 = Clock::now();
    send("INVITE " + uri + " SIP/2.0\r\n" + headers("i") + "To: <" + uri + ">\r\nCSeq: 1 INVITE\r\n"
         "Contact: <sip:bench@127.0.0.1:" + std::to_string(from) + ">\r\nContent-Type: application/sdp\r\n"
         "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    std::optional<double> answered;
    std::string toHeader;
    while (!answered && msSince(t0) < 5000) {
        char reply[4096];
        const ssize_t got = ::recv(fd, reply, sizeof reply - 1, 0);
        if (got <= 0)
            continue;
        const std::string r(reply, size_t(got));
        if (r.compare(0, 11, "SIP/2.0 200") != 0 || r.find("CSeq: 1 INVITE") == std::string::npos)
            continue;
        answered = msSince(t0);
        const size_t at = r.find("\r\nTo:");
        if (at != std::string::npos)
            toHeader = r.substr(at + 2, r.find("\r\n", at + 2) - at - 2);
    }
    if (answered) {
        send("ACK " + uri + " SIP/2.0\r\n" + headers("a") + toHeader + "\r\nCSeq: 1 ACK\r\n"
             "Content-Length: 0\r\n\r\n");
        send("BYE " + uri + " SIP/2.0\r\n" + headers("b") + toHeader + "\r\nCSeq: 2 BYE\r\n"
             "Content-Length: 0\r\n\r\n");
        for (int i = 0; i < 20; ++i) {
            char reply[4096];
            const ssize_t got = ::recv(fd, reply, sizeof reply - 1, 0);
            if (got > 0 && std::string(reply, size_t(got)).find("CSeq: 2 BYE") != std::string::npos)
                break;
        }
    }
    ::close(fd);
    return answered;
}

// The first call after a pause long enough for the library to close the
// idle sound device (after 1 s): one call, 4 s, then the measured one.
std::optional<double> firstCallAfterPause(int port)
{
    inviteToOk(port, 1);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return inviteToOk(port, 2);
}

// The X side: the first top-level window mapped after the watch began, and
// the first time it shows drawn content.
class WindowWatch
{
public:
    bool open()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
        return true;
    }
    ~WindowWatch()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    void drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn))
            std::free(e);
    }
    // Mapped and painted, ms from the child's start.
    std::pair<std::optional<double>, std::optional<double>> watch(const Child &child, int timeoutMs = 10000)
    {
        std::optional<double> mapped, painted;
        xcb_window_t window = 0;
        while (msSince(child.started) < timeoutMs && !mapped) {
            xcb_generic_event_t *e = xcb_poll_for_event(m_conn);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (!m->override_redirect && m->event == m_root) {
                    mapped = msSince(child.started);
                    window = m->window;
                }
            }
            std::free(e);
        }
        while (window && msSince(child.started) < timeoutMs && !painted) {
            if (hasContent(window))
                painted = msSince(child.started);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {mapped, painted};
    }

private:
    bool hasContent(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
        if (!g)
            return false;
        const uint16_t w = g->width, h = g->height;
        std::free(g);
        xcb_get_image_reply_t *img = xcb_get_image_reply(
            m_conn, xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
        if (!img)
            return false;
        const uint8_t *data = xcb_get_image_data(img);
        const int length = xcb_get_image_data_length(img);
        std::set<uint32_t> colours;
        for (int i = 0; i + 3 < length && colours.size() <= 8; i += 4 * 7) {
            uint32_t px;
            std::memcpy(&px, data + i, 4);
            colours.insert(px & 0xffffffu);
        }
        std::free(img);
        return colours.size() > 8;
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
};

// The program's private home: an install record (so the ini goes to the
// private XDG folders, never next to the executable), an ini that listens on
// port and answers every call at once, and no update check.
struct ProgramHome
{
    QTemporaryDir dir;
    std::vector<std::string> env;

    bool make(const QString &program, int port)
    {
        if (!dir.isValid())
            return false;
        const QString home = dir.path();
        const QStringList names{QStringLiteral("XDG_CONFIG_HOME=%1/config"), QStringLiteral("XDG_STATE_HOME=%1/state"),
                                QStringLiteral("XDG_DATA_HOME=%1/data"), QStringLiteral("XDG_RUNTIME_DIR=%1/run"),
                                QStringLiteral("XDG_CACHE_HOME=%1/cache"), QStringLiteral("HOME=%1")};
        for (const QString &n : names) {
            const QString value = n.arg(home);
            const QString folder = value.mid(value.indexOf(u'=') + 1);
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            qputenv(value.left(value.indexOf(u'=')).toUtf8(), folder.toUtf8());
            env.push_back(value.toStdString());
        }
        const QString product = QString::fromUtf16(SettingsStore::kProductName);
        QDir().mkpath(home + QStringLiteral("/data/") + product);
        QFile record(home + QStringLiteral("/data/") + product + QStringLiteral("/install.conf"));
        if (!record.open(QIODevice::WriteOnly))
            return false;
        record.write("[Install]\nFolder=" + QFileInfo(program).absolutePath().toUtf8() + "\nRunAtSystemStartup=0\n");
        record.close();
        theSettings.Load(QFileInfo(program).absoluteFilePath(), QString());
        theSettings.sourcePort = port;
        theSettings.autoAnswer = QStringLiteral("all");
        theSettings.updatesInterval = QStringLiteral("never");
        // No beep before each automatic answer.
        theSettings.localDTMF = false;
        theSettings.Save();
        return QFile::exists(theSettings.iniFile);
    }
};

struct Figures
{
    std::vector<double> mapped, painted, options, sampleOptions, callCpu, sampleCallCpu;
    // The program's CPU per call over the sample's, of the same round.
    std::vector<double> callCpuRatio;
    // INVITE to 200 of the first call after a pause: null sound device, sound server.
    std::vector<double> pause, samplePause, pauseServer, samplePauseServer;
};

std::string summary(std::vector<double> v, int decimals = 1, const char *unit = " ms")
{
    if (v.empty())
        return "n/a";
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f%s (%.*f–%.*f)", decimals, median, unit, decimals, v.front(), decimals,
                  v.back());
    return buf;
}

// Waits until the child's start has settled: no CPU spent for 200 ms (at
// most 5 s). Work a start leaves to run after SIP is answered (the program's
// video devices and codecs, its first layouts) is start cost, not call cost.
void untilIdle(const Child &child)
{
    double last = child.cpuMs();
    int still = 0;
    for (int i = 0; i < 100 && still < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double now = child.cpuMs();
        still = now - last < 1 ? still + 1 : 0;
        last = now;
    }
}

// CPU the child spent on `calls` sipp calls in a row, per call, once its
// start has settled; nullopt when sipp did not complete every call (its
// timeout ends it early, and the CPU of fewer calls would be divided by all
// of them).
std::optional<double> cpuPerCall(const Options &o, Child &child, int port)
{
    untilIdle(child);
    const double before = child.cpuMs();
    Child sipp;
    const std::string dest = "127.0.0.1:" + std::to_string(port);
    if (!sipp.start({o.sipp, "-sf", o.scenario, "-m", std::to_string(o.calls), "-l", "1", "-r", "200", "-d", "0",
                     "-key", "caller", "bench", "-key", "extra", "X-Bench: 1", "-timeout", "120s", "-nostdin",
                     "-p", "0", "-i", "127.0.0.1", dest}))
        return std::nullopt;
    int exitCode = -1;
    if (!sipp.wait(125000, &exitCode) || exitCode != 0)
        return std::nullopt;
    // What the last calls' ends still cost.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return (child.cpuMs() - before) / o.calls;
}

// A sound server of the bench alone (PulseAudio, null sink and source), for
// both programs' sound device through the library's ALSA back end.
struct SoundServer
{
    QTemporaryDir dir;
    Child server;
    std::string address;

    bool start()
    {
        const std::string socket = dir.filePath(QStringLiteral("native")).toStdString();
        const std::string home = dir.path().toStdString();
        if (!server.start({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                           "--use-pid-file=no", "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                           "--load=module-null-sink sink_name=bench_sink",
                           "--load=module-null-source source_name=bench_source"},
                          {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home}))
            return false;
        address = "PULSE_SERVER=unix:" + socket;
        for (int i = 0; i < 500; ++i) {
            if (QFileInfo::exists(QString::fromStdString(socket)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--program")
            o.program = v;
        else if (k == "--pjsua")
            o.pjsua = v;
        else if (k == "--sipp")
            o.sipp = v;
        else if (k == "--scenario")
            o.scenario = v;
        else if (k == "--rounds")
            o.rounds = std::max(1, std::atoi(v.c_str()));
        else if (k == "--calls")
            o.calls = std::max(1, std::atoi(v.c_str()));
    }
    if (o.program.empty() || o.pjsua.empty() || o.sipp.empty() || o.scenario.empty()) {
        std::fprintf(stderr, "usage: start_bench --program P --pjsua P --sipp P --scenario F [--rounds N] [--calls N]\n");
        return 2;
    }
    WindowWatch x;
    if (!x.open()) {
        std::fprintf(stderr, "start_bench: no X server (DISPLAY)\n");
        return 2;
    }
    const int ourPort = 5070, samplePort = 5080;
    ProgramHome home;
    if (!home.make(QString::fromStdString(o.program), ourPort)) {
        std::fprintf(stderr, "start_bench: cannot prepare the program's home\n");
        return 1;
    }
    // The sample on the same default sound device as the program.
    const std::vector<std::string> sampleArgs{o.pjsua, "--local-port=" + std::to_string(samplePort),
                                              "--no-tcp", "--auto-answer=200", "--log-level=0", "--app-log-level=0",
                                              "--max-calls=32"};
    // The sound device: none but the library's null device, unless a sound
    // server is given to a child on purpose.
    ::unsetenv("PULSE_SERVER");
    std::optional<SoundServer> sound;
    sound.emplace();
    if (!sound->start()) {
        std::fprintf(stderr, "start_bench: no sound server (pulseaudio); its figures are left out\n");
        sound.reset();
    }
    Figures f;
    // One start first that is not counted: it makes the program's kept files
    // (its DTLS key among them) and warms the file cache for both.
    for (int round = 0; round <= o.rounds; ++round) {
        const bool counted = round > 0;
        std::optional<double> ourCpu;
        {
            x.drain();
            Child ours;
            if (!ours.start({o.program}, home.env))
                return 1;
            const auto [mapped, painted] = x.watch(ours);
            const std::optional<double> answered = untilOptionsAnswered(ours, ourPort);
            if (counted) {
                if (mapped)
                    f.mapped.push_back(*mapped);
                if (painted)
                    f.painted.push_back(*painted);
                if (answered)
                    f.options.push_back(*answered);
                ourCpu = cpuPerCall(o, ours, ourPort);
                if (ourCpu)
                    f.callCpu.push_back(*ourCpu);
                if (const auto ms = firstCallAfterPause(ourPort))
                    f.pause.push_back(*ms);
            }
            ours.stop();
        }
        {
            Child sample;
            if (!sample.start(sampleArgs, {}, true))
                return 1;
            const std::optional<double> answered = untilOptionsAnswered(sample, samplePort);
            if (counted) {
                if (answered)
                    f.sampleOptions.push_back(*answered);
                if (const auto cpu = cpuPerCall(o, sample, samplePort)) {
                    f.sampleCallCpu.push_back(*cpu);
                    if (ourCpu && *cpu > 0)
                        f.callCpuRatio.push_back(*ourCpu / *cpu);
                }
                if (const auto ms = firstCallAfterPause(samplePort))
                    f.samplePause.push_back(*ms);
            }
            sample.stop();
        }
        // Both again on the sound server, for the first call after a pause.
        if (counted && sound) {
            std::vector<std::string> env = home.env;
            env.push_back(sound->address);
            Child ours;
            if (ours.start({o.program}, env) && untilOptionsAnswered(ours, ourPort))
                if (const auto ms = firstCallAfterPause(ourPort))
                    f.pauseServer.push_back(*ms);
            ours.stop();
            Child sample;
            if (sample.start(sampleArgs, {sound->address}, true) && untilOptionsAnswered(sample, samplePort))
                if (const auto ms = firstCallAfterPause(samplePort))
                    f.samplePauseServer.push_back(*ms);
            sample.stop();
        }
        std::fprintf(stderr, "start_bench: round %d of %d done\n", round, o.rounds);
    }
    std::printf("| median (min–max) over %d rounds, from process start | ZUNTA Teb | pjsua sample UA |\n", o.rounds);
    std::printf("|---|---|---|\n");
    std::printf("| window mapped (X MapNotify) | %s | – |\n", summary(f.mapped).c_str());
    std::printf("| window painted (first frame with content) | %s | – |\n", summary(f.painted).c_str());
    std::printf("| first SIP OPTIONS answered | %s | %s |\n", summary(f.options).c_str(),
                summary(f.sampleOptions).c_str());
    std::printf("| CPU per call, %d auto-answered calls in a row, once the start has settled | %s | %s |\n", o.calls,
                summary(f.callCpu, 2).c_str(), summary(f.sampleCallCpu, 2).c_str());
    std::printf("| CPU per call, the program's over the sample's in the same round | %s | – |\n",
                summary(f.callCpuRatio, 2, "×").c_str());
    std::printf("| first call after a 4 s pause, INVITE to 200, null sound device | %s | %s |\n",
                summary(f.pause).c_str(), summary(f.samplePause).c_str());
    std::printf("| first call after a 4 s pause, INVITE to 200, sound server (PulseAudio) | %s | %s |\n",
                summary(f.pauseServer).c_str(), summary(f.samplePauseServer).c_str());
    return 0;
}
