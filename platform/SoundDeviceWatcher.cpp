/*
 * Follows a PulseAudio server and emits changed() when devices, card profiles, ports or defaults
 * differ from what was last seen. start() makes a Client with its own threaded main loop and
 * connects once without waiting; if no server answers, that is reported and a deferred clean-up
 * connects again, this time waiting for one. Once ready, onState subscribes to events and asks for
 * the defaults and cards, the baseline for later answers. A lost connection takes the same
 * clean-up path. stop() detaches the callbacks under the loop's lock before it ends the thread.
 */
#include "platform/SoundDeviceWatcher.h"

#include <atomic>
#include <map>
#include <string>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

// Everything below runs on the client thread with the loop's lock held
// (callbacks of the client library), except start() and stop().
struct SoundDeviceWatcher::Client
{
    explicit Client(SoundDeviceWatcher *owner) : owner(owner) {}

    SoundDeviceWatcher *owner;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Set by stop() under the loop's lock; from then on notify() and report() emit nothing and
    // onRetry makes no new context.
    bool stopping = false;
    // The present attempt waits for a server to appear (no failure when none is there).
    bool waiting = false;
    // Tells a lost connection from one that never came about, since both reach onState as a
    // failure.
    bool readyThisAttempt = false;
    // Kept across attempts, unlike the flag above, so that a reconnection can be told from the
    // first connection.
    bool everReady = false;
    // What the deferred clean-up of a failed attempt does next.
    bool retryAgain = false;
    // Atomic because connected() reads it without the loop's lock.
    std::atomic<bool> ready{false};
    bool haveDefaults = false;
    std::string defaultSink;
    std::string defaultSource;
    // Card index -> its active profile and port availability.
    std::map<uint32_t, std::string> cards;

    void connect(bool waitForServer)
    {
        waiting = waitForServer;
        readyThisAttempt = false;
        // The defaults and cards of the former connection are dropped, so the first answers of the
        // new one count as a baseline and not as changes.
        haveDefaults = false;
        cards.clear();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "ZUNTA Teb");
        if (!context) {
            report("the sound server's client cannot be made");
            return;
        }
        pa_context_set_state_callback(context, &Client::onState, this);
        pa_context_set_subscribe_callback(context, &Client::onEvent, this);
        // NOAUTOSPAWN keeps the library from launching a server itself. With NOFAIL the context
        // goes on waiting when no server is there, instead of failing.
        const auto flags = static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN | (waitForServer ? PA_CONTEXT_NOFAIL : 0));
        // A server that cannot be reached fails through onState; a refusal
        // of the request itself does not.
        if (pa_context_connect(context, nullptr, flags, nullptr) < 0
            && pa_context_get_state(context) != PA_CONTEXT_FAILED)
            report(std::string("no sound server (") + pa_strerror(pa_context_errno(context))
                   + "): audio device changes are not followed");
    }

    void notify()
    {
        if (!stopping)
            emit owner->changed();
    }

    void report(const std::string &reason)
    {
        if (!stopping)
            emit owner->unavailable(QString::fromStdString(reason));
    }

    static std::string describe(const pa_card_info &card)
    {
        // Flattens the profile name and each port's availability into one text, so that a change
        // shows as a string difference. A card with profile "off" and one port "jack" gives "off",
        // a line break and "jack=2" while the port is available, and "jack=1" once it is not.
        std::string text = card.active_profile2 && card.active_profile2->name ? card.active_profile2->name : "";
        for (uint32_t i = 0; i < card.n_ports; ++i) {
            if (!card.ports || !card.ports[i])
                continue;
            text += '\n';
            text += card.ports[i]->name ? card.ports[i]->name : "";
            text += '=';
            text += std::to_string(card.ports[i]->available);
        }
        return text;
    }

    static void onState(pa_context *c, void *self)
    {
        auto *d = static_cast<Client *>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            d->ready = true;
            d->readyThisAttempt = true;
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                                  | PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER);
            // Subscribing comes before the queries, so a change made while they are under way
            // still raises an event.
            unrefOp(pa_context_subscribe(c, mask, nullptr, nullptr));
            unrefOp(pa_context_get_server_info(c, &Client::onServerInfo, d));
            unrefOp(pa_context_get_card_info_list(c, &Client::onCardListed, d));
            // A server had again after a loss may have other devices.
            if (d->everReady)
                d->notify();
            d->everReady = true;
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            d->ready = false;
            const std::string why = pa_strerror(pa_context_errno(c));
            bool again = true;
            if (d->readyThisAttempt) {
                // The server went away: so did its devices. Wait for it to come back.
                d->notify();
            } else if (!d->waiting) {
                // Only the attempt made by start() gets here; the next one waits for a server.
                d->report("no sound server (" + why + "): audio device changes are not followed");
            } else {
                // Waiting is not possible here (no bus to watch for a server).
                if (d->everReady)
                    d->report("the sound server went away (" + why + "): audio device changes are not followed");
                again = false;
            }
            // The context goes outside its own callback.
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(d->loop);
            d->retryAgain = again;
            api->defer_new(api, &Client::onRetry, d);
            break;
        }
        default:
            break;
        }
    }

    static void onRetry(pa_mainloop_api *api, pa_defer_event *e, void *self)
    {
        auto *d = static_cast<Client *>(self);
        // A deferred event would fire again on the next turns of the loop, so it is freed at its
        // first run.
        api->defer_free(e);
        if (d->context) {
            pa_context_set_state_callback(d->context, nullptr, nullptr);
            pa_context_set_subscribe_callback(d->context, nullptr, nullptr);
            pa_context_unref(d->context);
            d->context = nullptr;
        }
        // stop() may have come between the deferral and this call; the context is then already
        // gone and none is made.
        if (d->retryAgain && !d->stopping)
            d->connect(true);
    }

    static void onEvent(pa_context *c, pa_subscription_event_type_t t, uint32_t index, void *self)
    {
        auto *d = static_cast<Client *>(self);
        const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            // Change events of sinks and sources, such as volume steps, are dropped here.
            if (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE)
                d->notify();
            break;
        case PA_SUBSCRIPTION_EVENT_CARD:
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
                d->cards.erase(index);
                d->notify();
            } else {
                // The event carries only an index, so the card is looked up and onCardChanged
                // decides whether its profile or ports differ.
                unrefOp(pa_context_get_card_info_by_index(c, index, &Client::onCardChanged, d));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            unrefOp(pa_context_get_server_info(c, &Client::onServerInfo, d));
            break;
        default:
            break;
        }
    }

    static void onServerInfo(pa_context *, const pa_server_info *info, void *self)
    {
        auto *d = static_cast<Client *>(self);
        if (!info)
            return;
        const std::string sink = info->default_sink_name ? info->default_sink_name : "";
        const std::string source = info->default_source_name ? info->default_source_name : "";
        // A move needs an earlier answer to compare with: the first one after connecting is only
        // stored, and one with the same two names gives no notice.
        const bool moved = d->haveDefaults && (sink != d->defaultSink || source != d->defaultSource);
        d->haveDefaults = true;
        d->defaultSink = sink;
        d->defaultSource = source;
        if (moved)
            d->notify();
    }

    static void onCardListed(pa_context *, const pa_card_info *info, int eol, void *self)
    {
        if (eol || !info)
            return;
        static_cast<Client *>(self)->cards[info->index] = describe(*info);
    }

    static void onCardChanged(pa_context *, const pa_card_info *info, int eol, void *self)
    {
        auto *d = static_cast<Client *>(self);
        if (eol || !info)
            return;
        const std::string now = describe(*info);
        const auto it = d->cards.find(info->index);
        // An index not in the map counts as a difference, which is how a newly added card gets its
        // notice.
        const bool differs = it == d->cards.end() || it->second != now;
        d->cards[info->index] = now;
        if (differs)
            d->notify();
    }

    // Gives back only the caller's reference; the library keeps a running operation alive until it
    // is done.
    static void unrefOp(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }
};

SoundDeviceWatcher::SoundDeviceWatcher(QObject *parent) : QObject(parent) {}

SoundDeviceWatcher::~SoundDeviceWatcher()
{
    stop();
}

bool SoundDeviceWatcher::start()
{
    if (m_client)
        return true;
    auto client = std::make_unique<Client>(this);
    client->loop = pa_threaded_mainloop_new();
    if (!client->loop)
        return false;
    pa_threaded_mainloop_set_name(client->loop, "sound-watch");
    // Connecting before the thread runs: no lock needed yet.
    client->connect(false);
    // On failure m_client stays null, so start() can be called again. The context goes before the
    // loop whose API it uses.
    if (pa_threaded_mainloop_start(client->loop) < 0) {
        if (client->context)
            pa_context_unref(client->context);
        pa_threaded_mainloop_free(client->loop);
        return false;
    }
    m_client = std::move(client);
    return true;
}

void SoundDeviceWatcher::stop()
{
    if (!m_client)
        return;
    Client &d = *m_client;
    pa_threaded_mainloop_lock(d.loop);
    d.stopping = true;
    if (d.context) {
        // The callbacks go first: disconnecting puts the context in the TERMINATED state, which
        // onState would answer with a notice and a retry.
        pa_context_set_state_callback(d.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(d.context, nullptr, nullptr);
        pa_context_disconnect(d.context);
        pa_context_unref(d.context);
        d.context = nullptr;
    }
    // The lock must be free before the stop call, which waits for the thread to end; the thread
    // needs the lock to get there.
    pa_threaded_mainloop_unlock(d.loop);
    pa_threaded_mainloop_stop(d.loop);
    pa_threaded_mainloop_free(d.loop);
    m_client.reset();
}

bool SoundDeviceWatcher::connected() const
{
    // The pointer test covers the time before start() and after stop().
    return m_client && m_client->ready.load();
}
