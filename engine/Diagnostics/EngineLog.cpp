#include "engine/Diagnostics/EngineLog.h"

#include "engine/Support/RawNames.h"

#include <cstdio>
#include <cstdlib>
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
    EngineLog::Handler handler; // guarded by handlerLock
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
    const Handler h = handler();
    if (h) h(message);
}

EngineLog::Handler EngineLog::handler()
{
    auto& s = state();
    std::lock_guard guard(s.handlerLock);
    return s.handler;
}

void EngineLog::setHandler(Handler handler)
{
    auto& s = state();
    Handler previous;
    {
        std::lock_guard guard(s.handlerLock);
        previous = std::exchange(s.handler, std::move(handler));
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
