#pragma once
// HLSLocalServer: the HTTP/1.1 server through which one native session reaches the system
// player: master, media and subtitle playlists, init segments, media segments and WebVTT
// segments, all produced on demand from the session's HLSSegmentProvider (held weakly).
//
// Bound to 127.0.0.1 at an ephemeral port; only loopback peers are served; no CORS header is
// sent; at most timings.maxConnections connections are open at once: a newcomer beyond that
// takes the slot of a connection stalled before or inside its request head, else of the one idle
// longest since its last answer (HLSServerTimings says when), and is answered 503 and closed only
// when every connection stays busy for a while. A first byte that cannot start a request line (a
// TLS hello) closes the connection at once. Requests on one connection are answered strictly
// in order, pipelined ones included; "Connection: close" and HTTP/1.0 (without keep-alive)
// close the connection after the answer. HEAD gets the head of the GET answer without its body. A stored segment file is opened and
// measured before its head goes out, then sent with sendfile(2).
//
// Threads: one accept thread ("hls.accept") and one thread per connection ("hls.conn"), each
// holding the server until it ends. stop() may be called from any thread: it ends the accept
// loop and shuts every connection down; a connection blocked in a segment serve ends when the
// provider's wait returns (the session closes the cache, which wakes it).
// Locks: stateMutex_ guards the listening socket, the connection slots and the log latches; it is
// never held across socket I/O or a provider call (a shutdown(2) and a FIONREAD query of a
// connection aside, which never block). Counters are atomics.
#include "engine/Network/HLSRequest.h"
#include "engine/Network/HLSServerTimings.h"
#include "engine/Network/RepeatedLineLog.h"
#include "engine/Video/Producer/HLSSegmentProvider.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <thread>

namespace plat {
class Scheduler;
}

namespace brisen {

class HLSLocalServer : public std::enable_shared_from_this<HLSLocalServer> {
public:
    // Nothing is opened until start(). `scheduler` runs the slow-serve timers (the system one
    // when null).
    static std::shared_ptr<HLSLocalServer> create(std::weak_ptr<HLSSegmentProvider> provider,
                                                  std::optional<std::string> subResourceBaseURL = {},
                                                  HLSServerTimings timings = {}, plat::Scheduler* scheduler = nullptr);
    ~HLSLocalServer();
    HLSLocalServer(const HLSLocalServer&) = delete;
    HLSLocalServer& operator=(const HLSLocalServer&) = delete;

    // Opens, binds and listens; throws HLSLocalServerError.
    void start();
    // Idempotent; after it both URLs are nothing.
    void stop();

    // "http://127.0.0.1:<port>/master.m3u8" (or media.m3u8 once the provider is gone).
    std::optional<std::string> playlistURL() const;
    std::optional<std::string> mediaPlaylistURL() const;
    std::uint16_t port() const;

    std::size_t connectionCount() const;
    // Whether no request is arriving or being answered, and none has been answered for `quiet`:
    // a player then has no download on its way (the next one follows an answer at once).
    bool isQuietFor(std::chrono::steady_clock::duration quiet) const;
    // A seek gate for the system player that plays this server's playlist (see
    // plat::SystemPlayer::setSeekGate): open once the player waits on its buffer, and for good
    // once the server is gone.
    static std::function<bool()> seekGate(std::weak_ptr<const HLSLocalServer> server);
    std::int64_t lifetimeBytesSent() const { return bytesSent_.load(); }
    std::int64_t lifetimeSendfileBytes() const { return sendfileBytes_.load(); }
    std::int64_t requestCount() const { return requestCount_.load(); }

    // Playlist texts (their bytes are sent as "application/vnd.apple.mpegurl").
    static std::string buildMasterPlaylistText(HLSSegmentProvider& provider);
    static std::string buildMediaPlaylistText(HLSSegmentProvider& provider,
                                              const std::optional<std::string>& subResourceBaseURL);
    static std::string buildSubtitleMediaPlaylistText(std::int64_t ordinal, HLSSegmentProvider& provider);

private:
    struct Exchange {
        int fd = -1;
        std::string path;
        bool headOnly = false;
        bool keepAlive = true; // the answer says so, and the connection stays open after it
    };
    struct EarlyHeaderState {
        std::mutex lock;
        bool sent = false;
    };
    class RequestReader;
    // An open connection, as the admission of a newcomer sees it.
    struct ConnectionSlot {
        enum class Phase {
            fresh,     // accepted; nothing read from it yet
            head,      // part of a request head has arrived
            answering, // a complete request is being answered
            idle,      // answered; waiting for the next request
        };
        Phase phase = Phase::fresh;
        std::chrono::steady_clock::time_point since; // when the phase began
    };
    // Lines a peer can make the server repeat, said once per kind per interval.
    enum class EventKind : std::size_t { evicted, refused, notHttp, timedOut, cutShort };
    static constexpr std::size_t kEventKinds = 5;

    HLSLocalServer(std::weak_ptr<HLSSegmentProvider> provider, std::optional<std::string> subResourceBaseURL,
                   HLSServerTimings timings, plat::Scheduler* scheduler);

    // Connection handling (HLSLocalServer.cpp).
    void acceptLoop();
    bool admit(int fd, const void* peer);
    // The connection whose slot a newcomer may take, or -1; `retryAt` is when a connection that
    // is not yet such will become one (unchanged when none will).
    int evictableLocked(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& retryAt,
                        bool& stalled) const;
    void handleConnection(int fd);
    void notePhase(int fd, ConnectionSlot::Phase phase);
    void sayEvent(EventKind kind, std::string line);
    bool isStopping() const;

    // Routing and answers (HLSLocalServer+Routes.cpp).
    bool processRequest(std::string_view head, int fd);
    bool answerProblem(const HLSRequest& request, int fd);
    bool routeMaster(const Exchange& x);
    bool routeMedia(const Exchange& x, const std::string& query);
    bool routeInit(const Exchange& x);
    bool routeInitVersion(const Exchange& x, std::int64_t version);
    bool routeSubtitlePlaylist(const Exchange& x, std::int64_t ordinal);
    bool routeSubtitleSegment(const Exchange& x, std::int64_t ordinal, std::int64_t segment);
    void logMediaPlaylist(const std::string& text, bool live);

    // The media segment route (HLSLocalServer+SegmentRoute.cpp).
    bool routeMediaSegment(const Exchange& x, std::int64_t index);
    void sendEarlyHeader(const Exchange& x, std::int64_t index, EarlyHeaderState& state);

    // Writers (HLSLocalServer+Writers.cpp).
    static std::string responseHeader(std::string_view status, std::int64_t contentLength,
                                      std::optional<std::string_view> contentType, bool keepAlive);
    static std::string chunkedResponseHeader(std::string_view contentType, bool keepAlive);
    bool send200(const Exchange& x, std::string_view data, std::string_view contentType);
    bool send200File(const Exchange& x, const std::filesystem::path& file, std::string_view contentType);
    bool send200File(const Exchange& x, const SegmentFile& file, std::string_view contentType);
    bool send404(const Exchange& x, const std::string& reason);
    bool send503(const Exchange& x, const std::string& reason);
    // One chunk holding the whole file, streamed from it.
    bool sendChunkedBody(const Exchange& x, const SegmentFile& file);
    bool writeAll(int fd, std::string_view data, const std::string& label);
    bool streamFileToSocket(int fileFd, int socketFd, const std::string& path, std::int64_t expectedLength);

    // Fixed after construction.
    const std::weak_ptr<HLSSegmentProvider> provider_;
    const std::optional<std::string> subResourceBaseURL_;
    const HLSServerTimings timings_;
    plat::Scheduler* const scheduler_;

    // Guarded by stateMutex_.
    mutable std::mutex stateMutex_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    bool shouldStop_ = false;
    std::map<int, ConnectionSlot> connections_;
    std::chrono::steady_clock::time_point lastAnswerEnd_{}; // when an answer last ended or was cut off
    // Told when a slot frees or its connection goes idle (a newcomer may be waiting for one).
    std::condition_variable slotChange_;
    bool loggedMasterPlaylist_ = false;
    bool loggedMediaPlaylist_ = false;
    bool loggedRequestHeaders_ = false;
    std::int64_t mediaPlaylistBuildCount_ = 0;
    std::thread acceptThread_;

    RepeatedLineLog events_;

    std::atomic<std::int64_t> bytesSent_{0};
    std::atomic<std::int64_t> requestCount_{0};
    std::atomic<std::int64_t> sendfileBytes_{0};
};

} // namespace brisen
