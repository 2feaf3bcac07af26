/*
 * Turns a fatal signal into a text report and a helper process. InstallCrashFilter fills the
 * static g with finished C strings and pointers and then raises ready; crashFilter reads g, writes
 * the report, starts the helper and lets the process die by the same signal. The first crashing
 * thread claims the handler through crashingThread, and other crashing threads wait there until
 * the process ends. While ready is false, the filter skips both report and helper.
 */
#include "app/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include <QCoreApplication>
#include <QFile>

#include "core/CallEventCommand.h"

extern char **environ;

namespace {

constexpr int kPathMax = 4096;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
// Has to hold the handler's whole call chain, in which each Text and copyFile's chunk take 4096
// bytes, several of them at once.
constexpr size_t kAltStackSize = 256 * 1024;

// Everything the handler needs, prepared before any crash: no allocation, no
// locale and no Qt inside the handler.
struct Prepared
{
    char reportPath[kPathMax];
    char blockPath[kPathMax];
    char logPath[kPathMax];
    char exePath[kPathMax];
    char localFolder[kPathMax];
    char collector[512];
    char systemLine[128]; // "Windows version: ..." for this kernel
    char nameLine[64];    // "Name: ..." percent-encoded
    // Read through the pointer at crash time, so the object behind it must live as long as the
    // filter.
    const bool *enableLog;
    const std::atomic<bool> *sipStarted;
    qint64 startTime;
    long utcOffset; // seconds east of UTC when installed
};

Prepared g;
std::atomic<bool> ready{false};
// Id of the thread that owns the handler, 0 until the first crash. It is not reset, as the process
// ends from there.
std::atomic<pid_t> crashingThread{0};
std::atomic<SipStateFunction> sipState{nullptr};
void *altStack = nullptr;

// Cuts src to size - 1 bytes and adds the zero, so size must be at least 1: a 64-byte target keeps
// at most 63 bytes.
void copyTo(char *dst, size_t size, const QByteArray &src)
{
    const size_t n = qMin(size - 1, size_t(src.size()));
    std::memcpy(dst, src.constData(), n);
    dst[n] = '\0';
}

// ---- async-signal-safe text building ----

struct Text
{
    // Not zero-terminated: n is the length, and a caller that needs a C string adds the zero
    // itself. What does not fit is dropped.
    char buf[4096];
    size_t n = 0;
    void add(const char *s)
    {
        while (*s && n < sizeof buf)
            buf[n++] = *s++;
    }
    void addDec(unsigned long long v, int width = 0)
    {
        // Digits are collected last to first and written out backwards: 7 with width 2 becomes
        // '7', '0' here and "07" in buf.
        char tmp[24];
        int i = 0;
        do {
            tmp[i++] = char('0' + v % 10);
            v /= 10;
        } while (v && i < 24);
        while (i < width && i < 24)
            tmp[i++] = '0';
        while (i > 0 && n < sizeof buf)
            buf[n++] = tmp[--i];
    }
    void addSigned(long long v)
    {
        if (v < 0) {
            add("-");
            // Adding 1 before the negation keeps the smallest value from overflowing: -5 gives
            // -(-4) + 1 = 5.
            addDec((unsigned long long)(-(v + 1)) + 1);
        } else {
            addDec((unsigned long long)v);
        }
    }
    void addHex(unsigned long long v)
    {
        static const char hex[] = "0123456789abcdef";
        // Sixteen digits of four bits hold any 64-bit value, so the loop below needs no bound.
        char tmp[16];
        int i = 0;
        do {
            tmp[i++] = hex[v & 15];
            v >>= 4;
        } while (v);
        while (i > 0 && n < sizeof buf)
            buf[n++] = tmp[--i];
    }
    void crlf() { add("\r\n"); }
};

// Carries on after short writes and interrupted calls; on any other failure the rest is dropped,
// as the handler has nobody to tell.
void writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// A file that cannot be opened adds nothing to the report. O_NOFOLLOW looks at the last path
// component only, so /proc/self/maps still opens although "self" is a link.
void copyFile(int out, const char *path)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t r = ::read(in, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        writeAll(out, chunk, size_t(r));
    }
    ::close(in);
}

// Broken-down civil time from seconds since 1970 (no locale, no locks).
void civil(long long t, int &y, unsigned &mo, unsigned &d, unsigned &h, unsigned &mi, unsigned &s)
{
    long long days = t / 86400;
    long long rem = t % 86400;
    // Division rounds towards zero, but times before 1970 need rounding down: t = -1 gives day 0
    // and rem -1, corrected to day -1 and 86399, which is 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    h = unsigned(rem / 3600);
    mi = unsigned(rem % 3600 / 60);
    s = unsigned(rem % 60);
    // Counts days from 1 March of year 0, so that a leap day falls at the end of a computed year.
    // An era is 400 years, or 146097 days.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here. For t = 0, era is 4, yoe 369 and doy 306, so mp is 10, d is 1
    // and mo is 1; January and February belong to the next calendar year, giving 369 + 1600 + 1 =
    // 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    mo = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe + era * 400 + (mo <= 2));
}

// Expects the UTC offset already added. Second 0 gives "1970-01-01 00:00:00", or "19700101000000"
// when compact.
void addTime(Text &t, long long local, bool compact)
{
    int y;
    unsigned mo, d, h, mi, s;
    civil(local, y, mo, d, h, mi, s);
    t.addDec(unsigned(y), 4);
    if (!compact)
        t.add("-");
    t.addDec(mo, 2);
    if (!compact)
        t.add("-");
    t.addDec(d, 2);
    if (!compact)
        t.add(" ");
    t.addDec(h, 2);
    if (!compact)
        t.add(":");
    t.addDec(mi, 2);
    if (!compact)
        t.add(":");
    t.addDec(s, 2);
}

void writeReport(int sig, const siginfo_t *info, long long now)
{
    // A link planted in the report's place is not followed.
    const int fd = ::open(g.reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    Text t;
    t.add("Time: ");
    addTime(t, now + g.utcOffset, false);
    t.add(" (");
    // UTC seconds, cut to their low 32 bits, unlike the local time printed before them.
    t.addDec((unsigned long long)now & 0xFFFFFFFFull);
    t.add(")");
    t.crlf();
    // The signal stands for the exception code, its code and address for the
    // exception's parameters.
    t.add("ExceptionCode: ");
    // Printed in hexadecimal, so signal 11 appears as "b".
    t.addHex(unsigned(sig));
    t.crlf();
    t.add("ExceptionInformation(0): ");
    // Going through unsigned first keeps a negative code to eight digits: -6 prints as fffffffa,
    // not as sixteen digits.
    t.addHex((unsigned long long)(unsigned)(info ? info->si_code : 0));
    t.crlf();
    t.add("ExceptionInformation(1): ");
    t.addHex((unsigned long long)(uintptr_t)(info ? info->si_addr : nullptr));
    t.crlf();
    t.add("Wine version: n/a");
    t.crlf();
    t.add(g.systemLine);
    t.crlf();
    t.add(g.nameLine);
    t.crlf();
    t.add("Version: ");
    for (int i = 0; i < 4; ++i) {
        if (i)
            t.add(".");
        t.addDec(unsigned(kCrashVersion[i]));
    }
    t.crlf();
    t.add("State: ");
    // The state function wins when one is set; otherwise the started flag gives 4 or 0, and a null
    // flag pointer counts as not started.
    const SipStateFunction state = sipState.load();
    t.addSigned(state ? state() : (g.sipStarted && g.sipStarted->load() ? 4 : 0));
    t.crlf();
    t.add("Video: yes");
    t.crlf();
    const bool logOn = g.enableLog && *g.enableLog;
    t.add("Log enabled: ");
    t.addDec(logOn ? 1 : 0);
    t.crlf();
    // Written out before the log and the backtrace, so these lines are already in the file if a
    // later step faults.
    writeAll(fd, t.buf, t.n);
    if (logOn && g.logPath[0]) {
        writeAll(fd, "\r\n", 2);
        copyFile(fd, g.logPath);
    }
    // In place of a minidump: where it happened and what was mapped.
    static const char bt[] = "\r\nBacktrace:\r\n";
    writeAll(fd, bt, sizeof bt - 1);
    // The symbols go straight to the descriptor, because backtrace_symbols would return memory
    // from malloc, which a crashed process may not be able to use.
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    static const char maps[] = "\r\nMemory map:\r\n";
    writeAll(fd, maps, sizeof maps - 1);
    copyFile(fd, "/proc/self/maps");
    ::close(fd);
}

// Builds the helper's arguments on the stack. Their order must match what RunCrashHelper reads,
// from the pid at index 2 to the collector at index 8.
void startHelper(long long now, bool blocked, bool restart)
{
    Text pid, when;
    pid.addDec((unsigned long long)::getpid());
    pid.buf[pid.n] = '\0';
    when.addDec((unsigned long long)now);
    when.buf[when.n < sizeof when.buf ? when.n : sizeof when.buf - 1] = '\0';
    char tracking[32];
    {
        Text tr;
        addTime(tr, now + g.utcOffset, true);
        std::memcpy(tracking, tr.buf, tr.n);
        tracking[tr.n] = '\0';
    }
    // Must equal kCrashHelperSwitch; it is a local array because argv takes pointers to non-const
    // characters.
    char mode[] = "--zt-crash-helper";
    char blockedArg[] = {char(blocked ? '1' : '0'), '\0'};
    char restartArg[] = {char(restart ? '1' : '0'), '\0'};
    char *argv[] = {g.exePath, mode, pid.buf, when.buf, tracking, blockedArg, restartArg, g.localFolder, g.collector,
                    nullptr};
    // With only SIGCHLD as its flags, the bare system call acts like fork but skips the C
    // library's fork handlers, which could wait for a lock the crashed thread holds.
    const pid_t child = pid_t(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (child == 0) {
        ::setsid();
        ::execve(g.exePath, argv, environ);
        ::_exit(127);
    }
}

void crashFilter(int sig, siginfo_t *info, void *)
{
    const pid_t self = pid_t(::syscall(SYS_gettid));
    pid_t none = 0;
    // A failed exchange stores the current owner in none, which tells a nested fault from a crash
    // in a second thread.
    if (!crashingThread.compare_exchange_strong(none, self)) {
        if (none == self)
            ::_exit(128 + sig); // a fault inside the filter itself
        // Another thread is writing the report; the process ends with it.
        for (;;)
            ::pause();
    }
    if (ready.load()) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        const long long now = ts.tv_sec;
        // The marker's existence alone counts, not its content; RunCrashHelper creates it when the
        // collector answers "stop".
        const bool blocked = ::access(g.blockPath, F_OK) == 0;
        writeReport(sig, info, now);
        const bool restart = CrashShouldRestart(g.sipStarted && g.sipStarted->load(), g.startTime, now);
        startHelper(now, blocked, restart);
    }
    // End by the same signal, with its default action.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // A signal is blocked while its handler runs. Without unblocking it, raise would leave it
    // pending and the process would end by _exit, with an exit code instead of the signal.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

} // namespace

QString CrashReportFile(const QString &localFolder)
{
    return localFolder + QStringLiteral("crash-dump_%1.%2.%3.%4.txt")
                             .arg(kCrashVersion[0]).arg(kCrashVersion[1]).arg(kCrashVersion[2]).arg(kCrashVersion[3]);
}

QString CrashBlockMarker(const QString &localFolder)
{
    return localFolder + QStringLiteral("block_%1.%2.%3.%4.dat")
                             .arg(kCrashVersion[0]).arg(kCrashVersion[1]).arg(kCrashVersion[2]).arg(kCrashVersion[3]);
}

// With a start at 100, a crash at 110 gives 10 and no restart, one at 111 gives 11 and a restart.
// A program that crashes right after starting thus does not restart in a loop. Called inside the
// handler, so it must stay plain arithmetic.
bool CrashShouldRestart(bool sipStarted, qint64 startTime, qint64 now)
{
    return sipStarted && now - startTime > 10;
}

void SetCrashSipState(SipStateFunction f)
{
    sipState = f;
}

void InstallCrashFilter(const CrashSetup &setup)
{
    // Lowered while g is rewritten, so a crash in between skips the report instead of using
    // half-filled strings.
    ready = false;
    copyTo(g.reportPath, sizeof g.reportPath, QFile::encodeName(CrashReportFile(setup.localFolder)));
    copyTo(g.blockPath, sizeof g.blockPath, QFile::encodeName(CrashBlockMarker(setup.localFolder)));
    copyTo(g.logPath, sizeof g.logPath, QFile::encodeName(setup.logFile));
    copyTo(g.localFolder, sizeof g.localFolder, QFile::encodeName(setup.localFolder));
    copyTo(g.collector, sizeof g.collector, setup.collectorHost.toUtf8());
    char exe[kPathMax] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no zero, so the length comes from n. On failure the path is empty and the
    // helper cannot be started.
    copyTo(g.exePath, sizeof g.exePath, n > 0 ? QByteArray(exe, n) : QByteArray());

    // The system line keeps its form: major.minor (build) bits, from the kernel.
    utsname u{};
    // Fields that do not parse stay 0: a release of "6.8.0-generic" gives 6, 8 and 0, shown as
    // "6.8 (0)".
    int major = 0, minor = 0, build = 0;
    if (::uname(&u) == 0)
        std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
    const QByteArray systemLine = QByteArrayLiteral("Windows version: ") + QByteArray::number(major) + '.'
                                  + QByteArray::number(minor) + " (" + QByteArray::number(build) + ") "
                                  + QByteArray::number(int(sizeof(void *) * 8)) + "-bit";
    copyTo(g.systemLine, sizeof g.systemLine, systemLine);
    copyTo(g.nameLine, sizeof g.nameLine, "Name: " + PercentEncode(QByteArrayLiteral("ZUNTA Teb")).toLatin1());
    g.enableLog = setup.enableLog;
    g.sipStarted = setup.sipStarted;
    g.startTime = setup.startTime;
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    g.utcOffset = local.tm_gmtoff;

    // backtrace() loads its unwinder on first use: do that now, not in the handler.
    void *warm[2];
    ::backtrace(warm, 2);

    // Allocated once and kept for good, since the handler may need it until the process ends; a
    // repeated call reuses it.
    if (!altStack) {
        altStack = ::operator new(kAltStackSize);
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = kAltStackSize;
        ::sigaltstack(&ss, nullptr);
    }
    struct sigaction sa{};
    sa.sa_sigaction = crashFilter;
    // SA_ONSTACK is what lets a stack overflow be reported, as the overflowed stack has no room
    // left for a handler.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No further signals are blocked, so a different fatal signal inside the filter enters it
    // again and meets the owner test.
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    // Raised last, once every field of g is filled.
    ready = true;
}

// The abort covers the case where the write does not fault, so the function does not return either
// way.
void CrashOnPurpose()
{
    // A real invalid access, so the filter runs as it would for a fault.
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
    ::abort();
}
