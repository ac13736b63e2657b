/*
 * Runs a throwaway PulseAudio daemon for tests, inside its own temporary folder. The constructor
 * writes a startup script, spawns `pulseaudio` with a cleaned environment that points every path
 * into that folder, and polls until `pactl` answers. `run()` executes shell commands aimed at the
 * daemon's socket, and `peakOver()` uses it to record the null sink's monitor and return the
 * loudest sample. `setUpForProcess()` either creates a process-wide daemon and exports its
 * address, or writes a client config that forbids autospawn; `tearDownForProcess()` undoes both.
 */
#include "tests/support/PulseAudioDaemon.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace vezl::test {

namespace {

// Points at the daemon owned by `g_owned`, and is null when no daemon was requested for the
// process.
PulseAudioDaemon* g_current = nullptr;
std::unique_ptr<PulseAudioDaemon> g_owned;
std::filesystem::path g_clientConfig;

constexpr auto kStartWithin = std::chrono::seconds(10);

// `mkdtemp` rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy
// rather than the string's own buffer. An unset or empty VEZL_TEST_TMP falls back to /tmp.
std::filesystem::path makePrivateDir(const char* pattern)
{
    const char* base = std::getenv("VEZL_TEST_TMP");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + pattern;
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a folder for the sound server: " + std::string(std::strerror(errno)));
    return buffer.data();
}

std::string readAll(FILE* pipe)
{
    std::string out;
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    return out;
}

} // namespace

PulseAudioDaemon::PulseAudioDaemon()
    : m_dir(makePrivateDir("pulse-XXXXXX"))
{
    std::filesystem::create_directories(m_dir / "runtime");
    std::filesystem::create_directories(m_dir / "state");
    {
        // The inner scope closes and flushes the script before `pulseaudio` is spawned to read it.
        std::ofstream script(m_dir / "default.pa");
        // Anonymous auth lets any client given `server()` connect without a cookie. The null sink
        // swallows playback, and its monitor is what `peakOver` records.
        script << "load-module module-native-protocol-unix socket=" << (m_dir / "native").string()
               << " auth-anonymous=1\n"
               << "load-module module-null-sink sink_name=" << kSinkName << " rate=48000 channels=2\n"
               << "set-default-sink " << kSinkName << "\n";
    }
    const std::string script = (m_dir / "default.pa").string();
    const std::string log = (m_dir / "daemon.log").string();
    // `-n` skips the system default script, so only the modules above load. An idle time of -1
    // keeps the daemon alive without clients, and the log file supplies the text of a startup
    // failure.
    std::vector<std::string> args{"pulseaudio",
                                  "-n",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--use-pid-file=no",
                                  "--system=no",
                                  "--disallow-exit",
                                  "--log-target=file:" + log,
                                  "-F",
                                  script};
    std::vector<std::string> env;
    // The caller's PULSE_*, XDG_RUNTIME_DIR and HOME are dropped so the daemon cannot reuse the
    // user's server, socket or config; replacements inside the folder are appended below.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("PULSE_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("HOME=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + m_dir.string());
    env.push_back("XDG_RUNTIME_DIR=" + (m_dir / "runtime").string());
    env.push_back("PULSE_RUNTIME_PATH=" + (m_dir / "runtime").string());
    env.push_back("PULSE_STATE_PATH=" + (m_dir / "state").string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // `posix_spawnp` returns its error number rather than setting errno. `m_pid` is reset because
    // a failed spawn leaves it unspecified.
    if (const int rc = posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()); rc != 0) {
        m_pid = -1;
        std::filesystem::remove_all(m_dir);
        throw std::runtime_error("cannot start pulseaudio: " + std::string(std::strerror(rc)));
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartWithin;
    while (!answers()) {
        int status = 0;
        const bool ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        // If `waitpid` reaped the child, `m_pid` is cleared so `shutDown` does not signal a dead
        // pid. The log is read before `shutDown` deletes the folder holding it.
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (ended) m_pid = -1;
            std::ifstream in(log);
            const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            shutDown();
            throw std::runtime_error("pulseaudio did not start: " + words);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PulseAudioDaemon::~PulseAudioDaemon() { shutDown(); }

void PulseAudioDaemon::shutDown()
{
    // Sends SIGTERM, then polls every 20 ms for up to 5 s before SIGKILL and a blocking wait. A
    // daemon stopped by `freeze()` leaves SIGTERM pending, so it always reaches the SIGKILL path.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }
    std::error_code ignored;
    // Clearing `m_dir` makes a second call a no-op.
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    m_dir.clear();
}

void PulseAudioDaemon::freeze() const
{
    if (m_pid > 0) ::kill(m_pid, SIGSTOP);
}

void PulseAudioDaemon::kill()
{
    // Leaves the folder in place, so `server()` still names the now-dead socket until `shutDown`
    // runs.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string PulseAudioDaemon::server() const { return "unix:" + (m_dir / "native").string(); }

bool PulseAudioDaemon::answers() const
{
    // Checking for the socket file first avoids spawning `pactl` before the daemon has created it.
    if (!std::filesystem::exists(m_dir / "native")) return false;
    // "yes" is printed only when `pactl` exits 0, so any failure yields output that does not start
    // with it.
    return run("pactl info >/dev/null 2>&1 && echo yes").rfind("yes", 0) == 0;
}

std::string PulseAudioDaemon::run(const std::string& command) const
{
    // The daemon's address goes to the command alone; a client config keeps it from spawning one.
    const std::string line = "PULSE_SERVER='" + server() + "' " + command;
    // On a failed `popen` the result is empty; only the command's stdout is captured.
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return {};
    std::string out = readAll(pipe);
    ::pclose(pipe);
    return out;
}

double PulseAudioDaemon::peakOver(std::chrono::milliseconds span) const
{
    // parec ends when its time is up; mono float at a low rate is plenty to hear whether sound plays.
    char seconds[32];
    // For example, 1500 ms becomes "1.500".
    std::snprintf(seconds, sizeof seconds, "%.3f", double(span.count()) / 1000.0);
    const std::string bytes =
        run(std::string("timeout -s INT ") + seconds + " parec --raw --latency-msec=30 --format=float32le --rate=8000 --channels=1 -d " +
            kSinkName + ".monitor 2>/dev/null");
    double peak = 0;
    // Steps 4 bytes at a time, skipping a trailing partial sample and any NaN or infinity. With no
    // capture the peak is 0; one second gives about 8000 samples, or 32000 bytes.
    for (std::size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
        float sample = 0;
        std::memcpy(&sample, bytes.data() + i, sizeof sample);
        if (std::isfinite(sample)) peak = std::max(peak, double(std::fabs(sample)));
    }
    return peak;
}

PulseAudioDaemon* PulseAudioDaemon::current() { return g_current; }

void PulseAudioDaemon::setUpForProcess()
{
    const char* wanted = std::getenv("VEZL_TEST_SOUND_SERVER");
    // Only the exact value "pulse" selects a private daemon.
    if (wanted && std::string(wanted) == "pulse") {
        g_owned = std::make_unique<PulseAudioDaemon>();
        g_current = g_owned.get();
        ::setenv("PULSE_SERVER", g_current->server().c_str(), 1);
        std::fprintf(stderr, "[sound] playing to a private PulseAudio daemon at %s\n", g_current->server().c_str());
        return;
    }
    // Where no daemon runs, libpulse would spawn one with the machine's real outputs: the silent
    // runs must stay silent, so it is told not to.
    if (std::getenv("PULSE_SERVER")) return;
    g_clientConfig = makePrivateDir("pulse-client-XXXXXX") / "client.conf";
    std::ofstream(g_clientConfig) << "autospawn = no\n";
    ::setenv("PULSE_CLIENTCONFIG", g_clientConfig.c_str(), 1);
}

void PulseAudioDaemon::tearDownForProcess()
{
    // Cleared before the reset so `current()` never returns a destroyed daemon.
    g_current = nullptr;
    g_owned.reset();
    std::error_code ignored;
    if (!g_clientConfig.empty()) std::filesystem::remove_all(g_clientConfig.parent_path(), ignored);
}

} // namespace vezl::test
