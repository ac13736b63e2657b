// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Diagnostics/FourccString.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Native/NativeHostFormat.h"
#include "engine/Native/StreamFormat.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Media/MediaLog.h"
#include "platform/Media/PlayerItemStatus.h"

#include <QObject>

#include <cmath>

namespace brisen {

namespace {

// GStreamer's texts quote the URLs they failed on; those are redacted like every URL we log.
void emitLine(int sid, const std::string& text)
{
    // Only the message text passes through redaction; the "#sid" prefix is prepended afterwards.
    EngineLog::emit("[SystemPlayerHost] #" + std::to_string(sid) + plat::redactUrlsIn(text),
                    EngineLog::Category::engine);
}

// An empty URI prints as "-", so the fields of every log line stay the same in number.
std::string redactedOrDash(const std::string& uri) { return uri.empty() ? std::string("-") : plat::redactUrl(uri); }

// A stream the caps describe nothing of stands for a track without its asset track.
std::string codecText(const StreamFormat& format, const char* none)
{
    // A codec of 0 prints the caller's placeholder instead of four NUL characters.
    return format.codecType ? fourccString(format.codecType) : std::string(none);
}

// Reports the size of the last selected video stream. If no video stream is selected, it uses the
// first one with a nonzero width, because unselected streams are skipped only once a width is
// held. Streams [unselected 640x360, selected 1920x1080] give 1920x1080; no video at all gives 0
// by 0.
std::string presentationSize(const plat::PlayerItem& item)
{
    double width = 0, height = 0;
    for (const auto& s : item.streams()) {
        if (s.kind != plat::MediaStreamInfo::Kind::video || (!s.selected && width > 0)) continue;
        width = s.width;
        height = s.height;
    }
    return "(width: " + nativehost::decimal(width) + ", height: " + nativehost::decimal(height) + ")";
}

} // namespace

void SystemPlayerHost::logFailureDump(int sid, const plat::PlayerItem& item) const
{
    // The underlying line is written only when the error carries debug text, so an error without
    // it adds nothing here.
    if (item.error() && !item.error()->debug.empty())
        emitLine(sid,
                 " item.error.underlying=" + item.error()->domain + "/" + std::to_string(item.error()->code) + " '" +
                     item.error()->debug + "'");
    // Error events are logged oldest first, each with the status code after loaderStatusCode maps
    // it, so the codes match those logged live by onErrorLogEntry.
    const auto& errors = item.errorLog();
    emitLine(sid,
             errors.empty() ? std::string(" errorLog dump: <nil>")
                            : " errorLog dump: " + std::to_string(errors.size()) + " events");
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const auto& e = errors[i];
        emitLine(sid,
                 "   errorLog[" + std::to_string(i) + "] code=" + std::to_string(loaderStatusCode(e)) +
                     " domain=" + e.domain + " uri=" + redactedOrDash(e.uri) + " server=-" + " '" +
                     (e.comment.empty() ? std::string("no comment") : e.comment) + "'");
    }
    const auto& accesses = item.accessLog();
    emitLine(sid,
             accesses.empty() ? std::string(" accessLog dump: <nil>")
                              : " accessLog dump: " + std::to_string(accesses.size()) + " events");
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const auto& a = accesses[i];
        emitLine(sid,
                 "   accessLog[" + std::to_string(i) + "] uri=" + redactedOrDash(a.uri) +
                     " bytes=" + std::to_string(a.bytesTransferred) + " reqs=" + std::to_string(a.mediaRequests) +
                     " downloadOverdue=" + std::to_string(a.stalls) + " dlSegments=" + std::to_string(a.droppedFrames));
    }
    // Range counts come from the player, so they are read only when this item is the player's
    // current item; for any other item they are reported as 0.
    const bool current = m_player->currentItem().get() == &item;
    const auto seekable = current ? m_player->seekableRanges().size() : 0;
    emitLine(sid, " item.presentationSize=" + presentationSize(item));
    emitLine(sid, " item.seekableTimeRanges.count=" + std::to_string(seekable));
    emitLine(sid, " item.loadedTimeRanges.count=" + std::to_string(current ? m_player->loadedRanges().size() : 0));
    // GStreamer plays forward at any rate it can seek at; it has no reverse or frame stepping here.
    emitLine(sid,
             std::string(" item.canPlayFastForward=") + nativehost::flag(seekable > 0) +
                 " canPlayFastReverse=false canStepForward=false");
    // A non-finite duration, as for a live source, prints "indef" instead of a number.
    const double d = item.duration();
    emitLine(sid, " item.duration=" + (std::isfinite(d) ? nativehost::fixed2(d) : std::string("indef")));
    emitLine(sid, std::string(" item.appliesPerFrameHDRDisplayMetadata=") + nativehost::flag(m_perFrameHDR));
}

// Reports, once, whether the item loaded: the first status other than unknown ends the probe.
void SystemPlayerHost::startAssetKeyProbe(const std::shared_ptr<plat::PlayerItem>& item, int sid,
                                            const std::string& url)
{
    // The probe lives on the item (a child object) and ends with it; it never touches the host.
    auto* probe = new QObject(item.get());
    // The lambda keeps a raw pointer, which is valid because the connection is tied to the probe,
    // and the probe is a child of the item and dies with it.
    plat::PlayerItem* raw = item.get();
    QObject::connect(raw, &plat::PlayerItem::statusChanged, probe, [probe, raw, sid, url] {
        const auto status = raw->status();
        // The status is still pending, so the probe keeps waiting for the next change.
        if (status == plat::PlayerItemStatus::unknown) return;
        // Deleting the probe drops the connection, so later status changes produce no second
        // report.
        probe->deleteLater();
        if (status == plat::PlayerItemStatus::failed) {
            // A failure without an error object is reported with a placeholder error in place of
            // one.
            const auto error = raw->error().value_or(plat::PlayerError{"other", 0, "unknown error", {}});
            emitLine(sid, " asset.load(isPlayable) failed: " + error.logText() + " url=" + url);
            if (!error.debug.empty())
                emitLine(sid,
                         " asset.load(isPlayable) underlying=" + error.domain + "/" + std::to_string(error.code) +
                             " '" + error.debug + "'");
            // On failure, the item's streams are dumped with a reason that tells these lines apart
            // from those of the item.failed path.
            dumpAssetTracks(*raw, sid, "asset.load(isPlayable).failed");
            return;
        }
        // Any non-failed status here is readyToPlay, so the three ok lines report the playable
        // value as true, then the stream count and duration.
        emitLine(sid, " asset.load(isPlayable) ok url=" + url + " value=true");
        emitLine(sid, " asset.load(tracks) ok url=" + url + " count=" + std::to_string(raw->streams().size()));
        emitLine(sid, " asset.load(duration) ok url=" + url + " seconds=" + nativehost::decimal(raw->duration()));
    });
}

// Every line ends with the reason, so dumps from the probe and from a failed item can be told
// apart.
void SystemPlayerHost::dumpAssetTracks(const plat::PlayerItem& item, int sid, const std::string& reason)
{
    emitLine(sid, " asset.url=" + plat::redactUrl(item.url()) + " (" + reason + ")");
    // With no streams, nothing but the URL line and this marker are written.
    if (item.streams().empty()) {
        emitLine(sid, " asset.tracks empty (" + reason + ")");
        return;
    }
    for (const auto& stream : item.streams()) {
        const auto format = StreamFormat::from(stream);
        // Audio details are added only when the caps were present; without them, sample rate and
        // channels would print as bare zeros.
        const bool audio = stream.kind == plat::MediaStreamInfo::Kind::audio && format.hasDescription;
        emitLine(sid,
                 " asset.track type=" + format.mediaType + " codec='" + codecText(format, "?") + "' enabled=" +
                     nativehost::flag(stream.selected) + " playable=" + nativehost::flag(format.codecType != 0) +
                     (audio ? " " + format.audioDescription() : std::string()) + " (" + reason + ")");
    }
}

// Lists every stream with its index, including ones with empty caps, whose media type prints as
// "?".
void SystemPlayerHost::dumpFailedItemTracks(const plat::PlayerItem& item, int sid)
{
    const auto& streams = item.streams();
    emitLine(sid, " item.tracks count=" + std::to_string(streams.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto format = StreamFormat::from(streams[i]);
        emitLine(sid,
                 "   item.tracks[" + std::to_string(i) +
                     "] mediaType=" + (format.hasDescription ? format.mediaType : std::string("?")) + " fourCC=" +
                     codecText(format, "<no fdesc>") + " enabled=" + nativehost::flag(streams[i].selected));
    }
}

// Lists only video and audio streams whose caps are present; text and other streams, and streams
// without caps, are skipped silently.
void SystemPlayerHost::dumpPlayerItemTracks(const plat::PlayerItem& item, int sid)
{
    if (item.streams().empty()) {
        emitLine(sid, " item.tracks empty (readyToPlay)");
        return;
    }
    for (const auto& stream : item.streams()) {
        const auto format = StreamFormat::from(stream);
        const bool video = stream.kind == plat::MediaStreamInfo::Kind::video;
        if (!format.hasDescription || (!video && stream.kind != plat::MediaStreamInfo::Kind::audio)) continue;
        std::string line = video ? " item.videoTrack codec='" : " item.audioTrack codec='";
        line += codecText(format, "?");
        line += "' enabled=";
        line += nativehost::flag(stream.selected);
        line += ' ';
        line += video ? format.videoDescription() : format.audioDescription();
        line += " (readyToPlay)";
        emitLine(sid, line);
    }
}

} // namespace brisen
