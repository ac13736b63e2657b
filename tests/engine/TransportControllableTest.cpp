#include "engine/TransportControllable.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using brisen::TransportControllable;

namespace {

// A host that does nothing: activeHost() picks among hosts without calling them.
class Host final : public TransportControllable {
public:
    void play() override { }
    void pause() override { }
    void setRate(float) override { }
    float volume() const override { return 1.0f; }
    void setVolume(float) override { }
};

} // namespace

TEST(TransportControllable, ActiveHostOrder)
{
    Host systemAudio, audio, software, native;
    struct Case {
        const char* name;
        bool hasSystemAudio, systemAudioActive, hasAudio, hasSoftware, hasNative;
        const Host* expected;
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
        auto* active = TransportControllable::activeHost(
            c.hasSystemAudio ? &systemAudio : nullptr, c.systemAudioActive, c.hasAudio ? &audio : nullptr,
            c.hasSoftware ? &software : nullptr, c.hasNative ? &native : nullptr);
        EXPECT_EQ(active, c.expected);
    }
}

TEST(TransportControllable, RateClamp)
{
    struct Case {
        float requested;
        bool audioHostPlays;
        std::optional<float> expected;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1.0f, false, 1.0f},
        {2.5f, false, 2.0f},
        {2.5f, true, 2.5f},
        {4.0f, true, 3.0f},
        {0.5f, true, 0.5f},
        {0.0f, false, 0.0f},
        // Refused: no host can play them, and NaN would pass every comparison-based clamp.
        {nan, false, std::nullopt},
        {nan, true, std::nullopt},
        {inf, false, std::nullopt},
        {-inf, true, std::nullopt},
        {-1.0f, false, std::nullopt},
        {-0.5f, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + (c.audioHostPlays ? " audio" : " video"));
        EXPECT_EQ(TransportControllable::clampRate(c.requested, c.audioHostPlays), c.expected);
    }
}
