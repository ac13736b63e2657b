#pragma once
// AudioTapController: owns one installed audio tap: the stream's feeding side, the closure that
// stops whatever feeds it, and the rule that the tap is torn down exactly once (the feeder
// stopped first, the stream finished second).
//
// Always held by std::shared_ptr (create()). makeStream() and teardown() run on the main thread;
// the yield closure from makeYield() may be called from any thread. When the consumer stops
// listening, the teardown is posted to the main thread (through `postToMain`), holding the
// controller weakly.
#include "engine/Audio/Tap/AudioTapStream.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace brisen {

class AudioTapController : public std::enable_shared_from_this<AudioTapController> {
public:
    using Yield = std::function<void(AudioTapBuffer)>;
    using StopReader = std::function<void()>;
    // Hands the feeder's stop closure to the controller.
    using RegisterStop = std::function<void(StopReader)>;
    using PostToMain = std::function<void(std::function<void()>)>;

    static constexpr std::size_t streamCapacity = 64;

    // `postToMain` defaults to the main dispatch queue.
    static std::shared_ptr<AudioTapController> create(PostToMain postToMain = {});

    // Creates the stream, runs `startReader` with the registration function, arms the
    // termination handler and, when no feeder registered a stop closure, tears down at once (the
    // stream is then already finished).
    AudioTapStream makeStream(const std::function<void(const RegisterStop&)>& startReader);
    // Null when there is no stream (before makeStream, after teardown).
    Yield makeYield() const;
    void teardown();

    bool isTornDown() const { return torndown_; }
    bool hasStream() const { return channel_ != nullptr; }
    bool hasStopReader() const { return static_cast<bool>(stopReader_); }

private:
    explicit AudioTapController(PostToMain postToMain);

    PostToMain postToMain_;
    std::shared_ptr<AudioTapChannel> channel_;
    StopReader stopReader_;
    bool torndown_ = false;
};

} // namespace brisen
