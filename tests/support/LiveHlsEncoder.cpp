/*
 * Starts ffmpeg as a child process that encodes a synthetic picture and tone in real time into a
 * live HLS folder, then lets tests watch and stop it. The constructor builds the command line,
 * writes the key files when encryption is asked for, and spawns the process. `waitForSegments`
 * polls the playlist file and uses `running` to stop early. The destructor ends and reaps the
 * child.
 */
#include "tests/support/LiveHlsEncoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace vezl::test {

namespace {
// The key is the bytes 0 to 15; the IV is fixed.
constexpr const char* kIvHex = "0f0e0d0c0b0a09080706050403020100";

void writeKeyFile(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 16; ++i) out.put(static_cast<char>(i));
}
} // namespace

LiveHlsEncoder::LiveHlsEncoder(std::filesystem::path folder, Options options)
    : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    // At 25 fps a keyframe every 25 frames falls each 1 s, matching `-hls_time 1`; `-keyint_min`
    // and `-sc_threshold 0` keep scene cuts from adding keyframes.
    const std::string gop = "25";
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-re",
                                     "-f", "lavfi", "-i", "testsrc2=size=" + options.size + ":rate=25",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                     "-vf", "hue=h=" + std::to_string(options.hue) + ",format=yuv420p",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                                     "-g", gop, "-keyint_min", gop, "-sc_threshold", "0",
                                     "-c:a", "aac", "-b:a", "64k",
                                     "-f", "hls", "-hls_time", "1", "-hls_list_size", std::to_string(options.window),
                                     "-hls_flags", "delete_segments+temp_file", "-hls_delete_threshold", "4",
                                     "-hls_segment_filename", (m_folder / "seg%05d.ts").string()};
    if (options.encrypted) {
        writeKeyFile(m_folder / "key.bin");
        const auto info = m_folder / "key.info";
        // The three lines are the key URI written into the playlist (relative, so it is served
        // beside the segments), the file ffmpeg reads the key from, and the IV.
        std::ofstream(info) << "key.bin\n" << (m_folder / "key.bin").string() << "\n" << kIvHex << "\n";
        args.insert(args.end(), {"-hls_key_info_file", info.string()});
    }
    // The playlist path goes last, as ffmpeg's output.
    args.push_back((m_folder / playlistName()).string());

    std::vector<char*> argv;
    // The pointers point into `args`, which must outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start ffmpeg for a live stream");
    // The pid is kept only after a successful spawn, so a throw leaves nothing for the destructor
    // to stop.
    m_pid = pid;
}

LiveHlsEncoder::~LiveHlsEncoder()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // The loop gives ffmpeg up to 50 × 20 ms = 1 s to exit on SIGTERM before SIGKILL and a
    // blocking reap.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
}

bool LiveHlsEncoder::running() const
{
    if (m_pid <= 0) return false;
    int status = 0;
    // A nonzero return means the child is not alive; if it had exited, this call reaps it.
    return waitpid(m_pid, &status, WNOHANG) == 0;
}

bool LiveHlsEncoder::waitForSegments(int segments, int timeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(m_folder / playlistName());
        int listed = 0;
        // A line starting with "#EXTINF" is one listed segment; a missing playlist counts 0. Since
        // `window` caps the list, asking for more than `window` segments only ends by timeout or
        // exit.
        for (std::string line; std::getline(in, line);) listed += line.rfind("#EXTINF", 0) == 0;
        if (listed >= segments) return true;
        if (!running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace vezl::test
