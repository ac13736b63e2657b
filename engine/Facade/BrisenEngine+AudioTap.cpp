// The audio tap: installs a feed for the backend that plays (the loopback reader over the native
// session's stored segments, or the software host's played buffers) and removes it.
#include "engine/Facade/BrisenEngine+Periphery.h"

#include "engine/Audio/Tap/AudioTapPCMConverter.h"
#include "engine/Audio/Tap/AudioTapSegmentDecoder.h"
#include "engine/Audio/Tap/LoopbackAudioReader.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/Video/Session/SessionTapSource.h"

#include <chrono>
#include <condition_variable>

namespace brisen {

namespace {

// How long the loopback feed waits for a session's first init segment.
constexpr double initSegmentWaitSeconds = 2.0;

// Wires the loopback reader: the playhead comes from the rendered-position mirror, init data from
// the source with a bounded wait, output goes through the controller's yield, and one decoder is
// shared across segments.
LoopbackAudioReader::Dependencies nativeTapDependencies(std::shared_ptr<TapSegmentSource> source,
                                                        std::shared_ptr<AtomicDouble> renderedPosition,
                                                        AudioTapController::Yield yield)
{
    auto d = LoopbackAudioReader::Dependencies::readingFrom(source);
    // Loaded on each call, so the reader sees the latest rendered position.
    d.playhead = [renderedPosition] { return std::optional<double>(renderedPosition->load()); };
    d.initData = [source](int64_t index) -> std::optional<std::string> {
        if (auto data = source->initData(index)) return data;
        // No init segment yet: wait a little for the first one, unless the cache closed.
        return source->waitForInitSegment(initSegmentWaitSeconds);
    };
    d.decodeSegment = [decoder = std::make_shared<AudioTapSegmentDecoder>()](const std::string& init,
                                                                             const std::string& segment) {
        return decoder->decode(init, segment);
    };
    d.emit = std::move(yield);
    return d;
}

} // namespace

BrisenEngine::Periphery& BrisenEngine::periphery()
{
    // Created once. watchCurrentPlayer runs only at that creation.
    if (!m_periphery) {
        m_periphery = std::make_shared<Periphery>();
        watchCurrentPlayer();
    }
    return *m_periphery;
}

AudioTapStream BrisenEngine::installAudioTap()
{
    auto& p = periphery();
    // Tearing down the previous controller keeps at most one tap feeding.
    if (p.audioTapController) p.audioTapController->teardown();
    p.audioTapController = AudioTapController::create();
    auto controller = p.audioTapController;
    // optional::value throws bad_optional_access when no backend has been chosen.
    const PlaybackBackend backend = m_playbackBackend.value();
    AudioTapStream stream = controller->makeStream([&](const AudioTapController::RegisterStop& registerStop) {
        // The native path starts a loopback reader and registers its stop. If no reader can be
        // made, no stop is registered.
        if (backend == PlaybackBackend::native) {
            if (auto reader = makeNativeTapReader(*controller)) {
                reader->start();
                registerStop([reader] { reader->stop(); });
            }
        } else if (backend == PlaybackBackend::software && softwareHost()) {
            installSoftwareTapSink(*controller);
            // The stop clears the sink only while the engine and its software host still exist.
            registerStop([self = QPointer<BrisenEngine>(this)] {
                if (self && self->softwareHost()) self->softwareHost()->setAudioTapSink(nullptr);
            });
        }
    });
    // live reports whether a stop was registered, that is, whether a feed was actually started.
    EngineLog::emit("[BrisenEngine] audio tap installed (backend=" + toRaw(backend) +
                    " live=" + (controller->hasStopReader() ? "true" : "false") + ")");
    return stream;
}

void BrisenEngine::removeAudioTap()
{
    // Does nothing when no tap is installed.
    if (!m_periphery || !m_periphery->audioTapController) return;
    m_periphery->audioTapController->teardown();
    m_periphery->audioTapController.reset();
}

std::shared_ptr<LoopbackAudioReader> BrisenEngine::makeNativeTapReader(const AudioTapController& controller)
{
    // Returns null with no native session, a torn-down controller, no stream or no tap source. A
    // session without an audio pipeline description is also logged.
    if (!nativeSession() || controller.isTornDown() || !controller.hasStream()) return nullptr;
    auto source = SessionTapSource::create(nativeSession());
    if (!source) return nullptr;
    if (!nativeSession()->audioPipelineDescription()) {
        EngineLog::emit("[AudioTap] source has no audio track");
        return nullptr;
    }
    return LoopbackAudioReader::create(
        nativeTapDependencies(std::move(source), m_renderedPositionMirror, controller.makeYield()));
}

void BrisenEngine::installSoftwareTapSink(const AudioTapController& controller)
{
    auto yield = controller.makeYield();
    // Nothing is installed without a usable yield or a software host.
    if (controller.isTornDown() || !yield || !softwareHost()) return;
    softwareHost()->setAudioTapSink(
        [converter = std::make_shared<AudioTapPCMConverter>(), yield](const AudioSampleBuffer& buffer) {
            // One converter is shared by every call of the sink. A played buffer may become
            // several tapped chunks, each passed on in order.
            for (auto& tapped : converter->convert(buffer)) yield(std::move(tapped));
        });
}

} // namespace brisen
