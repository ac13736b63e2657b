#pragma once
// A private PulseAudio daemon for tests where sound matters: its own socket and runtime folder,
// one null sink as the default output, started for real and stopped with the object. While it
// runs, PULSE_SERVER points this process (Qt's audio backend, GStreamer's pulsesink) at it.
//
// The test main starts one for the whole process when VEZL_TEST_SOUND_SERVER=pulse is set
// (vezl_test(... SOUND_SERVER) registers a binary's tests a second time that way); a test asks
// PulseAudioDaemon::current() whether it plays to one. Without it, the test main keeps libpulse
// from spawning a daemon of its own, so the other runs stay on the silent outputs.
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace vezl::test {

class PulseAudioDaemon {
public:
    // Starts the daemon and waits until it answers; throws std::runtime_error with the daemon's
    // own words when it does not start.
    PulseAudioDaemon();
    ~PulseAudioDaemon();
    PulseAudioDaemon(const PulseAudioDaemon&) = delete;
    PulseAudioDaemon& operator=(const PulseAudioDaemon&) = delete;

    // "unix:<socket>", as PULSE_SERVER takes it.
    std::string server() const;
    // The null sink every stream plays to by default.
    static constexpr const char* kSinkName = "vezl_test_sink";

    // The loudest sample (0 to 1) recorded from the null sink's monitor over `span`: above
    // about 0.01 something audible played.
    double peakOver(std::chrono::milliseconds span) const;
    // Runs a command of the PulseAudio tools (pactl, parec ...) against this daemon; its output.
    std::string run(const std::string& command) const;

    // For tests of a sound server that goes away: freeze() stops the daemon where it stands (it
    // answers nothing until it is killed), kill() ends it at once, as a crash would.
    void freeze() const;
    void kill();

    // The daemon the test main started for this process, if any.
    static PulseAudioDaemon* current();
    // For the test main: starts the process's daemon when VEZL_TEST_SOUND_SERVER=pulse, and
    // otherwise stops libpulse from spawning one. Call before the application object exists.
    static void setUpForProcess();
    static void tearDownForProcess();

private:
    bool answers() const;
    void shutDown();

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
};

} // namespace vezl::test
