#include "engine/Diagnostics/EngineLog.h"

#include "engine/Support/RawNames.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace brisen {

namespace {

constexpr RawNames::Table<EngineLog::Category, 9> kCategoryNames{{
    {EngineLog::Category::engine, "engine"},
    {EngineLog::Category::ffmpeg, "ffmpeg"},
    {EngineLog::Category::session, "session"},
    {EngineLog::Category::muxer, "muxer"},
    {EngineLog::Category::demux, "demux"},
    {EngineLog::Category::hlsServer, "hls.server"},
    {EngineLog::Category::audioBridge, "audio.bridge"},
    {EngineLog::Category::swPlayback, "sw.playback"},
    {EngineLog::Category::scrub, "scrub"},
}};
static_assert(kCategoryNames.size() == EngineLog::allCategories.size());

class StandardErrorSink final : public EngineLog::Sink {
public:
    StandardErrorSink()
    {
        const char* debug = std::getenv("BRISEN_LOG_DEBUG");
        debugEnabled_ = debug != nullptr && debug[0] != '\0';
    }

    void write(EngineLog::Category category, EngineLog::Level level, const std::string& message) override
    {
        if (level == EngineLog::Level::verbose && !debugEnabled_) return;
        std::string line;
        line.reserve(message.size() + 48);
        line.append(EngineLog::subsystem);
        line += '/';
        line += EngineLog::toRaw(category);
        line += level == EngineLog::Level::verbose ? " debug: " : ": ";
        line += message;
        line += '\n';
        // One write per line keeps lines from different threads whole.
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

private:
    bool debugEnabled_ = false;
};

struct LogState {
    std::mutex handlerLock;
    // Every call holds a copy for as long as it runs (copied and dropped under handlerLock), so
    // a replacement can wait until no call of the handler it replaced is still running.
    std::shared_ptr<const EngineLog::Handler> handler; // guarded by handlerLock
    std::condition_variable handlerCallEnded;
    std::mutex sinkLock;
    std::shared_ptr<EngineLog::Sink> sink = std::make_shared<StandardErrorSink>(); // guarded by sinkLock
};

// Never destroyed: a session's detached teardown and its server's connection threads may still
// log while the process exits, after static destructors have run.
LogState& state()
{
    static auto* s = new LogState;
    return *s;
}

std::shared_ptr<EngineLog::Sink> currentSink()
{
    auto& s = state();
    std::lock_guard guard(s.sinkLock);
    return s.sink;
}

// Calls of the handler running on this thread.
thread_local int handlerCallDepth = 0;

void callHandler(const std::string& message)
{
    auto& s = state();
    std::shared_ptr<const EngineLog::Handler> h;
    {
        std::lock_guard guard(s.handlerLock);
        h = s.handler;
    }
    if (!h) return;
    struct CallScope {
        LogState& s;
        std::shared_ptr<const EngineLog::Handler>& h;
        CallScope(LogState& state, std::shared_ptr<const EngineLog::Handler>& handler)
            : s(state)
            , h(handler)
        {
            ++handlerCallDepth;
        }
        ~CallScope()
        {
            --handlerCallDepth;
            {
                std::lock_guard guard(s.handlerLock);
                h.reset();
            }
            s.handlerCallEnded.notify_all();
        }
    } scope(s, h);
    (*h)(message);
}

} // namespace

std::string EngineLog::toRaw(Category category)
{
    return std::string(RawNames::toRaw(kCategoryNames, category, "engine"));
}

std::optional<EngineLog::Category> EngineLog::categoryFromRaw(std::string_view raw)
{
    return RawNames::fromRaw(kCategoryNames, raw);
}

void EngineLog::emit(const std::string& message, Category category, Level level)
{
    currentSink()->write(category, level, message);
    if (level == Level::verbose) return;
    callHandler(message);
}

EngineLog::Handler EngineLog::handler()
{
    auto& s = state();
    std::lock_guard guard(s.handlerLock);
    return s.handler ? *s.handler : Handler{};
}

void EngineLog::setHandler(Handler handler)
{
    auto& s = state();
    std::shared_ptr<const Handler> previous;
    {
        std::unique_lock lock(s.handlerLock);
        previous = std::exchange(s.handler, handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr);
        // Once this returns no other thread still runs the replaced handler, so its owner may
        // go. (A handler that replaces itself cannot wait for its own call.)
        if (previous && handlerCallDepth == 0) s.handlerCallEnded.wait(lock, [&] { return previous.use_count() == 1; });
    }
    // `previous` is destroyed here, outside the lock, in case its captures log.
}

std::shared_ptr<EngineLog::Sink> EngineLog::setSink(std::shared_ptr<Sink> sink)
{
    if (!sink) sink = std::make_shared<StandardErrorSink>();
    auto& s = state();
    std::lock_guard guard(s.sinkLock);
    return std::exchange(s.sink, std::move(sink));
}

} // namespace brisen
