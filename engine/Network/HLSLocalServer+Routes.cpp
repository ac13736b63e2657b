// Request handling: checks a request, routes its path and answers it.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Network/HLSServerLog.h"
#include "engine/Video/Muxing/SegmentCache.h"

#include <algorithm>
#include <type_traits>

namespace brisen {

namespace {

// Content type of every playlist answer.
constexpr std::string_view kMpegUrl = "application/vnd.apple.mpegurl";

// Joins lines[from, to), stopping at the end of the vector; from >= to gives "".
std::string joined(const std::vector<std::string>& lines, std::string_view separator, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to && i < lines.size(); ++i) {
        if (i > from) out += separator;
        out += lines[i];
    }
    return out;
}

} // namespace

// Returns whether the connection stays open: true only when the answer was written and the request
// asked for keep-alive. The count includes rejected requests, since it rises before parsing.
bool HLSLocalServer::processRequest(std::string_view head, int fd)
{
    ++requestCount_;
    const auto request = HLSRequest::parse(head);
    if (request.problem != HLSRequest::Problem::none) return answerProblem(request, fd);
    const Exchange x{fd, request.path, request.isHead(), request.keepAlive};
    hlsServerLog::info("[HLSLocalServer] " + request.requestLine);
    // Check-and-set under stateMutex_, so across all connections only one request logs its
    // headers.
    bool first = false;
    {
        std::lock_guard guard(stateMutex_);
        first = !loggedRequestHeaders_;
        loggedRequestHeaders_ = true;
    }
    if (first)
        hlsServerLog::info("[HLSLocalServer] first request headers fd=" + std::to_string(fd) + ": " +
                           joined(request.headerLines, " | ", 0, request.headerLines.size()));
    // Dispatches on the resolved route; each branch returns whether its answer was written. An
    // alternative no branch names gets a 404 "unknown path".
    const bool written = std::visit(
        [&](const auto& route) -> bool {
            using R = std::decay_t<decltype(route)>;
            if constexpr (std::is_same_v<R, HLSRoute::Master>)
                return routeMaster(x);
            else if constexpr (std::is_same_v<R, HLSRoute::Media>)
                return routeMedia(x, request.query);
            else if constexpr (std::is_same_v<R, HLSRoute::SubtitlePlaylist>)
                return routeSubtitlePlaylist(x, route.ordinal);
            else if constexpr (std::is_same_v<R, HLSRoute::SubtitleSegment>)
                return routeSubtitleSegment(x, route.ordinal, route.segment);
            else if constexpr (std::is_same_v<R, HLSRoute::BadSubtitlePlaylist>)
                return send404(x, "unparseable subtitle playlist path");
            else if constexpr (std::is_same_v<R, HLSRoute::BadSubtitleSegment>)
                return send404(x, "no subtitle segment for " + x.path);
            else if constexpr (std::is_same_v<R, HLSRoute::Init>)
                return routeInit(x);
            else if constexpr (std::is_same_v<R, HLSRoute::InitVersion>)
                return routeInitVersion(x, route.version);
            else if constexpr (std::is_same_v<R, HLSRoute::MediaSegment>)
                return routeMediaSegment(x, route.index);
            else if constexpr (std::is_same_v<R, HLSRoute::BadSegment>)
                return send404(x, "unparseable seg index '" + route.between + "'");
            else
                return send404(x, "unknown path");
        },
        HLSRoute::resolve(request.path));
    return written && x.keepAlive;
}

// Requests that are not answered by a route: some get a status, the rest close the connection.
bool HLSLocalServer::answerProblem(const HLSRequest& request, int fd)
{
    // notUtf8 and malformedLine close the connection without any reply. The 400 and 505 answers
    // announce close and return false, whatever writeAll reports. Only 405 can keep the
    // connection, with an Allow header naming GET and HEAD.
    const Exchange x{fd, request.path, false, request.keepAlive};
    switch (request.problem) {
    case HLSRequest::Problem::notUtf8:
        hlsServerLog::info("[HLSLocalServer] non-UTF8 request bytes (" + std::to_string(request.requestLine.size()) +
                           "B)");
        return false;
    case HLSRequest::Problem::malformedLine:
        hlsServerLog::info("[HLSLocalServer] malformed request line: '" + request.requestLine + "'");
        return false;
    case HLSRequest::Problem::controlBytes:
    case HLSRequest::Problem::unsupportedBody:
        hlsServerLog::info("[HLSLocalServer] -> 400 bad request fd=" + std::to_string(fd));
        writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "[400]");
        return false;
    case HLSRequest::Problem::unsupportedVersion:
        hlsServerLog::info("[HLSLocalServer] -> 505 " + x.path + " version=" + request.version);
        writeAll(fd, "HTTP/1.1 505 HTTP Version Not Supported\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                 "[505]");
        return false;
    case HLSRequest::Problem::unknownMethod:
        hlsServerLog::info("[HLSLocalServer] -> 405 " + x.path + " method=" + request.method);
        return writeAll(fd,
                        "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n" +
                            std::string(x.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n"),
                        x.path) &&
            x.keepAlive;
    // processRequest never passes a request with no problem, so this case falls through to
    // closing.
    case HLSRequest::Problem::none: break;
    }
    return false;
}

bool HLSLocalServer::routeMaster(const Exchange& x)
{
    // Without a provider there is no master, so the answer is a 404. The body is logged only for
    // the first master build of the server.
    const auto provider = provider_.lock();
    if (!provider) return send404(x, "no masterCodecs");
    const auto text = buildMasterPlaylistText(*provider);
    bool first = false;
    {
        std::lock_guard guard(stateMutex_);
        first = !loggedMasterPlaylist_;
        loggedMasterPlaylist_ = true;
    }
    if (first) hlsServerLog::info("[HLSLocalServer] master.m3u8 body:\n" + text);
    return send200(x, text, kMpegUrl);
}

bool HLSLocalServer::routeMedia(const Exchange& x, const std::string& query)
{
    auto provider = provider_.lock();
    // For a live stream, a request without _HLS_msn waits up to liveStartWaitSeconds for the first
    // segment. A request with one waits for that segment when blocking reload is enabled, and is
    // otherwise built at once. Each wait comes before the build, so a segment that arrives in time
    // is listed.
    if (provider && provider->attributes().isLive) {
        const auto msn = HLSRoute::parseHLSMsn(query);
        if (!msn)
            provider->waitForFirstLiveSegment(timings_.liveStartWaitSeconds);
        else if (provider->attributes().blockingReloadEnabled)
            provider->waitForLiveSegment(*msn, timings_.blockingReloadWaitSeconds);
    }
    // Without a provider, the answer is a 200 with a bare "#EXTM3U" rather than a 404.
    if (!provider) return send200(x, "#EXTM3U\n", kMpegUrl);
    const auto text = buildMediaPlaylistText(*provider, subResourceBaseURL_);
    logMediaPlaylist(text, provider->attributes().isLive);
    return send200(x, text, kMpegUrl);
}

// Logs the first media playlist build ever and, for live streams, every tenth build. The counter
// rises on every build, VOD included.
void HLSLocalServer::logMediaPlaylist(const std::string& text, bool live)
{
    bool first = false;
    bool tenth = false;
    {
        std::lock_guard guard(stateMutex_);
        first = !loggedMediaPlaylist_;
        loggedMediaPlaylist_ = true;
        ++mediaPlaylistBuildCount_;
        tenth = live && mediaPlaylistBuildCount_ % 10 == 0;
    }
    if (!first && !tenth) return;
    // Splits on "\n". Since the text ends in a newline, the last element is empty: "a\nb\n" gives
    // "a", "b", "". That empty element counts as one of the six tail lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const auto verbose = EngineLog::Level::verbose;
    EngineLog::emit("[HLSLocalServer] media.m3u8 head:\n" + joined(lines, "\n", 0, 8), EngineLog::Category::hlsServer,
                    verbose);
    EngineLog::emit("[HLSLocalServer] media.m3u8 tail:\n" +
                        joined(lines, "\n", lines.size() > 6 ? lines.size() - 6 : 0, lines.size()),
                    EngineLog::Category::hlsServer, verbose);
}

bool HLSLocalServer::routeInit(const Exchange& x)
{
    const auto provider = provider_.lock();
    // The unversioned init may still be in the making, so this blocks up to initWaitSeconds. A
    // missing or empty init gets a 404.
    const auto bytes = provider ? provider->cache().waitForInitSegment(timings_.initWaitSeconds) : std::nullopt;
    if (!bytes || bytes->empty()) return send404(x, "init.mp4 empty (provider not ready?)");
    return send200(x, *bytes, "video/mp4");
}

bool HLSLocalServer::routeInitVersion(const Exchange& x, std::int64_t version)
{
    const auto provider = provider_.lock();
    // A versioned init is looked up once, without waiting.
    const auto bytes = provider ? provider->cache().initData(version) : std::nullopt;
    if (!bytes || bytes->empty()) return send404(x, "init" + std::to_string(version) + ".mp4 not available");
    return send200(x, *bytes, "video/mp4");
}

bool HLSLocalServer::routeSubtitlePlaylist(const Exchange& x, std::int64_t ordinal)
{
    const auto provider = provider_.lock();
    // No provider gets the same 404 text as an unparseable path.
    if (!provider) return send404(x, "unparseable subtitle playlist path");
    // Only a rendition the master playlist names has a playlist (a build would also move a
    // live window for nothing).
    const auto renditions = provider->nativeSubtitleRenditions();
    if (std::none_of(renditions.begin(), renditions.end(), [&](const auto& r) { return r.ordinal == ordinal; }))
        return send404(x, "no subtitle rendition " + std::to_string(ordinal));
    // Logged on every fetch of a named rendition's playlist.
    hlsServerLog::info("[HLSLocalServer] subtitle rendition selected: subs_" + std::to_string(ordinal) +
                       ".m3u8 fetched");
    return send200(x, buildSubtitleMediaPlaylistText(ordinal, *provider), kMpegUrl);
}

bool HLSLocalServer::routeSubtitleSegment(const Exchange& x, std::int64_t ordinal, std::int64_t segment)
{
    const auto provider = provider_.lock();
    // Absent VTT text, or no provider, gives a 404. The body is served as text/vtt with its size
    // logged at verbose level.
    const auto text = provider ? provider->nativeSubtitleVTT(ordinal, segment) : std::nullopt;
    if (!text) return send404(x, "no subtitle segment for " + x.path);
    EngineLog::emit("[HLSLocalServer] served subtitle .vtt ord=" + std::to_string(ordinal) +
                        " seg=" + std::to_string(segment) + " bytes=" + std::to_string(text->size()),
                    EngineLog::Category::hlsServer, EngineLog::Level::verbose);
    return send200(x, *text, "text/vtt");
}

} // namespace brisen
