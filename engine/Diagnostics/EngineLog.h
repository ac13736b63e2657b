#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisen {

// The engine's one logging front. Callers put their component in brackets at the start of
// the line ("[AVIOReader] ..."); the log adds nothing to the text.
//
// Info lines go to the system log and to the host's handler, if one is installed; verbose
// lines go to the system log only, at debug priority. Callable from any thread. The handler
// runs on the caller's thread, outside every lock, so it may itself log or replace the
// handler.
class EngineLog {
public:
    enum class Category { engine, ffmpeg, session, muxer, demux, hlsServer, audioBridge, swPlayback, scrub };
    enum class Level { info, verbose };

    static constexpr std::array<Category, 9> allCategories{
        Category::engine,    Category::ffmpeg,      Category::session,    Category::muxer, Category::demux,
        Category::hlsServer, Category::audioBridge, Category::swPlayback, Category::scrub};

    // The identifier every category's log lines are filed under.
    static constexpr std::string_view subsystem = "org.vezl.brisen";

    static std::string toRaw(Category category);
    // Exact match of a raw value; nothing for any other text.
    static std::optional<Category> categoryFromRaw(std::string_view raw);

    using Handler = std::function<void(const std::string& line)>;

    static void emit(const std::string& message, Category category = Category::engine, Level level = Level::info);

    static Handler handler();
    static void setHandler(Handler handler);

    // Where lines reach the system log. The default writes whole lines to standard error,
    // dropping debug-priority lines unless BRISEN_LOG_DEBUG is set to a non-empty value.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void write(Category category, Level level, const std::string& message) = 0;
    };
    // Installs a sink (null restores the default) and returns the one it replaced.
    static std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink);

    EngineLog() = delete;
};

} // namespace brisen
