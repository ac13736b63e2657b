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
#include "platform/Media/AudioOutputSink.h"

#include <QAudioDevice>

#include <atomic>
#include <memory>

class QAudioSink;
class QIODevice;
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
    float volume() const override { return m_volume.load(); }
    void setVolume(float linear) override;
    bool isNull() const override { return false; }

private:
    // Runs `work` on the sink's thread and returns its result.
    template <typename Work>
    auto onSinkThread(Work work) const;

    QAudioDevice m_device;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives on m_thread; the calls are queued to it
    // Touched only on m_thread:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_io = nullptr; // owned by m_sink
    int m_rate = 0;
    int m_channels = 0;
    // Read from any thread, written on m_thread.
    std::atomic<float> m_volume{1.0f};
};

} // namespace plat
