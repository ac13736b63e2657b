/*
 * Implements native subtitle selection: static helpers that name renditions and match a row to a
 * player option, and a task per selection that drives the system player. setSelected bumps a
 * generation counter, starts or cancels the readers and spawns a NativeSubtitleSelectionTask. That
 * task waits for the item's stream list, picks an option by language and same-language rank, waits
 * for the readers to fill that row's cue store, then selects the option and retries if it did not
 * take. Tasks compare their generation with the owner's before every step. scheduleReanchor arms a
 * delayed reanchorCheck that cancels the readers and replays the selection when the playhead
 * leaves their coverage.
 */
#include "engine/Subtitles/NativeSubtitleSelection.h"

#include "engine/Demuxer/LanguageMatcher.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Media/SystemPlayer.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

namespace brisen {

namespace {

std::string selectionFlag(bool value) { return value ? "true" : "false"; }

// The current locale's name of a language identifier; nothing when ICU does not know it (it
// then echoes the code back).
std::optional<std::string> selectionLanguageName(const std::string& language)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    // A tag ICU cannot parse, or one without a language subtag, gives none.
    if (U_FAILURE(status) || locale.isBogus() || std::string(locale.getLanguage()).empty()) return std::nullopt;
    icu::UnicodeString languageName;
    locale.getDisplayLanguage(icu::Locale::getDefault(), languageName);
    std::string languageText;
    languageName.toUTF8String(languageText);
    // Only the bare language's name is checked against the code; the returned text is the full
    // display name, so a tag with a region such as "en-GB" yields the language name followed by
    // the region in parentheses.
    if (languageText.empty() || languageText == locale.getLanguage()) return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayName(icu::Locale::getDefault(), name);
    std::string text;
    name.toUTF8String(text);
    return text;
}

// The item's address in hex is used only as an identity in log lines; 32 bytes hold the 16 hex
// digits of a 64-bit pointer.
std::string selectionItemIdentity(const plat::PlayerItem* item)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(item));
    return text;
}

} // namespace

// One selection: runs on the main thread, kept alive by its spawned task, and stops before it
// touches the player once a newer selection was made or the selection object is gone.
class NativeSubtitleSelectionTask : public std::enable_shared_from_this<NativeSubtitleSelectionTask> {
public:
    // Captures the player, its item and a snapshot of the tracks as they were when setSelected
    // ran; `generation` identifies this selection against newer ones.
    NativeSubtitleSelectionTask(std::weak_ptr<NativeSubtitleSelection> owner, QPointer<plat::SystemPlayer> player,
                                std::shared_ptr<plat::PlayerItem> item, std::vector<NativeSubtitleTrack> tracks,
                                std::optional<int> ordinal, uint64_t generation, NativeSubtitleSelectionTimings timings,
                                plat::Scheduler& scheduler)
        : owner_(std::move(owner))
        , player_(std::move(player))
        , item_(std::move(item))
        , tracks_(std::move(tracks))
        , ordinal_(ordinal)
        , generation_(generation)
        , timings_(timings)
        , scheduler_(scheduler)
    {
    }

    QCoro::Task<> run()
    {
        if (!isCurrent()) co_return;
        player_->setAppliesMediaSelectionCriteriaAutomatically(false);
        const auto options = co_await loadOptions();
        // With no subtitle options, even an off request ends here, since there is nothing to
        // deselect.
        if (!options || options->empty() || !isCurrent()) co_return;
        if (!ordinal_) {
            // Off: clears the text selection, but only if the player still plays the item this
            // task was made for.
            if (itemIsCurrent()) player_->selectMediaOption(plat::MediaStreamInfo::Kind::text, std::nullopt);
            co_return;
        }
        const auto index = chooseOption(*options);
        if (!index) co_return;
        const plat::MediaStreamInfo option = (*options)[*index];
        // prefill() returns false only when the selection went stale; a timeout or a stalled store
        // still returns true, so the selection goes ahead with partial coverage.
        if (!co_await prefill()) co_return;
        logSelect(option, options->size());
        select(option);
        // The option is applied a second time after the settle wait, and only then is the player's
        // reported selection checked.
        co_await plat::sleep(timings_.settle, plat::CancelToken(), scheduler_);
        if (!isCurrent()) co_return;
        select(option);
        EngineLog::emit("[BrisenEngine] native subtitle select done: selected=" + selectedName() +
                        " itemIsCurrent=" + selectionFlag(itemIsCurrent()));
        if (hasSelection()) co_return;
        // Retries run only when no subtitle option reports itself selected.
        co_await retry(option);
    }

private:
    // Stale when the owner is gone, when a later setSelected or reset changed the generation, or
    // when the player was deleted (the QPointer is then null).
    bool isCurrent() const
    {
        auto owner = owner_.lock();
        return owner && owner->generation_ == generation_ && player_;
    }
    // The player may have moved on to another item since the task was made; every select goes
    // through this check.
    bool itemIsCurrent() const { return player_ && player_->currentItem() == item_; }

    // The item's subtitle streams once it has listed its streams; none when it failed or took
    // too long, or the selection became stale meanwhile.
    QCoro::Task<std::optional<std::vector<plat::MediaStreamInfo>>> loadOptions()
    {
        // Polls only while the item is still unknown and lists no streams. With the defaults,
        // 10000 ms at 100 ms per look, that is at most about 100 looks. After the deadline it
        // falls through and returns whatever options the item has, possibly none.
        const auto deadline = scheduler_.clock().now() + timings_.streamListDeadline;
        while (item_->status() == plat::PlayerItemStatus::unknown && item_->streams().empty() &&
               scheduler_.clock().now() < deadline) {
            co_await plat::sleep(timings_.streamListPoll, plat::CancelToken(), scheduler_);
            if (!isCurrent()) co_return std::nullopt;
        }
        if (item_->status() == plat::PlayerItemStatus::failed) co_return std::nullopt;
        co_return item_->subtitleOptions();
    }

    // A track with a language is matched by language and its same-language rank, and a missing
    // match is not retried by position. Only an unknown ordinal or a track without a language uses
    // the ordinal as the option's position, when it is in range. Options with an empty language
    // code become none, so they never match a language.
    std::optional<size_t> chooseOption(const std::vector<plat::MediaStreamInfo>& options) const
    {
        const int p = *ordinal_;
        std::optional<size_t> index;
        const bool known = p >= 0 && size_t(p) < tracks_.size();
        if (known && tracks_[size_t(p)].language) {
            std::vector<std::optional<std::string>> tags;
            for (const auto& o : options)
                tags.push_back(o.languageCode.empty() ? std::nullopt : std::optional(o.languageCode));
            const auto rank = NativeSubtitleTrack::sameLanguageRank(p, tracks_);
            index = NativeSubtitleSelection::optionIndex(tracks_[size_t(p)].language, rank, tags);
        } else if (p >= 0 && size_t(p) < options.size()) {
            index = size_t(p);
        }
        if (!index) {
            // "nil" marks a known track without a language, "?" an ordinal outside the track list.
            const std::string language = known ? tracks_[size_t(p)].language.value_or("nil") : "?";
            EngineLog::emit("[BrisenEngine] native subtitle select: no matching option for ordinal=" +
                            std::to_string(p) + " lang=" + language + " groupOpts=" + std::to_string(options.size()));
        }
        return index;
    }

    // Waits (bounded) until the readers have filled the rendition's store well past the
    // playhead; false when the selection became stale meanwhile.
    QCoro::Task<bool> prefill()
    {
        std::shared_ptr<NativeSubtitleCueStore> store;
        double target = 0;
        if (auto owner = owner_.lock()) {
            const auto& params = owner->readers_->params();
            // No parameters or no store for this ordinal means there is nothing to wait for, so
            // selection proceeds at once.
            if (!params || size_t(*ordinal_) >= params->stores.size()) co_return true;
            store = params->stores[size_t(*ordinal_)];
            // The target is on the playback timeline: the current time plus the lead, 240 s by
            // default.
            target = owner->host_.currentTime() + timings_.prefillLeadSeconds;
        }
        if (!store) co_return true;
        const auto deadline = scheduler_.clock().now() + timings_.prefillDeadline;
        // The loop is skipped entirely when the store already covers the target.
        if (store->coverageEndSeconds() < target && scheduler_.clock().now() < deadline) {
            // Clamped at 0 so a store without coverage counts as nothing read.
            double lastCovered = std::max(store->coverageEndSeconds(), 0.0);
            int stalls = 0;
            for (;;) {
                co_await plat::sleep(timings_.prefillPoll, plat::CancelToken(), scheduler_);
                if (!isCurrent()) co_return false;
                const double covered = store->coverageEndSeconds();
                if (covered >= target || scheduler_.clock().now() >= deadline) break;
                // Stalls count only after some coverage exists. With a limit of 5, the sixth look
                // in a row without growth ends the wait, about 900 ms at a 150 ms poll. Before the
                // first cues arrive, only the target or the deadline ends it.
                if (covered > lastCovered) {
                    lastCovered = covered;
                    stalls = 0;
                } else if (lastCovered > 0) {
                    if (stalls >= timings_.prefillStallLimit) break;
                    ++stalls;
                }
            }
        }
        // `store` is non-null here because of the early return above.
        EngineLog::emit(
            "[BrisenEngine] native subtitle pre-fill done: readMax=" + numberText("%.1f", store->coverageEndSeconds()) +
            " target=" + numberText("%.1f", target) + " cues=" + std::to_string(store->cueCount()));
        co_return true;
    }

    void logSelect(const plat::MediaStreamInfo& option, size_t optionCount) const
    {
        EngineLog::emit("[BrisenEngine] native subtitle select: item=" + selectionItemIdentity(item_.get()) +
                        " opt=" + NativeSubtitleSelection::optionDisplayName(option) +
                        " groupOpts=" + std::to_string(optionCount) +
                        " criteriaAuto=" + selectionFlag(player_->appliesMediaSelectionCriteriaAutomatically()) +
                        " itemIsCurrent=" + selectionFlag(itemIsCurrent()));
    }

    void select(const plat::MediaStreamInfo& option)
    {
        if (itemIsCurrent()) player_->selectMediaOption(plat::MediaStreamInfo::Kind::text, option.streamId);
    }

    // True if any option is selected, not necessarily the one this task chose.
    bool hasSelection() const
    {
        const auto options = item_->subtitleOptions();
        return std::any_of(options.begin(), options.end(), [](const auto& o) { return o.selected; });
    }

    std::string selectedName() const
    {
        for (const auto& o : item_->subtitleOptions())
            if (o.selected) return NativeSubtitleSelection::optionDisplayName(o);
        return "nil";
    }

    QCoro::Task<> retry(const plat::MediaStreamInfo& option)
    {
        // With the defaults, up to 4 attempts 700 ms apart, about 2.8 s. It stops early on
        // success, on a stale selection, or when the item stops being current.
        for (int attempt = 1; attempt <= timings_.retries && itemIsCurrent(); ++attempt) {
            co_await plat::sleep(timings_.retryInterval, plat::CancelToken(), scheduler_);
            if (!isCurrent() || !itemIsCurrent()) co_return;
            select(option);
            EngineLog::emit("[BrisenEngine] native subtitle select retry #" + std::to_string(attempt) +
                            ": selected=" + selectedName());
            if (hasSelection()) co_return;
        }
    }

    // Held weakly so a pending task neither keeps the selection alive nor touches the player after
    // it is gone.
    std::weak_ptr<NativeSubtitleSelection> owner_;
    QPointer<plat::SystemPlayer> player_;
    std::shared_ptr<plat::PlayerItem> item_;
    std::vector<NativeSubtitleTrack> tracks_;
    std::optional<int> ordinal_;
    uint64_t generation_;
    NativeSubtitleSelectionTimings timings_;
    plat::Scheduler& scheduler_;
};

std::shared_ptr<NativeSubtitleSelection> NativeSubtitleSelection::make(NativeSubtitleSelectionHost& host,
                                                                       std::shared_ptr<NativeSubtitleReaders> readers,
                                                                       Timings timings, plat::Scheduler& scheduler)
{
    // Built with new because the constructor is private; a shared_ptr owner is required for
    // weak_from_this in setSelected and scheduleReanchor.
    return std::shared_ptr<NativeSubtitleSelection>(
        new NativeSubtitleSelection(host, std::move(readers), timings, scheduler));
}

NativeSubtitleSelection::NativeSubtitleSelection(NativeSubtitleSelectionHost& host,
                                                 std::shared_ptr<NativeSubtitleReaders> readers, Timings timings,
                                                 plat::Scheduler& scheduler)
    : host_(host)
    , readers_(std::move(readers))
    , timings_(timings)
    , scheduler_(scheduler)
{
}

// Only the re-anchor is cancelled here; selection tasks see the expired weak owner and stop on
// their next isCurrent check.
NativeSubtitleSelection::~NativeSubtitleSelection() { reanchor_.cancel(); }

std::vector<NativeSubtitleRenditionInfo>
NativeSubtitleSelection::renditionInfos(const std::vector<NativeSubtitleRow>& rows)
{
    // Names are counted by their base text. Rows [en, en, none] under an English locale give
    // "English", "English 2" and "Subtitle 3".
    std::vector<NativeSubtitleRenditionInfo> infos;
    std::map<std::string, int> uses;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        auto name = row.language ? selectionLanguageName(*row.language) : std::nullopt;
        std::string text = name.value_or("Subtitle " + std::to_string(i + 1));
        const int used = uses[text]++;
        if (used > 0) text += " " + std::to_string(used + 1);
        infos.push_back({row.language, text, row.isForced});
    }
    return infos;
}

std::optional<int> NativeSubtitleSelection::ordinalForActiveTrack(int64_t id,
                                                                  const std::vector<NativeSubtitleRow>& rows)
{
    // An id matches a row through either field, and the first matching row wins; an empty optional
    // never equals an id.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].sourceStreamIndex == id || rows[i].externalID == id) return int(i);
    return std::nullopt;
}

std::optional<size_t>
NativeSubtitleSelection::optionIndex(const std::optional<std::string>& language, int64_t rank,
                                     const std::vector<std::optional<std::string>>& optionLanguageTags)
{
    if (!language || rank < 0) return std::nullopt;
    std::vector<size_t> matches;
    for (size_t i = 0; i < optionLanguageTags.size(); ++i) {
        if (!optionLanguageTags[i]) continue;
        const std::string& tag = *optionLanguageTags[i];
        std::optional<std::string> primary;
        // The primary subtag is the first non-empty dash-separated piece: "en-US" gives "en", and
        // "-fr" gives "fr" because the empty piece before the dash is skipped.
        for (size_t at = 0; at <= tag.size() && !primary;) {
            const size_t dash = std::min(tag.find('-', at), tag.size());
            if (dash > at) primary = tag.substr(at, dash - at);
            at = dash + 1;
        }
        if (primary && LanguageMatcher::languageMatches(primary, *language)) matches.push_back(i);
    }
    // For example, matches at option positions [0, 2] with rank 1 give position 2, while rank 2
    // gives none.
    if (matches.size() <= size_t(rank)) return std::nullopt;
    return matches[size_t(rank)];
}

std::string NativeSubtitleSelection::optionDisplayName(const plat::MediaStreamInfo& option)
{
    if (!option.title.empty()) return option.title;
    if (option.languageCode.empty()) return "Subtitle";
    return selectionLanguageName(option.languageCode).value_or(option.languageCode);
}

void NativeSubtitleSelection::setSelected(std::optional<int> ordinal)
{
    reapplyOrdinal_ = ordinal;
    // The generation is bumped first, so every older task becomes stale before anything else
    // changes.
    const uint64_t generation = ++generation_;
    // Turning subtitles off cancels only windowed readers; a read-to-end run keeps filling its
    // stores.
    if (ordinal)
        readers_->startLazyWhenIdle();
    else if (!readers_->runToEOF())
        readers_->cancel();
    const QPointer<plat::SystemPlayer> player = host_.currentPlayer();
    // Without a player or item, no task starts, but the generation bump and the reader start or
    // cancel above still take effect.
    if (!player || !player->currentItem()) return;
    auto task = std::make_shared<NativeSubtitleSelectionTask>(weak_from_this(), player, player->currentItem(),
                                                              host_.nativeSubtitleTracks(), ordinal, generation,
                                                              timings_, scheduler_);
    // The lambda's copy of the shared_ptr keeps the task alive for as long as the spawned
    // coroutine runs.
    lastSelection_ = plat::spawn([task]() { return task->run(); });
}

void NativeSubtitleSelection::setForPiP(bool enabled)
{
    const auto active = host_.activeSubtitleTrackIndex();
    // Disabled, or no active subtitle, passes none and so turns native subtitles off.
    const auto row =
        enabled && active ? ordinalForActiveTrack(*active, host_.nativeSubtitleTrackTable()) : std::nullopt;
    setSelected(row);
}

bool NativeSubtitleSelection::reanchorApplies() const
{
    // Only a windowed run with a remembered selection in a native session is re-anchored; a
    // read-to-end run already covers the whole source.
    return reapplyOrdinal_ && !readers_->runToEOF() && host_.hasNativeSession();
}

void NativeSubtitleSelection::scheduleReanchor()
{
    if (!reanchorApplies()) return;
    // Cancelling the pending check means each new jump restarts the delay, so only the last jump
    // in a burst is checked.
    reanchor_.cancel();
    reanchor_ = plat::spawn([weak = weak_from_this(), delay = timings_.reanchorDelay,
                             &scheduler = scheduler_](plat::CancelToken token) -> QCoro::Task<> {
        // The sleep returns false when the token is cancelled, so a replaced check ends without
        // looking at the playhead.
        if (!co_await plat::sleep(delay, token, scheduler)) co_return;
        if (auto self = weak.lock(); self && !token.isCancelled()) self->reanchorCheck();
    });
}

void NativeSubtitleSelection::reanchorCheck()
{
    if (!reanchorApplies()) return;
    const int ordinal = *reapplyOrdinal_;
    const double playhead = host_.sourceTime();
    const auto& params = readers_->params();
    // Without a store for the ordinal, coverage is taken to end at 0.
    const double readMax = params && ordinal >= 0 && size_t(ordinal) < params->stores.size()
        ? params->stores[size_t(ordinal)]->coverageEndSeconds()
        : 0.0;
    const auto start = readers_->coverageStart();
    // With start 100 and readMax 400 under the defaults, playheads from 95 to 490 stay inside,
    // while 94 or 491 re-anchor. Without a recorded start, any playhead counts as outside.
    const bool outside = !start || playhead < *start - timings_.reanchorBeforeStartSeconds ||
        playhead > readMax + timings_.reanchorPastCoverageSeconds;
    if (!outside) return;
    EngineLog::emit("[BrisenEngine] native subtitle readers re-anchoring: playhead " + numberText("%.2f", playhead) +
                    "s outside coverage (start=" + (start ? numberText("%.2f", *start) : std::string("none")) +
                    " readMax=" + numberText("%.2f", readMax) +
                    "); replaying selection ordinal=" + std::to_string(ordinal));
    // The readers are cancelled first because startLazyWhenIdle, reached through setSelected,
    // starts a run only when no readers exist.
    readers_->cancel();
    setSelected(ordinal);
}

void NativeSubtitleSelection::reset()
{
    reapplyOrdinal_.reset();
    // The generation bump makes any running selection task stale; the re-anchor handle is
    // cancelled and then replaced with an empty one.
    ++generation_;
    reanchor_.cancel();
    reanchor_ = {};
}

} // namespace brisen
