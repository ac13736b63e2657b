/*
 * Builds and runs the subtitle tap. Attaching creates one cue store per rendition, with its
 * language and source stream index. rebuildSubtitleTapRoutesLocked turns those indices into
 * decoder routes keyed by stream index, and armSubtitleTap gives the producer the set of routed
 * streams plus a callback that holds the session weakly. Each tapped packet then reaches
 * handleSubtitleTapPacket on the pump thread, which decodes it under the tap lock, appends the
 * cues to the route's store and passes the event on. Routes are rebuilt under the restart lock,
 * and the tap lock is taken inside it.
 */
#include "engine/Video/Session/HLSRemuxSession.h"

#include "engine/Demuxer/SourceProber.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Producer/ProducerConstruction.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <set>

namespace brisen {

void HLSRemuxSession::requestNativeSubtitleTrack()
{
    std::lock_guard guard(restartLock_);
    enableNativeSubtitleTrackForSession = true;
}

void HLSRemuxSession::attachNativeSubtitleStores(int count, const std::vector<std::optional<std::string>>& languages,
                                                const std::vector<std::optional<int32_t>>& sourceStreamIndices)
{
    // A count below one, or no store factory, returns at once and leaves the existing stores and
    // routes in place.
    if (count < 1 || !subtitleServices.makeCueStore) return;
    std::vector<std::shared_ptr<SessionCueStore>> stores;
    std::vector<std::optional<std::string>> langs;
    std::vector<std::optional<int32_t>> indices;
    // Short vectors are padded with nullopt: count 3 with one language gives languages
    // [languages[0], nullopt, nullopt]. A position left without an index never gets a route.
    for (int i = 0; i < count; ++i) {
        stores.push_back(subtitleServices.makeCueStore());
        langs.push_back(size_t(i) < languages.size() ? languages[size_t(i)] : std::nullopt);
        indices.push_back(size_t(i) < sourceStreamIndices.size() ? sourceStreamIndices[size_t(i)] : std::nullopt);
    }
    // The stores are made before the lock is taken, so the factory never runs under the restart
    // lock.
    std::lock_guard guard(restartLock_);
    cueStores_ = std::move(stores);
    subtitleLanguages_ = std::move(langs);
    core_->nativeSubtitleSourceStreamIndicesForSession = std::move(indices);
    // Any routes from an earlier attach are replaced, and the current producer is re-armed with
    // the new set. Arming returns early when no producer exists yet.
    rebuildSubtitleTapRoutesLocked();
    armSubtitleTap(producer_);
}

std::vector<std::optional<std::string>> HLSRemuxSession::attachAllNativeSubtitleStores()
{
    std::vector<std::optional<std::string>> languages;
    std::vector<std::optional<int32_t>> indices;
    if (auto dem = demuxer()) {
        for (const TrackInfo& track : dem->subtitleTrackInfos()) {
            // Bitmap tracks are skipped, so the returned languages line up by position with the
            // attached stores.
            if (SourceProber::isBitmapSubtitleCodec(track.codec)) continue;
            languages.push_back(track.language);
            indices.push_back(int32_t(track.id));
        }
    }
    // When there are no text tracks the count is 0, so nothing is attached and an empty list is
    // returned.
    attachNativeSubtitleStores(int(languages.size()), languages, indices);
    return languages;
}

std::vector<std::shared_ptr<SessionCueStore>> HLSRemuxSession::nativeSubtitleCueStores() const
{
    std::lock_guard guard(restartLock_);
    return cueStores_;
}

bool HLSRemuxSession::isSubtitleStreamTapped(int32_t streamIndex) const
{
    std::lock_guard guard(subtitleTapLock_);
    return subtitleTapRoutes_.count(streamIndex) != 0;
}

std::vector<int32_t> HLSRemuxSession::tappedSubtitleStreams() const
{
    std::lock_guard guard(subtitleTapLock_);
    std::vector<int32_t> streams;
    for (const auto& [index, route] : subtitleTapRoutes_) streams.push_back(index);
    return streams;
}

// Called with the restart lock held (it guards the demuxer, the saved video configuration and
// the rendition lists read here).
void HLSRemuxSession::rebuildSubtitleTapRoutesLocked()
{
    std::lock_guard guard(subtitleTapLock_);
    subtitleTapRoutes_.clear();
    const auto& dem = core_->demuxer;
    if (!dem || !subtitleServices.makeDecoder) return;
    // Each dimension falls back on its own: a saved width of 0 with a height of 720 gives the
    // decoder 1920x720.
    int width = 1920, height = 1080;
    if (core_->savedVideoConfig && core_->savedVideoConfig->codecpar) {
        const AVCodecParameters* par = core_->savedVideoConfig->codecpar->ptr();
        width = par->width > 0 ? par->width : 1920;
        height = par->height > 0 ? par->height : 1080;
    }
    const auto& indices = core_->nativeSubtitleSourceStreamIndicesForSession;
    for (size_t i = 0; i < indices.size(); ++i) {
        // A position is skipped when it has no index, no store at the same position, or no stream
        // in the demuxer.
        if (!indices[i] || i >= cueStores_.size()) continue;
        const AVStream* stream = dem->stream(*indices[i]);
        if (!stream) continue;
        std::shared_ptr<SubtitleTapDecoder> decoder =
            subtitleServices.makeDecoder(stream, width, height, preserveASSMarkupForSubtitleTap);
        // The closed-caption stream's rendition is filled by the caption tap alone, whose every
        // snapshot replaces it whole: cues decoded here too would outlive the snapshot that
        // replaced them (a roll-up line shown twice, with two ends).
        auto store = *indices[i] == core_->closedCaptionStreamIndexForSession ? nullptr : cueStores_[i];
        // No route is made when the factory returns no decoder. If the same index appears twice,
        // the later position overwrites the earlier route.
        if (decoder) subtitleTapRoutes_[*indices[i]] = TapRoute{std::move(decoder), std::move(store)};
    }
    if (subtitleTapRoutes_.empty()) return;
    std::string list;
    // The map iterates in ascending order, so streams 5 and 3 are logged as "3, 5".
    for (const auto& [index, route] : subtitleTapRoutes_) list += (list.empty() ? "" : ", ") + std::to_string(index);
    EngineLog::emit("[HLSRemuxSession] subtitle pump tap armed for streams [" + list + "]",
                    EngineLog::Category::session);
}

void HLSRemuxSession::armSubtitleTap(const std::shared_ptr<HLSSegmentProducer>& producer)
{
    if (!producer) return;
    // The stream set is copied under the tap lock, and the producer is called after that lock is
    // released.
    std::set<int32_t> streams;
    {
        std::lock_guard guard(subtitleTapLock_);
        for (const auto& [index, route] : subtitleTapRoutes_) streams.insert(index);
    }
    if (streams.empty()) {
        // An empty set with a null callback clears any tap the producer had before.
        producer->setSubtitleTap({}, nullptr);
        return;
    }
    std::weak_ptr<HLSRemuxSession> weak = weak_from_this();
    producer->setSubtitleTap(std::move(streams), [weak](int32_t index, const AVPacket* packet, AVRational tb) {
        if (auto self = weak.lock()) self->handleSubtitleTapPacket(index, packet, tb);
    });
}

// Every producer the session builds: routes made when renditions exist but none are routed
// yet, then the producer armed with them. Restart lock held.
void HLSRemuxSession::prepareProducerLocked(const std::shared_ptr<HLSSegmentProducer>& producer)
{
    bool empty;
    {
        std::lock_guard guard(subtitleTapLock_);
        empty = subtitleTapRoutes_.empty();
    }
    // Routes are rebuilt only when none exist yet but stores and indices do. Otherwise the
    // producer is armed with the routes already in place.
    if (empty && !cueStores_.empty() && !core_->nativeSubtitleSourceStreamIndicesForSession.empty())
        rebuildSubtitleTapRoutesLocked();
    armSubtitleTap(producer);
}

void HLSRemuxSession::handleSubtitleTapPacket(int32_t streamIndex, const AVPacket* packet, AVRational timeBase)
{
    // Decoding and the event callback both run under the tap lock. This serialises packets from
    // all streams with any rebuild or clear of the routes.
    std::lock_guard guard(subtitleTapLock_);
    const auto route = subtitleTapRoutes_.find(streamIndex);
    if (route == subtitleTapRoutes_.end()) return;
    const auto event = route->second.decoder->decode(packet, timeBase);
    // Events with no cues are neither stored nor reported.
    if (!event || event->cues.empty()) return;
    // The closed-caption route has no store, so only the callback sees its cues.
    if (route->second.store) route->second.store->appendCues(event->cues);
    if (onSubtitleTapEvent) onSubtitleTapEvent(streamIndex, *event);
}

void HLSRemuxSession::applyShiftToCueStores(double shiftSeconds)
{
    std::vector<std::shared_ptr<SessionCueStore>> stores;
    {
        std::lock_guard guard(restartLock_);
        // The stores are copied under the restart lock, and the shift is applied after it is
        // released.
        stores = cueStores_;
    }
    for (const auto& store : stores) store->setShiftSeconds(shiftSeconds);
}

} // namespace brisen
