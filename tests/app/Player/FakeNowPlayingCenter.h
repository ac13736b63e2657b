#pragma once
// A now-playing centre that records what it was told, for tests of its writers.
#include "app/Player/NowPlayingCenter.h"

#include <optional>
#include <vector>

namespace vezl::test {

class FakeNowPlayingCenter : public NowPlayingCenter {
public:
    std::vector<std::optional<Info>> infos;
    std::vector<State> states;
    std::optional<Commands> commands;
    int commandSets = 0;
    std::vector<double> jumps;

    void setInfo(const std::optional<Info>& info) override { infos.push_back(info); }
    void setState(State state) override { states.push_back(state); }
    void setCommands(std::optional<Commands> c) override
    {
        commands = std::move(c);
        ++commandSets;
    }
    void positionJumped(double positionSec) override { jumps.push_back(positionSec); }

    const std::optional<Info>& last() const { return infos.back(); }
};

} // namespace vezl::test
