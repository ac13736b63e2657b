/*
 * Opens a source with a chosen open profile, times the open and an optional seek, then reads
 * packets and tallies the best video stream's timing into a text report. run drives it. It
 * resolves the profile name before anything opens and finds the video stream. It then appends the
 * stream's time base, frame rates and decoder delay, and lets readVideoPackets feed each video
 * packet to a PacketTally. It ends with the totals, two histograms from histLine and the sample
 * lines. Packets of other streams are read and dropped, and they never count toward packetCount.
 */
#include "engine/Demuxer/PacketTimingProbe.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/SourceURL.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace brisen {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    // The steady clock is used, so wall-clock changes cannot skew the open and seek times.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string timingFormatted(const char* pattern, double value)
{
    char buffer[64];
    // The pattern takes one double; snprintf cuts the text at 63 characters plus the terminator.
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// AV_NOPTS_VALUE prints as "NOPTS" rather than as its large negative number.
std::string timestampText(std::int64_t value) { return value == AV_NOPTS_VALUE ? "NOPTS" : std::to_string(value); }

// What the reading loop counts.
struct PacketTally {
    int videoPackets = 0;
    int keyframes = 0;
    int noDts = 0;
    int noPts = 0;
    int nonMonotonicDts = 0;
    std::map<std::int64_t, int> dtsSteps;
    std::map<std::int64_t, int> durations;
    std::optional<std::int64_t> previousDts;
    std::vector<std::string> samples;

    void add(const AVPacket& packet, int sampleLines)
    {
        // The two NOPTS counts are independent, so a packet with neither time counts in both.
        if (packet.dts == AV_NOPTS_VALUE) ++noDts;
        if (packet.pts == AV_NOPTS_VALUE) ++noPts;
        const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
        if (key) ++keyframes;
        // DTS steps are measured only between packets that carry a DTS; a packet without one is
        // skipped, and the next step spans it. For example, DTS 0, 1001, 1001 gives steps 1001 and
        // 0. The 0 counts as non-monotonic, as does any step below 1 tick.
        if (packet.dts != AV_NOPTS_VALUE) {
            if (previousDts) {
                const std::int64_t step = packet.dts - *previousDts;
                ++dtsSteps[step];
                if (step < 1) ++nonMonotonicDts;
            }
            previousDts = packet.dts;
        }
        // Durations are tallied as given, so a duration of 0 gets its own bucket.
        ++durations[packet.duration];
        ++videoPackets;
        // Only the first sampleLines video packets become lines. The running number is taken after
        // the increment, so the first packet prints as "  #001", and numbers above 999 simply grow
        // wider.
        if (int(samples.size()) < sampleLines) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", videoPackets);
            samples.push_back(std::string("  #") + number + " " + (key ? "K" : ".") +
                              " dts=" + timestampText(packet.dts) + " pts=" + timestampText(packet.pts) +
                              " dur=" + std::to_string(packet.duration));
        }
    }
};

void openTimingProbeSource(Demuxer& demuxer, const std::string& url)
{
    if (SourceURL(url).isHTTP())
        demuxer.openHTTP(url);
    else
        demuxer.open(url); // disc recognition first, then the local file
}

int timingProbeVideoStream(Demuxer& demuxer)
{
    AVFormatContext* context = demuxer.formatContext();
    if (!context) return -1;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The index is also checked against nb_streams and against a null stream entry, so callers can
    // index streams with it directly; -1 otherwise.
    if (index < 0 || unsigned(index) >= context->nb_streams || !context->streams[index]) return -1;
    return index;
}

std::string streamLine(const AVStream& stream, int index)
{
    // -1 marks a stream without codec parameters.
    const int delay = stream.codecpar ? stream.codecpar->video_delay : -1;
    return "[PktDump] stream[" + std::to_string(index) + "] tb=" + std::to_string(stream.time_base.num) + "/" +
        std::to_string(stream.time_base.den) + " " + "avg_frame_rate=" + std::to_string(stream.avg_frame_rate.num) +
        "/" + std::to_string(stream.avg_frame_rate.den) + " r_frame_rate=" + std::to_string(stream.r_frame_rate.num) +
        "/" + std::to_string(stream.r_frame_rate.den) + " " + "codecpar.video_delay=" + std::to_string(delay) + "\n";
}

// Reads until `packetCount` video packets, the end or an error; returns the line that ended it
// early ("" when the count was reached).
std::string readVideoPackets(Demuxer& demuxer, int videoIndex, int packetCount, int sampleLines, PacketTally& tally)
{
    while (tally.videoPackets < packetCount) {
        DemuxerPacket packet;
        try {
            packet = demuxer.readPacket();
        } catch (const std::exception& e) {
            return "[PktDump] readPacket threw after " + std::to_string(tally.videoPackets) +
                " video packets: " + e.what() + "\n";
        }
        if (!packet) return "[PktDump] EOF after " + std::to_string(tally.videoPackets) + " video packets\n";
        if (packet->stream_index == videoIndex) tally.add(*packet, sampleLines);
    }
    return {};
}

} // namespace

// The profile name enters the message only for unknownProfile; noVideoStream always reads "source
// has no video stream".
PacketTimingProbe::ProbeError::ProbeError(Kind kind, const std::string& profileName)
    : std::runtime_error(kind == Kind::unknownProfile ? "unknown profile '" + profileName +
                                 "' (expected playback | restartReopen | stillExtraction)"
                                                      : std::string("source has no video stream"))
    , kind_(kind)
{
}

std::optional<DemuxerOpenProfile> PacketTimingProbe::profile(const std::string& name)
{
    if (name == "playback") return DemuxerOpenProfile::standard();
    if (name == "restartReopen") return DemuxerOpenProfile::restartReopen();
    if (name == "stillExtraction") return DemuxerOpenProfile::stillExtraction();
    return std::nullopt;
}

std::string PacketTimingProbe::run(const std::string& url, double seekSeconds, int packetCount,
                                   const std::string& profileName, int sampleLines)
{
    const auto chosen = profile(profileName);
    // The name is checked before a demuxer exists, so an unknown profile throws without touching
    // the source.
    if (!chosen) throw ProbeError(ProbeError::Kind::unknownProfile, profileName);
    Demuxer demuxer;
    demuxer.setOpenProfile(*chosen);
    const auto openStart = Clock::now();
    // The open time covers everything openTimingProbeSource does: the HTTP open, or disc
    // recognition and then the file open.
    openTimingProbeSource(demuxer, url);
    std::string report =
        "[PktDump] profile=" + profileName + " open=" + timingFormatted("%.0f", millisecondsSince(openStart)) + "ms\n";

    const int videoIndex = timingProbeVideoStream(demuxer);
    // The demuxer is closed before throwing, so the opened source is released.
    if (videoIndex < 0) {
        demuxer.close();
        throw ProbeError(ProbeError::Kind::noVideoStream);
    }
    report += streamLine(*demuxer.formatContext()->streams[videoIndex], videoIndex);
    // The seek and its timing happen only for a positive seekSeconds; zero or a negative value
    // reads from wherever the open left the source.
    if (seekSeconds > 0) {
        const auto seekStart = Clock::now();
        demuxer.seek(seekSeconds);
        report += "[PktDump] seek to " + timingFormatted("%.2f", seekSeconds) + "s took " +
            timingFormatted("%.0f", millisecondsSince(seekStart)) + "ms\n";
    }
    PacketTally tally;
    // A packetCount below 1 reads nothing, yet the totals and histogram lines still appear, with
    // zero counts and empty histograms.
    if (packetCount >= 1) report += readVideoPackets(demuxer, videoIndex, packetCount, sampleLines, tally);
    report += "[PktDump] video packets=" + std::to_string(tally.videoPackets) +
        " keyframes=" + std::to_string(tally.keyframes) + " " + "NOPTS_dts=" + std::to_string(tally.noDts) +
        " NOPTS_pts=" + std::to_string(tally.noPts) + " nonMonotonicDts=" + std::to_string(tally.nonMonotonicDts) +
        "\n";
    report += histLine(tally.dtsSteps, "dts-delta histogram (delta x count)");
    report += histLine(tally.durations, "duration histogram (dur x count)");
    // Sample lines are joined by newlines, with one more after the last; with no samples this
    // leaves a bare newline.
    for (std::size_t i = 0; i < tally.samples.size(); ++i) report += (i ? "\n" : "") + tally.samples[i];
    report += "\n";
    demuxer.close();
    return report;
}

std::string PacketTimingProbe::histLine(const std::map<std::int64_t, int>& histogram, const std::string& label)
{
    // The map is ordered by value, and stable_sort by count descending keeps equal counts in
    // ascending value order. For example, {0:1, 33:5, 40:5} gives "33x5 40x5 0x1". Only the first
    // 8 after sorting are printed, and an empty histogram leaves the label, ": " and nothing after
    // it.
    std::vector<std::pair<std::int64_t, int>> pairs(histogram.begin(), histogram.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string joined;
    for (std::size_t i = 0; i < pairs.size() && i < 8; ++i)
        joined += (i ? " " : "") + std::to_string(pairs[i].first) + "x" + std::to_string(pairs[i].second);
    return "[PktDump] " + label + ": " + joined + "\n";
}

} // namespace brisen
