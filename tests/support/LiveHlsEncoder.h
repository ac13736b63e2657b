#pragma once
// A live HLS stream as a broadcaster's packager makes it: Debian's `ffmpeg` encodes a moving test
// picture (and a tone) in real time into 1 s transport-stream segments in a folder, keeps a
// sliding window of the newest ones in its playlist and deletes the older ones, optionally with
// every segment AES-128 encrypted under a key served beside it ("key.bin"). Serve the folder with
// TestHttpServer::serveFolder. The encoder runs until the object goes.
#include <filesystem>
#include <string>

namespace vezl::test {

class LiveHlsEncoder {
public:
    struct Options {
        std::string size = "320x180";
        int hue = 0;            // turns the picture's colours, to tell streams apart
        bool encrypted = false; // AES-128 with a fixed key and IV
        int window = 6;         // segments listed
    };

    LiveHlsEncoder(std::filesystem::path folder, Options options);
    ~LiveHlsEncoder();
    LiveHlsEncoder(const LiveHlsEncoder&) = delete;
    LiveHlsEncoder& operator=(const LiveHlsEncoder&) = delete;

    // Waits until the playlist lists at least `segments` segments; false when ffmpeg ended or
    // the time ran out.
    bool waitForSegments(int segments, int timeoutMs = 30000) const;
    // "index.m3u8".
    static const char* playlistName() { return "index.m3u8"; }
    const std::filesystem::path& folder() const { return m_folder; }
    bool running() const;

private:
    std::filesystem::path m_folder;
    int m_pid = -1;
};

} // namespace vezl::test
