#pragma once
// A SystemPlayer over GStreamer with a recording video sink and counters of every item
// notification, for the media tests.
#include "platform/Media/PlayerItem.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/Media/VideoSurface.h"

#include <memory>
#include <string>
#include <vector>

namespace vezl::test {

struct PlayerRig {
    explicit PlayerRig(int unplayableDataMs = 20000);
    ~PlayerRig();

    // Makes an item for `url` current and counts its notifications.
    std::shared_ptr<plat::PlayerItem> load(const std::string& url, plat::HttpHeaderFields headers = {});
    // Plays until the item ends, fails, or `limitMs` passes; true when it ended.
    bool playToEnd(int limitMs = 30000);

    plat::VideoSurface surface;
    plat::RecordingVideoSink recorder;
    std::unique_ptr<plat::SystemPlayer> player;
    std::shared_ptr<plat::PlayerItem> item;

    int readyCount = 0;
    int failedCount = 0;
    int endCount = 0;
    int endFailureCount = 0;
    int stallCount = 0;
    std::vector<QString> cues;
};

} // namespace vezl::test
