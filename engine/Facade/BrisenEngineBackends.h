#pragma once
// The backends a session plays on, behind one small interface, and the request each start
// takes.
//
// The facade holds the current backend: transport, seek, layer and teardown go through it
// instead of picking a host, and the steps after any start (publish the backend and its
// decoders, present the layer, play, set the state) are written once (finishBackendStart).
// Hosts the facade keeps across sessions stay its own: the native host (the system player the
// native and remote-HLS backends play on, reused by the next native load) and the system
// player's audio host. A backend refers to those and owns what lives for its session only.
// Main thread only, as the facade.
#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineDispatchInput.h"
#include "engine/Demuxer/DemuxerOpenProfile.h"
#include "engine/Video/Session/HLSRemuxSession.h"

namespace brisen {

class BrisenEngine::Backend {
public:
    using Kind = BackendKind;

    explicit Backend(Kind kind)
        : m_kind(kind)
    {
    }
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    Kind kind() const { return m_kind; }
    // What the facade publishes as its backend.
    PlaybackBackend published() const;
    // Plays on the system player's timeline: the facade's native seek road and watchers apply.
    bool onSystemPlayer() const { return m_kind == Kind::native || m_kind == Kind::remoteHLS; }
    // Plays audio alone: rates go up to the audio ceiling.
    bool audioOnly() const { return m_kind == Kind::audio || m_kind == Kind::systemAudio; }

    // The host that takes play, pause, rate and volume; none before the native host is adopted.
    virtual TransportControllable* transport() const = 0;
    // The picture the view shows; none for audio.
    virtual plat::VideoSurface* layer() const { return nullptr; }
    // Moves the host to `seconds` on its own timeline. The host is held across the wait: a
    // teardown meanwhile releases the backend only.
    virtual QCoro::Task<void> seek(double seconds) = 0;
    // Ends what the session started. The facade's subscriptions to a host go first, so the
    // stopping host's last values do not reach the facade.
    virtual void stop() = 0;
    // Publishes the decoders it plays with, once started.
    virtual void publishDecoders(BrisenEngine& engine, const DispatchInput& in) = 0;

    // The facade's subscriptions to a host this backend owns.
    plat::SubscriptionBag subscriptions;

private:
    Kind m_kind;
};

// The native host's system player: a remux session's loopback playlist, or a remote HLS URL
// handed over as it is (no session then).
class BrisenEngine::SystemPlayerBackend final : public Backend {
public:
    SystemPlayerBackend(Kind kind, std::shared_ptr<HLSRemuxSession> session)
        : Backend(kind)
        , session(std::move(session))
    {
    }
    TransportControllable* transport() const override;
    plat::VideoSurface* layer() const override;
    QCoro::Task<void> seek(double seconds) override;
    void stop() override;
    void publishDecoders(BrisenEngine& engine, const DispatchInput& in) override;

    const std::shared_ptr<HLSRemuxSession> session;
    SystemPlayerHost* host = nullptr; // the facade's native host, once adopted
};

// The engine's own video decoding.
class BrisenEngine::SoftwareBackend final : public Backend {
public:
    explicit SoftwareBackend(std::shared_ptr<SoftwarePlaybackHost> host)
        : Backend(Kind::software)
        , host(std::move(host))
    {
    }
    TransportControllable* transport() const override;
    plat::VideoSurface* layer() const override;
    QCoro::Task<void> seek(double seconds) override;
    void stop() override;
    void publishDecoders(BrisenEngine& engine, const DispatchInput& in) override;

    const std::shared_ptr<SoftwarePlaybackHost> host;
};

// Audio alone, decoded by the engine (FFmpeg).
class BrisenEngine::AudioBackend final : public Backend {
public:
    explicit AudioBackend(std::shared_ptr<AudioPlaybackHost> host)
        : Backend(Kind::audio)
        , host(std::move(host))
    {
    }
    TransportControllable* transport() const override;
    QCoro::Task<void> seek(double seconds) override;
    void stop() override;
    void publishDecoders(BrisenEngine& engine, const DispatchInput& in) override;

    const std::shared_ptr<AudioPlaybackHost> host;
};

// Audio alone, played by the system player's audio host (the facade's, kept for its life).
class BrisenEngine::SystemAudioBackend final : public Backend {
public:
    explicit SystemAudioBackend(std::shared_ptr<AudioSystemPlayerHost> host)
        : Backend(Kind::systemAudio)
        , host(std::move(host))
    {
    }
    TransportControllable* transport() const override;
    QCoro::Task<void> seek(double seconds) override;
    void stop() override;
    void publishDecoders(BrisenEngine& engine, const DispatchInput& in) override;

    const std::shared_ptr<AudioSystemPlayerHost> host;
};

// A native start: the remux session's settings, where the player starts, and whether it joins
// a live stream again (the player then starts at the edge instead of seeking).
struct BrisenEngine::NativeStart {
    HLSRemuxSession::Settings session;
    std::optional<double> startPosition;
    bool liveRejoin = false;
    std::uint64_t generation = 0;
};

// A software or audio start. Without the load's own demuxer, one is opened with `openProfile`.
struct BrisenEngine::HostStart {
    std::string url;
    HeaderMap httpHeaders;
    DemuxerOpenProfile openProfile;
    std::shared_ptr<Demuxer> demuxer;
    std::optional<double> startPosition;
    std::optional<int32_t> audioStreamIndex;
    bool isLive = false;
    std::optional<double> dvrWindowSeconds;
    std::uint64_t generation = 0;
};

} // namespace brisen
