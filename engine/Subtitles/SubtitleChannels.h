#pragma once

#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Decoder/SubtitleDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Subtitles/EmbeddedSubtitleReaderTimings.h"
#include "engine/ExternalSubtitleTrack.h"
#include "engine/Subtitles/PGSStaleArrivalGate.h"
#include "engine/Subtitles/SubtitleChannel.h"
#include "engine/Subtitles/SubtitleHost.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Published.h"
#include "platform/Dispatch/TaskHandle.h"
#include "platform/Dispatch/WorkerPool.h"

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

class EmbeddedSubtitleReaderTask;

// What the subtitle channels' readers and decodes wait for and keep; defaults are production values.
struct SubtitleChannelsSettings {
    EmbeddedSubtitleReaderTimings readerTimings{};
    // How the side demuxers and sidecar decodes fetch over HTTP (tests shrink the waits).
    Demuxer::NetworkSettings network{};
    SubtitleDecoder::Options sidecar{};
    double cueRetentionSeconds = 300.0;
    double staleEpsilonSeconds = 5.0;
    // The first events with cues after each load that are logged.
    int cueDiagnosticLimit = 20;
};

// The engine's two subtitle channels (primary: what the overlay draws; secondary: a companion
// text track) with their published cues and flags, and everything that feeds them: embedded
// streams read by a side demuxer per channel, sidecar files, the native session's subtitle tap
// and closed captions; the external track registry; the merge of decoded events into the cue
// lists. The facade holds one (made with make(), shared so its readers can hold it weakly) and
// forwards its subtitle operations here.
//
// Threads: every member runs on the main thread. Readers run on threads of their own and come
// back to the main thread for every change, re-checking that they were not cancelled and that
// the channels still exist. Destruction cancels every reader and waits for them to end.
//
// Track ids: below 100000 a source stream index, from 100000 an external track (100000 plus
// its registration ordinal within the load).
class SubtitleChannels : public std::enable_shared_from_this<SubtitleChannels> {
public:
    using SubtitleEvent = EmbeddedSubtitleDecoder::SubtitleEvent;
    using HeaderMap = std::map<std::string, std::string>;
    static constexpr int externalSubtitleTrackIDBase = 100000;

    using Settings = SubtitleChannelsSettings;

    static std::shared_ptr<SubtitleChannels> make(SubtitleHost& host, Settings settings = {});
    ~SubtitleChannels();
    SubtitleChannels(const SubtitleChannels&) = delete;
    SubtitleChannels& operator=(const SubtitleChannels&) = delete;

    // Published (every write notifies) ---------------------------------------------------------
    plat::Published<std::vector<SubtitleCue>> subtitleCues;
    plat::Published<bool> isLoadingSubtitles{false};
    plat::Published<bool> isSubtitleActive{false};
    plat::Published<std::optional<int>> activeSubtitleTrackIndex;
    plat::Published<std::optional<std::string>> sidecarASSHeader;
    plat::Published<std::vector<SubtitleCue>> secondarySubtitleCues;
    plat::Published<bool> isLoadingSecondarySubtitles{false};
    plat::Published<bool> isSecondarySubtitleActive{false};

    // Selection (the host's operations) ---------------------------------------------------------
    void selectSubtitleTrack(int index);
    void selectSubtitleTrack(int index, double startAt);
    void selectSecondarySubtitleTrack(int index);
    void applyPreferredSubtitleSelection(std::optional<double> startAnchor, std::optional<double> sourceDuration);
    void clearSubtitle();
    void clearSecondarySubtitle();
    TrackInfo addExternalSubtitleTrack(const ExternalSubtitleTrack& track);
    void removeExternalSubtitleTrack(int id);

    // Sidecars ---------------------------------------------------------------------------------
    TrackInfo registerExternalSubtitleTrack(const ExternalSubtitleTrack& track);
    void selectSidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders = std::nullopt);
    void selectSecondarySidecarSubtitle(const std::string& url, std::optional<HeaderMap> httpHeaders = std::nullopt);
    void startSidecarDecode(const std::string& url, std::optional<HeaderMap> httpHeaders = std::nullopt,
                            std::optional<int> externalTrackID = std::nullopt);
    void startSecondarySidecarDecode(const std::string& url, std::optional<HeaderMap> httpHeaders = std::nullopt);
    const std::map<int, ExternalSubtitleTrack>& externalSubtitleRegistry() const { return externalRegistry_; }
    std::optional<std::string> loadedSidecarURL() const { return loadedSidecarURL_; }
    std::optional<std::string> loadedSecondarySidecarURL() const { return loadedSecondarySidecarURL_; }

    // Cue events -------------------------------------------------------------------------------
    // The one entry for decoded events: dropped while the channel is off, else merged into the
    // channel's list (one notification per event).
    void applySubtitleEvent(const SubtitleEvent& event, SubtitleChannel channel);
    // For the native session's tap callback (any thread, inside the tap lock): schedules the
    // event onto the main thread, where it reaches the primary overlay only while the overlay is
    // fed by that stream's tap.
    void forwardTapEvent(int32_t streamIndex, const SubtitleEvent& event);
    // The cues the tap stored for `streamIndex`, sorted.
    std::vector<SubtitleCue> tapOverlayBackfill(int32_t streamIndex) const;

    // Readers ----------------------------------------------------------------------------------
    // Stops the channel's embedded reader: cancels its task, wakes a read blocked in its side
    // demuxer, and forgets the demuxer (the ending reader closes it).
    void cancelEmbeddedSubtitleReader(SubtitleChannel channel);
    // Starts (replacing) the channel's embedded reader of `streamIndex` from `startAt` with the
    // source state as it stands; the new reader waits for the previous one to end.
    void startEmbeddedSubtitleTask(std::shared_ptr<IOReader> independentReader, int32_t streamIndex, double startAt,
                                   SubtitleChannel channel);

    // Load, seek and stop steps ------------------------------------------------------------------
    // The start of every load (after the stop step): the host's explicit choice and the
    // registry are forgotten, the diagnostics count starts again.
    void resetForLoad();
    // The stop step of stop() and of every load: every channel task ends, both channels off.
    void stopInternal();
    // The public stop: the stop step, and the registry and the explicit choice forgotten.
    void stop();
    // After a seek to `target` (source seconds): embedded readers restart there; a tap-fed
    // overlay takes the tap's stored cues; a caption channel empties.
    void seek(double target);
    // What a reload re-applies, and the re-application after it.
    struct Selections {
        std::optional<std::string> sidecarURL;
        std::optional<std::string> secondarySidecarURL;
        int32_t embeddedStreamIndex = -1;
        int32_t secondaryEmbeddedStreamIndex = -1;
    };
    Selections currentSelections() const;
    void restoreSelections(const Selections& selections);

    // State read by the facade and tests ----------------------------------------------------------
    bool hostExplicitSubtitleAction() const { return hostExplicitSubtitleAction_; }
    int32_t activeEmbeddedStreamIndex(SubtitleChannel channel) const;
    std::optional<int32_t> subtitleTapOverlayStreamIndex() const { return tapOverlayStreamIndex_; }
    std::optional<int> activeSecondaryExternalSubtitleTrackID() const { return activeSecondaryExternalID_; }
    bool hasEmbeddedReader(SubtitleChannel channel) const;
    std::shared_ptr<Demuxer> sideDemuxer(SubtitleChannel channel) const;
    std::optional<std::string> sideDemuxerKey(SubtitleChannel channel) const;
    const PGSStaleArrivalGate* gate(SubtitleChannel channel) const;
    bool isSidecarDecoding(SubtitleChannel channel) const;

    // Reader hooks (main thread) ---------------------------------------------------------------
    struct Acquisition {
        std::shared_ptr<Demuxer> demuxer;
        bool reused = false;
    };
    // Takes over the channel's open side demuxer of the same source (URL sources, no independent
    // reader), else closes the registered one and registers a new unopened demuxer; none when
    // the reader was cancelled.
    std::optional<Acquisition> acquireSideDemuxer(SubtitleChannel channel, const std::optional<std::string>& reuseKey,
                                                  bool hasIndependentReader, const plat::CancelToken& cancel);
    void sideDemuxerOpened(SubtitleChannel channel, const std::shared_ptr<Demuxer>& demuxer,
                           const std::optional<std::string>& reuseKey);
    // True when the demuxer stays open and registered for the next reader of the same source;
    // otherwise it is unregistered (when it still was) and the reader closes it.
    bool keepSideDemuxer(SubtitleChannel channel, const std::shared_ptr<Demuxer>& demuxer, bool cancelled,
                         const std::optional<std::string>& reuseKey);
    void setChannelLoading(SubtitleChannel channel, bool loading) { loadingOf(channel).set(loading); }
    double readerPlayhead() const { return host_.sourceTime(); }

private:
    struct ChannelState {
        std::shared_ptr<EmbeddedSubtitleReaderTask> readerTask;
        plat::TaskHandle sidecarTask;
        int32_t activeEmbeddedStreamIndex = -1;
        std::shared_ptr<Demuxer> sideDemuxer;
        std::optional<std::string> sideDemuxerKey;
    };

    SubtitleChannels(SubtitleHost& host, Settings settings);
    ChannelState& state(SubtitleChannel channel) { return channels_[channel == SubtitleChannel::primary ? 0 : 1]; }
    const ChannelState& state(SubtitleChannel channel) const
    {
        return channels_[channel == SubtitleChannel::primary ? 0 : 1];
    }
    plat::Published<std::vector<SubtitleCue>>& cuesOf(SubtitleChannel channel);
    plat::Published<bool>& loadingOf(SubtitleChannel channel);
    plat::Published<bool>& activeOf(SubtitleChannel channel);
    PGSStaleArrivalGate& gateOf(SubtitleChannel channel);
    void emptyHeldCues(SubtitleChannel channel);
    void cancelSidecarTask(SubtitleChannel channel);
    void forgetSidecar(SubtitleChannel channel);
    void logCueDiagnostics(const SubtitleEvent& event);
    std::optional<std::string> reuseKey(const SubtitleSourceState& source) const;
    bool independentReaderFor(const SubtitleSourceState& source, std::shared_ptr<IOReader>& reader) const;
    bool selectClosedCaptionTrack(int index);
    bool selectTapFedTrack(int index, const SubtitleSourceState& source);
    void selectExternalSubtitleTrack(int id, const ExternalSubtitleTrack& track);
    plat::TaskHandle spawnSidecarDecode(SubtitleChannel channel, std::string url, HeaderMap headers, bool markup);

    SubtitleHost& host_;
    const Settings settings_;
    plat::CancelToken lifetime_;
    plat::WorkerPool sidecarPool_{"engine.sidecar", 1};
    ChannelState channels_[2];
    std::map<SubtitleChannel, PGSStaleArrivalGate> gates_;
    std::optional<int32_t> tapOverlayStreamIndex_;
    bool hostExplicitSubtitleAction_ = false;
    std::optional<int> activeSecondaryExternalID_;
    int cueDiagnosticCount_ = 0;
    std::map<int, ExternalSubtitleTrack> externalRegistry_;
    int nextExternalOrdinal_ = 0;
    std::optional<std::string> loadedSidecarURL_;
    std::optional<std::string> loadedSecondarySidecarURL_;
    // Ends of every reader started, waited for by the destructor.
    std::vector<std::shared_future<void>> readerEnds_;
};

} // namespace brisen
