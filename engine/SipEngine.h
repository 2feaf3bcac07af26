#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include <pjsua-lib/pjsua.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/CodecNames.h"
#include "engine/EngineConfig.h"

// The SIP engine: the SIP and media library started from an EngineConfig and
// stopped again. One per process. Start, StartInBackground and Stop run on the
// user-interface thread; engineState().sipStarted tells every thread whether
// it runs. A start in the background creates the library, its transports and
// event threads on a thread of its own (the library's initialisation probes
// every sound device), and then finishes in the event loop of the thread that
// asked: only from then on does the engine count as started.
//
// The library's events are handled by two event threads of the engine (the
// library's own worker threads are not used): each waits in the library's
// event poll until a packet arrives, a timer falls due or Wake() is called, so
// an idle engine does not tick. Library callbacks run on those threads (and,
// for some, inside the library call made on the calling thread).
class SipEngine final
{
public:
    // What the engine asks of the program around it. Every member may be left
    // empty. Unless said otherwise they are called on the thread of Start/Stop.
    struct Hooks
    {
        // Library callbacks (call control fills them). on_call_media_event
        // gets a handler that does nothing when left empty. Called on the
        // engine's event threads.
        pjsua_callback callbacks{};
        // Display names of the audio codecs, completed and pruned at each start.
        CodecNameList *codecNames = nullptr;

        // Start: before anything else (reset the main window's call members).
        std::function<void()> beforeStart;
        // Start: the update check is due; nowSecs is the current time.
        std::function<void(qint64 nowSecs)> updateCheck;
        // Start, after the transports: the users directory (only for a URL
        // without placeholders), the idle watch, the local account, the headset.
        std::function<void()> requestUsersDirectory;
        std::function<void()> startIdleWatch;
        std::function<void()> addLocalAccount;
        std::function<void()> headsetOpen;

        // Stop: always first (kill the idle-watch and call-status timers).
        std::function<void()> killTimers;
        // Stop, only while started, in this order, before the library goes.
        std::function<void()> headsetClose;
        std::function<void()> unsubscribeAllBuddies;
        std::function<void()> clearLocalRingback;
        std::function<void()> stopSoundPlayer;
        std::function<void()> removeAccount;
    };

    static SipEngine &instance();

    // Hooks in force from the next Start.
    void setHooks(Hooks hooks);
    Hooks &hooks() { return m_hooks; }

    // One start attempt. True when the engine runs afterwards (also when it
    // already ran: then nothing changes). A start in the background still
    // running is waited for and finished instead (its done is called too).
    bool Start(const EngineConfig &config);
    // The same attempt without waiting for it: beforeStart and updateCheck
    // run at once, then the library starts on another thread, and the rest
    // of the start (the remaining hooks) and done(started) run later in this
    // thread's event loop. False (and done never called) when the engine
    // already runs or is starting. A Stop meanwhile cancels done.
    bool StartInBackground(const EngineConfig &config, std::function<void(bool started)> done);
    // The library part of a start in the background (library, transports,
    // event threads), begun at once, before the requester is ready for the
    // rest: a StartInBackground or Start with the same configuration takes
    // it over (beforeStart and updateCheck then run), one with another
    // configuration cancels it first. The library callbacks are those in the
    // hooks now. Nothing happens when the engine runs or is starting.
    void StartEarly(const EngineConfig &config);
    // Whether a start in the background has not finished yet.
    bool starting() const { return m_worker.joinable(); }
    // Whether that start is an early one no requester has taken over yet.
    bool startingEarly() const { return m_early; }
    // Stops the engine; harmless when it does not run.
    void Stop();

    // The configuration of the running (or last) start.
    const EngineConfig &config() const { return m_config; }
    // Name servers of the last start that are not addresses the library can
    // take; the start went on without them.
    const QStringList &refusedNameServers() const { return m_refusedNameServers; }

    // Wakes the event threads so that they look at the library's timers
    // again. Call it after a library call made on another thread that may have
    // armed a timer (sending a request, hanging up, holding). Any thread; on
    // an event thread itself (a callback) it does nothing.
    static void Wake();

    SipEngine(const SipEngine &) = delete;
    SipEngine &operator=(const SipEngine &) = delete;

private:
    SipEngine() = default;
    ~SipEngine()
    {
        if (m_worker.joinable())
            m_worker.join();
    }
    void beginStart(const EngineConfig &config);
    void prepareLibrary(const EngineConfig &config);
    void startWorker();
    // What a start does on the requester's side before the library starts.
    void requesterSteps();
    // An early start not taken over yet: taken over when the configuration
    // is the same (true), else cancelled (false).
    bool takeOverEarlyStart(const EngineConfig &config);
    void cancelWorker();
    // The library part of a start, on any thread registered with the library.
    bool createStack();
    bool completeStart(bool tellRequester);
    void finishStart();
    void destroyStack();
    void releaseLibrary();
    void createTransports();
    bool startEventThreads();
    void stopEventThreads();
    // Un-REGISTERs every registered account and waits, bounded, for the answers.
    void unregisterAccounts();

    Hooks m_hooks;
    // The callbacks the library of the running start was given.
    pjsua_callback m_callbacks{};
    EngineConfig m_config;
    // The configuration as the start was asked for (m_config is completed).
    EngineConfig m_requestedConfig;
    // An early start that no requester has taken over yet.
    bool m_early = false;
    // Set by the worker when its part is done.
    std::atomic<bool> m_workerDone{false};
    QStringList m_refusedNameServers;
    // The start in the background; its result, read once it is joined.
    std::thread m_worker;
    bool m_libraryUp = false;
    std::function<void(bool)> m_done;
    // Tells a finished start's queued completion whether it still counts.
    quint64 m_generation = 0;
    // This thread's own reference to the library (see beginStart).
    bool m_libraryHeld = false;
};
