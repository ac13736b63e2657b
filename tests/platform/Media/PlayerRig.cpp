/*
 * Wires a SystemPlayer with null audio output to a surface whose frames reach the recorder. The
 * rig counts each notification of the current item.
 */
#include "tests/platform/Media/PlayerRig.h"

#include "tests/support/EventLoop.h"

namespace vezl::test {

PlayerRig::PlayerRig(int unplayableDataMs)
    : player(std::make_unique<plat::SystemPlayer>(
          plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null, unplayableDataMs}))
{
    surface.attach(recorder.videoSink());
    player->setVideoSurface(&surface);
}

// Resets the player first, before the item member would otherwise be destroyed ahead of it.
PlayerRig::~PlayerRig() { player.reset(); }

std::shared_ptr<plat::PlayerItem> PlayerRig::load(const std::string& url, plat::HttpHeaderFields headers)
{
    item = std::make_shared<plat::PlayerItem>(url, std::move(headers));
    readyCount = failedCount = endCount = endFailureCount = stallCount = 0;
    cues.clear();
    auto* raw = item.get();
    // Uses the item as the connection context, so these handlers go away with the item.
    QObject::connect(raw, &plat::PlayerItem::statusChanged, raw, [this, raw] {
        if (raw->status() == plat::PlayerItemStatus::readyToPlay) ++readyCount;
        if (raw->status() == plat::PlayerItemStatus::failed) ++failedCount;
    });
    QObject::connect(raw, &plat::PlayerItem::didPlayToEndTime, raw, [this] { ++endCount; });
    QObject::connect(raw, &plat::PlayerItem::failedToPlayToEndTime, raw, [this] { ++endFailureCount; });
    QObject::connect(raw, &plat::PlayerItem::playbackStalled, raw, [this] { ++stallCount; });
    QObject::connect(raw, &plat::PlayerItem::subtitleOutput, raw, [this](const QString& text) { cues.push_back(text); });
    player->replaceCurrentItem(item);
    return item;
}

bool PlayerRig::playToEnd(int limitMs)
{
    player->play();
    // Stops waiting on end, failure or timeout, but returns true only for an end.
    waitUntil([&] { return endCount > 0 || failedCount > 0; }, std::chrono::milliseconds(limitMs));
    return endCount > 0;
}

} // namespace vezl::test
