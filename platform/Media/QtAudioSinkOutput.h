#pragma once
// QtAudioSinkOutput: plays interleaved float audio on the default device through Qt
// Multimedia's QAudioSink in push mode.
//
// The sink lives on a thread of its own with an event loop ("vezl.audio.out"): Qt's backends
// run timers and queued calls on the sink's thread, which the engine's threads (plain threads
// without an event loop) cannot give them. Each call is carried to that thread and waits for
// its answer there; that thread takes none of the callers' locks, so a caller may hold its own
// across write(), framesFree() and framesPlayed(). start(), stop() and the destructor still
// wait for the device, so no lock another thread may need should be held across them.
//
// No caller waits for that thread without end: Qt's backend can wait for good for a sound server
// that went away while a stream opened (a session ending takes the server and the player down
// together). A call the thread does not answer in time gives its caller the answer of a device
// that stopped (start() false, nothing written or free, the clock where it stood), and so does
// every call until the thread is free again; the destructor leaves such a thread behind with
// what it works on.
#include "platform/Media/AudioOutputSink.h"

#include <QAudioDevice>
#include <QIODevice>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

class QAudioSink;
class QObject;
class QThread;

namespace plat {

class QtAudioSinkOutput final : public AudioOutputSink {
public:
    explicit QtAudioSinkOutput(QAudioDevice device);
    ~QtAudioSinkOutput() override;

    bool start(int sampleRate, int channels) override;
    void stop() override;
    std::size_t write(const float* samples, std::size_t frames) override;
    std::size_t framesFree() const override;
    std::int64_t framesPlayed() const override;
    void setPaused(bool paused) override;
    float volume() const override { return m_stream->volume.load(); }
    void setVolume(float linear) override;
    bool isNull() const override { return false; }

private:
    // What the sink's thread works on; a call in flight holds it, so a call its caller gave up on
    // may finish after the output is gone.
    struct Stream {
        QAudioDevice device;
        // Touched only on the sink's thread:
        std::unique_ptr<QAudioSink> sink;
        QPointer<QIODevice> io; // owned by sink, which drops it when the sound server goes
        int rate = 0;
        // Read from any thread, written on the sink's thread.
        std::atomic<int> channels{0};
        std::atomic<float> volume{1.0f};
        std::atomic<std::int64_t> played{0}; // the last played count read
        // Calls whose callers gave up and the thread has not finished or dropped.
        std::atomic<int> unanswered{0};
    };

    // Runs `work` on the sink's thread and returns its result, or `fallback()` when the thread
    // does not answer in time.
    template <typename Work, typename Fallback>
    auto onSinkThread(Work work, Fallback fallback) const;

    std::shared_ptr<Stream> m_stream;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives on m_thread; the calls are queued to it
};

} // namespace plat
