// Audio track, disc title and chapter switching: each checks its id and schedules a reload,
// a load or a seek that runs on a later turn of the main thread.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Support/NumberText.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Spawn.h"

namespace brisen {

namespace {

// Joins the items' ids for log lines: ids 1 and 4 give "[1, 4]", and no items give "[]".
template <typename T>
std::string idList(const std::vector<T>& items)
{
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + std::to_string(items[i].id);
    return text + "]";
}

} // namespace

// Checks run in order: a forward-only custom source, no loaded URL, an unknown id, then an id that
// is already active. Each of these returns without a reload.
void BrisenEngine::selectAudioTrack(int index)
{
    if (m_isCustomSource && !m_customSourceIsSeekable) {
        log("selectAudioTrack(" + std::to_string(index) +
            ") ignored: forward-only custom source cannot rebuild its pipeline (live ingest / demuxed-audio "
            "sessions switch tracks only via a fresh load)");
        return;
    }
    if (!m_loadedURL) return;
    const auto tracks = m_audioTracks.value();
    if (std::none_of(tracks.begin(), tracks.end(), [&](const TrackInfo& t) { return t.id == index; })) {
        log("selectAudioTrack: index=" + std::to_string(index) + " not in audioTracks (" + idList(tracks) +
            "), ignored");
        return;
    }
    // Selecting the stream already in use schedules nothing.
    if (m_activeAudioTrackIndex.value() == index) return;
    log("selectAudioTrack: scheduling switch to stream " + std::to_string(index));
    // The URL and the load generation are captured now, so the reload can tell whether a newer
    // load has replaced this one. The QPointer skips the reload if the engine is gone.
    plat::spawn([self = QPointer<BrisenEngine>(this), url = *m_loadedURL, generation = m_loadGeneration,
                 index]() -> QCoro::Task<> {
        if (self) co_await self->reloadWithAudioOverride(url, index, generation, std::nullopt, std::nullopt);
    });
}

void BrisenEngine::selectTitle(int id)
{
    if (m_isCustomSource && !m_customSourceIsSeekable) {
        log("selectTitle(" + std::to_string(id) + ") ignored: forward-only custom source cannot rebuild its pipeline");
        return;
    }
    if (!m_loadedURL) return;
    const auto titles = m_discTitles.value();
    if (std::none_of(titles.begin(), titles.end(), [&](const TitleInfo& t) { return t.id == id; })) {
        log("selectTitle: id=" + std::to_string(id) + " not in discTitles (" + idList(titles) + "), ignored");
        return;
    }
    // Equal to the active disc title id, it returns at once. An empty id never compares equal.
    if (m_activeDiscTitleID == id) return;
    log("selectTitle: scheduling switch to title " + std::to_string(id));
    plat::spawn([self = QPointer<BrisenEngine>(this), url = *m_loadedURL, generation = m_loadGeneration,
                 options = m_loadedOptions, custom = m_isCustomSource, id]() -> QCoro::Task<> {
        if (!self) co_return;
        // Custom sources switch titles through reloadWithAudioOverride, starting at 0.0. Other
        // sources get a full load of the title.
        if (custom) {
            co_await self->reloadWithAudioOverride(url, std::nullopt, generation, id, 0.0);
            co_return;
        }
        // A stop or a newer load raises m_loadGeneration, so a changed generation means this
        // switch no longer applies.
        if (self->m_loadGeneration != generation) {
            self->log("selectTitle reload superseded before start; ignored");
            co_return;
        }
        try {
            // A cancellation ends the switch silently. Any other error is only logged, and only
            // while the engine still exists.
            co_await self->load(url, 0.0, options, std::nullopt, id);
        } catch (const plat::CancellationError&) {
        } catch (const std::exception& e) {
            if (self) self->log(std::string("selectTitle reload failed: ") + e.what());
        }
    });
}

void BrisenEngine::selectChapter(int id)
{
    const auto chapters = m_discChapters.value();
    const auto chapter =
        std::find_if(chapters.begin(), chapters.end(), [&](const ChapterInfo& c) { return c.id == id; });
    if (chapter == chapters.end()) {
        log("selectChapter: id=" + std::to_string(id) + " not in discChapters (" + idList(chapters) + "), ignored");
        return;
    }
    // A chapter chosen before the session can seek waits for it, as a seek does.
    if (const auto reason = seekWaitReason(); !reason.empty()) {
        holdSeek(0, chapter->id, reason);
        return;
    }
    seekToChapter(*chapter);
}

void BrisenEngine::seekToChapter(const ChapterInfo& chapter)
{
    // Chapters count from the title's start, where the session's timeline starts too.
    const double target = chapter.startSeconds;
    // The chapter start is used as the seek target with no offset; a startSeconds of 312.5 seeks
    // to 312.5.
    log("selectChapter: seeking to chapter " + std::to_string(chapter.id) + " @ title-relative " +
        numberText("%.2f", chapter.startSeconds) + "s (backend " + toRaw(m_playbackBackend.value()) + ")");
    // The seek runs on a later turn and is skipped if the engine is gone by then.
    plat::spawn([self = QPointer<BrisenEngine>(this), target]() -> QCoro::Task<> {
        if (self) co_await self->seek(target);
    });
}

} // namespace brisen
