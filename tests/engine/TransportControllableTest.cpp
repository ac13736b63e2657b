#include "engine/TransportControllable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brisen::TransportControllable;

namespace {

// Records the calls a host receives.
class RecordingHost final : public TransportControllable {
public:
    explicit RecordingHost(std::string name)
        : name(std::move(name))
    {
    }
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    void setRate(float rate) override { calls.push_back("rate " + std::to_string(rate)); }
    float volume() const override { return gain; }
    void setVolume(float v) override { gain = v; }

    std::string name;
    std::vector<std::string> calls;
    float gain = 1.0f;
};

} // namespace

TEST(TransportControllable, ActiveHostOrder)
{
    RecordingHost systemAudio("system audio"), audio("audio"), software("software"), native("native");
    struct Case {
        const char* name;
        bool hasSystemAudio, systemAudioActive, hasAudio, hasSoftware, hasNative;
        const RecordingHost* expected;
    };
    const Case cases[] = {
        {"active system audio wins", true, true, true, true, true, &systemAudio},
        {"inactive system audio is skipped", true, false, true, true, true, &audio},
        {"active flag without host", false, true, false, true, true, &software},
        {"own audio before software", false, false, true, true, false, &audio},
        {"software before native", false, false, false, true, true, &software},
        {"native last", false, false, false, false, true, &native},
        {"no host", false, false, false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* active = TransportControllable::activeHost(c.hasSystemAudio ? &systemAudio : nullptr, c.systemAudioActive,
                                                         c.hasAudio ? &audio : nullptr,
                                                         c.hasSoftware ? &software : nullptr,
                                                         c.hasNative ? &native : nullptr);
        EXPECT_EQ(active, c.expected);
    }
}

TEST(TransportControllable, RateClamp)
{
    struct Case {
        float requested;
        bool audioHostPlays;
        float expected;
    };
    const Case cases[] = {
        {1.0f, false, 1.0f}, {2.5f, false, 2.0f}, {2.5f, true, 2.5f},
        {4.0f, true, 3.0f},  {0.5f, true, 0.5f},  {0.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + (c.audioHostPlays ? " audio" : " video"));
        EXPECT_EQ(TransportControllable::clampRate(c.requested, c.audioHostPlays), c.expected);
    }
}

TEST(TransportControllable, CallsReachTheHostThroughTheProtocol)
{
    RecordingHost host("native");
    TransportControllable& transport = host;
    transport.setRate(TransportControllable::clampRate(2.5f, false));
    transport.play();
    transport.pause();
    transport.setVolume(0.25f);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"rate " + std::to_string(2.0f), "play", "pause"}));
    EXPECT_EQ(transport.volume(), 0.25f);
}
