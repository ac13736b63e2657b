#pragma once

#include "engine/Subtitles/NativeSubtitleReaders.h"
#include "engine/Subtitles/NativeSubtitleSelectionHost.h"
#include "engine/Video/Producer/NativeSubtitleRenditionInfo.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {
struct MediaStreamInfo;
}

namespace brisen {

// The waits of a selection and of the re-anchor check; the defaults are the production values.
struct NativeSubtitleSelectionTimings {
    // Before selecting, wait until the rendition's store covers this far past the playhead ...
    double prefillLeadSeconds = 240.0;
    // ... for at most this long, looking this often, and stop after this many looks in a row
    // without growth (once it had some cues).
    std::chrono::milliseconds prefillDeadline{15000};
    std::chrono::milliseconds prefillPoll{150};
    int prefillStallLimit = 5;
    // Time for the pipeline to report its selection before it is checked.
    std::chrono::milliseconds settle{100};
    // Selections that did not take are tried again this often, this many times.
    std::chrono::milliseconds retryInterval{700};
    int retries = 4;
    // How long the item may take to list its streams before the selection gives up.
    std::chrono::milliseconds streamListDeadline{10000};
    std::chrono::milliseconds streamListPoll{100};
    // A jump of the playhead is checked this long after the last one ...
    std::chrono::milliseconds reanchorDelay{2500};
    // ... and restarts the readers when the playhead lies this far before the readers' start or
    // past the store's coverage.
    double reanchorBeforeStartSeconds = 5.0;
    double reanchorPastCoverageSeconds = 90.0;
};

// Native subtitle selection: picks a subtitle rendition among the system player's subtitle
// streams (matched by language and same-language rank, so the second English rendition selects
// the second English stream), waits for the readers to fill its store ahead of the playhead,
// selects it and checks the selection took, retrying a few times; turns subtitles off; follows
// picture in picture; and restarts the readers at the playhead after a jump outside what they
// cover. GStreamer delivers the selected stream's cues to the player's text output, where the
// native host publishes them for the overlay.
//
// Each selection runs as a main-thread task; a newer selection makes every older task stop
// before it selects anything, so a slow selection never turns back on what was changed since.
// Main thread only; tasks hold the selection weakly and end once it is gone.
class NativeSubtitleSelection : public std::enable_shared_from_this<NativeSubtitleSelection> {
public:
    using Timings = NativeSubtitleSelectionTimings;

    static std::shared_ptr<NativeSubtitleSelection> make(NativeSubtitleSelectionHost& host,
                                                         std::shared_ptr<NativeSubtitleReaders> readers,
                                                         Timings timings = {},
                                                         plat::Scheduler& scheduler = plat::Scheduler::system());
    ~NativeSubtitleSelection();
    NativeSubtitleSelection(const NativeSubtitleSelection&) = delete;
    NativeSubtitleSelection& operator=(const NativeSubtitleSelection&) = delete;

    // One rendition description per row, in row order: the locale's name of the row's language,
    // else "Subtitle " + the 1-based row; a name used before gets " 2", " 3" ... appended.
    static std::vector<NativeSubtitleRenditionInfo> renditionInfos(const std::vector<NativeSubtitleRow>& rows);
    // The first row fed by the track `id` (a source stream index or a sidecar track id).
    static std::optional<int> ordinalForActiveTrack(int64_t id, const std::vector<NativeSubtitleRow>& rows);
    // The position of the `rank`-th (0-based) option whose tag's primary subtag matches
    // `language`; none for no language, a negative rank or too few matches.
    static std::optional<size_t> optionIndex(const std::optional<std::string>& language, int64_t rank,
                                             const std::vector<std::optional<std::string>>& optionLanguageTags);
    // The name an option is shown and logged by: its title, else its language's name.
    static std::string optionDisplayName(const plat::MediaStreamInfo& option);

    // Selects the rendition at `ordinal` on the current player's item (none: subtitles off).
    // Returns at once; the player work runs in a task.
    void setSelected(std::optional<int> ordinal);
    // Picture in picture shows the active subtitle's rendition when it has one, else none.
    void setForPiP(bool enabled);
    // Arms the check after a playhead jump; a newer jump replaces a pending check.
    void scheduleReanchor();
    // What a new load or a stop forgets: the selection and a pending check.
    void reset();

    // The last ordinal given to setSelected(); none: off.
    std::optional<int> reapplyOrdinal() const { return reapplyOrdinal_; }
    // The last selection task started (finished when none ran).
    plat::TaskHandle lastSelectionTask() const { return lastSelection_; }
    plat::TaskHandle reanchorTask() const { return reanchor_; }

private:
    NativeSubtitleSelection(NativeSubtitleSelectionHost& host, std::shared_ptr<NativeSubtitleReaders> readers,
                            Timings timings, plat::Scheduler& scheduler);
    bool reanchorApplies() const;
    void reanchorCheck();

    NativeSubtitleSelectionHost& host_;
    std::shared_ptr<NativeSubtitleReaders> readers_;
    const Timings timings_;
    plat::Scheduler& scheduler_;
    std::optional<int> reapplyOrdinal_;
    uint64_t generation_ = 0;
    plat::TaskHandle lastSelection_;
    plat::TaskHandle reanchor_;

    friend class NativeSubtitleSelectionTask;
};

} // namespace brisen
