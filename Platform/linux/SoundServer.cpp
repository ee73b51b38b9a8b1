#include "SoundServer.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

#include <dlfcn.h>

#include <cstring>

namespace qnl::platform::soundserver {
namespace {

// libpulse's functions, found in the library loaded at run time; its headers give the types.
struct Pulse {
    decltype(&pa_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_mainloop_get_api) mainloopApi = nullptr;
    decltype(&pa_mainloop_prepare) prepare = nullptr;
    decltype(&pa_mainloop_poll) poll = nullptr;
    decltype(&pa_mainloop_dispatch) dispatch = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) connect = nullptr;
    decltype(&pa_context_disconnect) disconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_get_state) state = nullptr;
    decltype(&pa_context_get_server_info) serverInfo = nullptr;
    decltype(&pa_context_get_sink_info_by_name) sinkInfo = nullptr;
    decltype(&pa_context_get_source_info_by_name) sourceInfo = nullptr;
    decltype(&pa_context_get_card_info_by_index) cardInfo = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
    decltype(&pa_proplist_gets) property = nullptr;
};

template <typename F>
bool bind(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded once and kept for the process's life: libpulse is not made to be unloaded.
const Pulse* pulse()
{
    static const Pulse* const loaded = []() -> const Pulse* {
        void* library = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static Pulse p;
        const bool complete = bind(library, "pa_mainloop_new", p.mainloopNew) &&
                              bind(library, "pa_mainloop_free", p.mainloopFree) &&
                              bind(library, "pa_mainloop_get_api", p.mainloopApi) &&
                              bind(library, "pa_mainloop_prepare", p.prepare) &&
                              bind(library, "pa_mainloop_poll", p.poll) &&
                              bind(library, "pa_mainloop_dispatch", p.dispatch) &&
                              bind(library, "pa_context_new", p.contextNew) &&
                              bind(library, "pa_context_connect", p.connect) &&
                              bind(library, "pa_context_disconnect", p.disconnect) &&
                              bind(library, "pa_context_unref", p.contextUnref) &&
                              bind(library, "pa_context_get_state", p.state) &&
                              bind(library, "pa_context_get_server_info", p.serverInfo) &&
                              bind(library, "pa_context_get_sink_info_by_name", p.sinkInfo) &&
                              bind(library, "pa_context_get_source_info_by_name", p.sourceInfo) &&
                              bind(library, "pa_context_get_card_info_by_index", p.cardInfo) &&
                              bind(library, "pa_operation_unref", p.operationUnref) &&
                              bind(library, "pa_proplist_gets", p.property);
        return complete ? &p : nullptr;
    }();
    return loaded;
}

std::optional<std::uint32_t> index(std::uint32_t value)
{
    if (value == PA_INVALID_INDEX)
        return std::nullopt;
    return value;
}

// "alsa.card" is a card number in decimal.
std::optional<int> cardNumber(const char* text)
{
    if (text == nullptr || *text == '\0' || std::strlen(text) > 6)
        return std::nullopt;
    int number = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        number = number * 10 + (*c - '0');
    }
    return number;
}

struct Query {
    const Pulse& pa;
    bool wantSink;
    bool wantSource;
    bool asked = false;   // the server's information was asked for
    bool answered = false; // the server's information came
    int pending = 0;       // device look-ups not yet answered
    Defaults result;

    bool done() const { return answered && pending == 0; }

    template <typename Info>
    static Device device(const Pulse& pa, const Info& info)
    {
        Device d;
        const char* text = info.description != nullptr && *info.description != '\0' ? info.description : info.name;
        d.description = text != nullptr ? text : "";
        d.index = info.index;
        d.card = index(info.card);
        d.alsaCard = alsaCard(pa, info.proplist);
        return d;
    }

    static std::optional<int> alsaCard(const Pulse& pa, const pa_proplist* properties)
    {
        if (properties == nullptr)
            return std::nullopt;
        const std::optional<int> card = cardNumber(pa.property(properties, "alsa.card"));
        return card ? card : cardNumber(pa.property(properties, "api.alsa.card"));
    }

    // A device that does not tell its sound card (a sink's monitor, for one) is on the sound
    // card of its server card, when it has one.
    void askCard(pa_context* context, std::optional<Device>& device, void (*callback)(pa_context*, const pa_card_info*, int, void*))
    {
        if (device && !device->alsaCard && device->card)
            track(pa.cardInfo(context, *device->card, callback, this));
    }

    static void onSinkCard(pa_context*, const pa_card_info* info, int eol, void* self)
    {
        auto& q = *static_cast<Query*>(self);
        if (info != nullptr && eol == 0)
            q.result.sink->alsaCard = alsaCard(q.pa, info->proplist);
        else
            --q.pending;
    }

    static void onSourceCard(pa_context*, const pa_card_info* info, int eol, void* self)
    {
        auto& q = *static_cast<Query*>(self);
        if (info != nullptr && eol == 0)
            q.result.source->alsaCard = alsaCard(q.pa, info->proplist);
        else
            --q.pending;
    }

    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* self)
    {
        auto& q = *static_cast<Query*>(self);
        if (info != nullptr && eol == 0) {
            q.result.sink = device(q.pa, *info);
            return;
        }
        q.askCard(context, q.result.sink, &Query::onSinkCard);
        --q.pending; // the end of the answer, or no such sink
    }

    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* self)
    {
        auto& q = *static_cast<Query*>(self);
        if (info != nullptr && eol == 0) {
            q.result.source = device(q.pa, *info);
            return;
        }
        q.askCard(context, q.result.source, &Query::onSourceCard);
        --q.pending;
    }

    static void onServer(pa_context* context, const pa_server_info* info, void* self)
    {
        auto& q = *static_cast<Query*>(self);
        q.answered = true;
        if (info == nullptr)
            return;
        if (q.wantSink && info->default_sink_name != nullptr && *info->default_sink_name != '\0')
            q.track(q.pa.sinkInfo(context, info->default_sink_name, &Query::onSink, &q));
        if (q.wantSource && info->default_source_name != nullptr && *info->default_source_name != '\0')
            q.track(q.pa.sourceInfo(context, info->default_source_name, &Query::onSource, &q));
    }

    void track(pa_operation* operation)
    {
        if (operation == nullptr)
            return;
        ++pending;
        pa.operationUnref(operation);
    }
};

} // namespace

std::optional<Defaults> defaults(bool sink, bool source)
{
    const Pulse* pa = pulse();
    if (pa == nullptr)
        return std::nullopt;
    pa_mainloop* loop = pa->mainloopNew();
    if (loop == nullptr)
        return std::nullopt;
    pa_context* context = pa->contextNew(pa->mainloopApi(loop), "QuenlarUtility");
    std::optional<Defaults> answer;
    if (context != nullptr && pa->connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        Query query{*pa, sink, source, false, false, 0, {}};
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
        for (;;) {
            const pa_context_state_t state = pa->state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                break;
            if (state == PA_CONTEXT_READY && !query.asked) {
                query.asked = true;
                pa_operation* operation = pa->serverInfo(context, &Query::onServer, &query);
                if (operation == nullptr)
                    break;
                pa->operationUnref(operation);
            }
            if (query.done()) {
                answer = query.result;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (pa->prepare(loop, static_cast<int>(left.count())) < 0 || pa->poll(loop) < 0 ||
                pa->dispatch(loop) < 0)
                break;
        }
        // Pending look-ups are cancelled here: no callback runs after the query is gone.
        pa->disconnect(context);
    }
    if (context != nullptr)
        pa->contextUnref(context);
    pa->mainloopFree(loop);
    return answer;
}

} // namespace qnl::platform::soundserver
