/*
 * Builds one audio tap and tears it down exactly once. makeStream() creates the channel and lets
 * the feeder register its stop closure. It then arms the channel's termination handler, which
 * posts teardown() through postToMain_ and holds the controller only weakly. teardown() stops the
 * feeder before finishing the channel.
 */
#include "engine/Audio/Tap/AudioTapController.h"

#include "platform/Dispatch/DispatchQueue.h"

namespace brisen {

std::shared_ptr<AudioTapController> AudioTapController::create(PostToMain postToMain)
{
    if (!postToMain)
        postToMain = [](std::function<void()> work) { plat::DispatchQueue::main().async(std::move(work)); };
    // The constructor is private, so create() uses new rather than std::make_shared.
    return std::shared_ptr<AudioTapController>(new AudioTapController(std::move(postToMain)));
}

AudioTapController::AudioTapController(PostToMain postToMain)
    : postToMain_(std::move(postToMain))
{
}

AudioTapStream AudioTapController::makeStream(const std::function<void(const RegisterStop&)>& startReader)
{
    channel_ = std::make_shared<AudioTapChannel>(streamCapacity);
    AudioTapStream stream(channel_);
    // The lambda captures `this`, so a registration must happen while the controller is alive.
    startReader([this](StopReader stop) { stopReader_ = std::move(stop); });
    channel_->setOnTermination([weak = weak_from_this(), post = postToMain_] {
        post([weak] {
            if (auto self = weak.lock()) self->teardown();
        });
    });
    if (!stopReader_) teardown();
    return stream;
}

AudioTapController::Yield AudioTapController::makeYield() const
{
    if (!channel_) return nullptr;
    // The closure owns its own channel pointer and stays callable after teardown() clears
    // channel_.
    return [channel = channel_](AudioTapBuffer buffer) { channel->yield(std::move(buffer)); };
}

void AudioTapController::teardown()
{
    if (torndown_) return;
    torndown_ = true;
    // Each member is emptied before it is called, so a teardown() re-entered from stop() or
    // finish() finds nothing left to run.
    if (stopReader_) {
        auto stop = std::move(stopReader_);
        stopReader_ = nullptr;
        stop();
    }
    if (channel_) {
        auto channel = std::move(channel_);
        channel_ = nullptr;
        channel->finish();
    }
}

} // namespace brisen
