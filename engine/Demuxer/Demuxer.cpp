/*
 * Opens a media source for FFmpeg demuxing and tears it down again. HTTP URLs go through an
 * AVIOReader, local paths first through a disc probe and otherwise through FFmpeg's file protocol,
 * and caller-supplied readers through a CustomIOReaderBridge; discs recognised by DiscReader open
 * through their own reader with a format hint. Each route ends in openInput, which opens the
 * format context and, unless the profile skips it, analyses the streams. providerMutex_ guards the
 * provider and the pending reader, accessLock_ guards the format context, and openMutex_ with
 * opensInProgress_ lets close() interrupt any open, wait for it to unwind, then free the context
 * before the provider underneath it.
 */
#include "engine/Demuxer/Demuxer.h"

#include "engine/Demuxer/FFmpegInputKeys.h"
#include "engine/Demuxer/SourceURL.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscReader.h"
#include "engine/IO/CustomIOReaderBridge.h"
#include "engine/IO/FileIOReader.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/Support/UrlPath.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cstring>

namespace brisen {

namespace {

// Counts refused nested opens across every Demuxer in the process; it is only ever incremented.
std::atomic<int64_t> gRefusedNestedOpens{0};

// Clears a slot that close() can reach when the scope ends, however it ends.
class PendingReaderScope {
public:
    // Holds references, so the mutex and slot must outlive the scope; the destructor takes the
    // same mutex that interrupt() reads the slot under.
    PendingReaderScope(std::mutex& mutex, std::shared_ptr<IOReader>& slot)
        : mutex_(mutex)
        , slot_(slot)
    {
    }
    ~PendingReaderScope()
    {
        std::lock_guard guard(mutex_);
        // Cleared under the lock, so interrupt() either sees the reader and cancels it or sees
        // none.
        slot_.reset();
    }
    PendingReaderScope(const PendingReaderScope&) = delete;
    PendingReaderScope& operator=(const PendingReaderScope&) = delete;

private:
    std::mutex& mutex_;
    std::shared_ptr<IOReader>& slot_;
};

// Builds the error for a URL that is neither HTTP nor a file path; an empty scheme is reported as
// "relative path".
DemuxerError unsupportedScheme(const std::string& url)
{
    const std::string scheme = SourceURL(url).scheme();
    return DemuxerError::openFailed(AVERROR_PROTOCOL_NOT_FOUND,
                                    "unsupported source \"" + (scheme.empty() ? std::string("relative path") : scheme) +
                                        "\": only http, https and local files open");
}

} // namespace

// The I/O context of a local file, opened here with the file protocol alone.
struct Demuxer::LocalFileIO {
    AVIOContext* context = nullptr;
    // avio_closep closes and nulls the pointer, and does nothing when the context was never
    // opened.
    ~LocalFileIO() { avio_closep(&context); }
};

// Marks an open in progress for close(), which waits until none is.
class Demuxer::OpenScope {
public:
    // Each open entry point makes one, and nested ones (open calling openHTTP calling
    // openWithProvider) each add to the count, so it returns to zero only when the outermost has
    // returned or thrown.
    explicit OpenScope(Demuxer& demuxer)
        : demuxer_(demuxer)
    {
        std::lock_guard guard(demuxer_.openMutex_);
        ++demuxer_.opensInProgress_;
    }
    ~OpenScope()
    {
        std::lock_guard guard(demuxer_.openMutex_);
        // Waiters in close() are woken only when the last scope ends.
        if (--demuxer_.opensInProgress_ == 0) demuxer_.openFinished_.notify_all();
    }
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

private:
    Demuxer& demuxer_;
};

Demuxer::Demuxer() = default;

// Destruction interrupts and waits for any open in progress before freeing anything.
Demuxer::~Demuxer() { close(); }

int64_t Demuxer::refusedNestedOpens() { return gRefusedNestedOpens.load(); }

// One process-wide throttle: the HTTP reader's, which every reader copies when it is built.
void Demuxer::setSourceThrottleKbpsForTesting(int kbps)
{
    // A negative rate is clamped to 0.
    AVIOReader::setSourceThrottleKbpsForTesting(std::max(kbps, 0));
}

int Demuxer::sourceThrottleKbpsForTesting() { return AVIOReader::sourceThrottleKbpsForTesting(); }

// The handler is kept for readers built later by openHTTP and also given to the current provider
// when it is an HTTP reader; that call uses a copied pointer outside providerMutex_, so the
// provider stays alive during it.
void Demuxer::setOnNetworkPhaseChanged(PhaseHandler handler)
{
    std::shared_ptr<AVIOProvider> provider;
    {
        std::lock_guard guard(providerMutex_);
        onNetworkPhaseChanged_ = handler;
        provider = provider_;
    }
    if (auto* reader = dynamic_cast<AVIOReader*>(provider.get())) reader->setOnNetworkPhaseChanged(std::move(handler));
}

std::shared_ptr<AVIOProvider> Demuxer::avioProvider() const
{
    std::lock_guard guard(providerMutex_);
    return provider_;
}

// openDisc stores these before the container opens, so they remain even if that open throws.
void Demuxer::setDiscTitles(std::vector<DiscTitle> titles, int64_t selectedIndex)
{
    discTitles_ = std::move(titles);
    selectedDiscTitleIndex_ = selectedIndex;
}

// Decided by path extension alone ("iso", "img" or "udf"); the content is not inspected.
bool Demuxer::isDiscImageURL(const std::string& url)
{
    const std::string extension = SourceURL(url).pathExtension();
    return extension == "iso" || extension == "img" || extension == "udf";
}

// Opening ----------------------------------------------------------------------------------------

void Demuxer::open(const std::string& url, const HeaderMap& extraHeaders, bool isLive,
                   std::optional<int64_t> selectTitleID)
{
    // The scope keeps close() waiting for this whole open, disc probe included.
    OpenScope scope(*this);
    const SourceURL source(url);
    if (source.isHTTP()) {
        openHTTP(url, extraHeaders, isLive, selectTitleID);
        return;
    }
    if (!source.filePath()) throw unsupportedScheme(url);
    // The file is read once by FileIOReader to look for a disc structure; without one that reader
    // is closed and the file opens again through FFmpeg. If FileIOReader cannot open it, openLocal
    // still runs and reports avio_open2's error.
    if (auto reader = FileIOReader::open(*source.filePath())) {
        auto disc = recognizeDisc(reader, selectTitleID, url);
        if (disc) {
            openDisc(*disc, isLive);
            return;
        }
        reader->close();
    }
    openLocal(url);
}

void Demuxer::open(std::shared_ptr<IOReader> reader, const std::optional<std::string>& formatHint,
                   const DemuxerOpenProfile& profile, bool isLive, std::optional<int64_t> selectTitleID,
                   const std::optional<std::string>& discCacheKey)
{
    // Stored first so allocateContext applies its limits; the URL overload does not set a profile
    // and uses whatever was stored last.
    OpenScope scope(*this);
    openProfile_ = profile;
    if (auto disc = recognizeDisc(reader, selectTitleID, discCacheKey)) {
        openDisc(*disc, isLive);
        return;
    }
    // An unknown hint name gives null, and FFmpeg then probes the format itself.
    const AVInputFormat* format = formatHint ? av_find_input_format(formatHint->c_str()) : nullptr;
    openWithProvider(std::make_shared<CustomIOReaderBridge>(std::move(reader)), format, isLive);
}

void Demuxer::openDisc(const DiscInfo& disc, bool isLive)
{
    OpenScope scope(*this);
    setDiscTitles(disc.titles, disc.selectedTitleIndex);
    const AVInputFormat* format = av_find_input_format(disc.formatHint.c_str());
    openWithProvider(std::make_shared<CustomIOReaderBridge>(disc.reader), format, isLive);
}

std::optional<DiscInfo> Demuxer::recognizeDisc(const std::shared_ptr<IOReader>& reader,
                                               std::optional<int64_t> selectTitleID,
                                               const std::optional<std::string>& cacheKey)
{
    {
        // Checking for close and publishing the reader under the lock interrupt() uses means
        // either close has begun and this throws, or interrupt() finds the reader and cancels it,
        // so close() can cut short a slow disc probe.
        std::lock_guard guard(providerMutex_);
        throwIfClosed();
        pendingReader_ = reader;
    }
    // The slot is cleared when wrap returns or throws.
    PendingReaderScope scope(providerMutex_, pendingReader_);
    return DiscReader::wrap(reader, selectTitleID, cacheKey);
}

void Demuxer::openHTTP(const std::string& url, const HeaderMap& extraHeaders, bool isLive,
                       std::optional<int64_t> selectTitleID)
{
    OpenScope scope(*this);
    if (!SourceURL(url).isHTTP()) throw unsupportedScheme(url);
    // Live sources skip the disc check; an image that does not open as a disc falls through to
    // plain HTTP.
    if (!isLive && isDiscImageURL(url) && tryRemoteDiscImage(url, extraHeaders, selectTitleID)) return;

    AVIOReader::Config config;
    config.url = url;
    config.extraHeaders = extraHeaders;
    config.chunkSize = openProfile_.avioChunkSize;
    config.prefetchEnabled = openProfile_.avioPrefetch;
    config.isLive = isLive;
    config.chunkRequestTimeout = openProfile_.avioRequestTimeout;
    // At least one attempt per chunk: a profile value of 0 or less becomes 1, and a bounded
    // initial fetch of 0 or less likewise becomes 1.
    config.chunkMaxRetries = std::max(openProfile_.avioMaxRetries, 1);
    if (openProfile_.boundedInitialFetch)
        config.boundedInitialFetch = std::max<int64_t>(*openProfile_.boundedInitialFetch, 1);
    config.timings = network_.readerTimings;
    config.extraCaPem = network_.extraCaPem;
    {
        std::lock_guard guard(providerMutex_);
        // Copied under providerMutex_ because setOnNetworkPhaseChanged may replace it from another
        // thread.
        config.onNetworkPhaseChanged = onNetworkPhaseChanged_;
    }
    openWithProvider(std::make_shared<AVIOReader>(std::move(config)), nullptr, isLive);
}

// A remote image whose size cannot be learned, or that holds no disc, plays as plain HTTP.
bool Demuxer::tryRemoteDiscImage(const std::string& url, const HeaderMap& extraHeaders,
                                 std::optional<int64_t> selectTitleID)
{
    HTTPDiscIOReader::Options options = network_.discReaderOptions;
    // Falls back to the network-wide extra CA bundle when the disc reader's own options name none.
    if (options.extraCaPem.empty()) options.extraCaPem = network_.extraCaPem;
    throwIfClosed();
    auto reader = HTTPDiscIOReader::makeForDemuxer(url, extraHeaders, options);
    if (!reader) return false;
    auto disc = recognizeDisc(reader, selectTitleID, url);
    if (!disc) {
        reader->close();
        return false;
    }
    // A recognised remote image always opens as non-live.
    openDisc(*disc, false);
    return true;
}

void Demuxer::openLocal(const std::string& url)
{
    OpenScope scope(*this);
    const SourceURL source(url);
    if (!source.filePath()) throw unsupportedScheme(url);
    throwIfClosed();

    AVFormatContext* context = allocateContext();
    auto local = std::make_unique<LocalFileIO>();
    AVDictionary* dict = nullptr;
    // Only the file protocol is allowed for this open, matching the file prefix added to the path
    // below.
    av_dict_set(&dict, FFmpegInputKeys::kProtocolWhitelist, FFmpegInputKeys::kFileProtocol, 0);
    const std::string fileURL = std::string(FFmpegInputKeys::kFileURLPrefix) + *source.filePath();
    // The context's interrupt callback is passed in so a blocking open also stops once close()
    // interrupts.
    const int rc = avio_open2(&local->context, fileURL.c_str(), AVIO_FLAG_READ, &context->interrupt_callback, &dict);
    av_dict_free(&dict);
    if (rc < 0) {
        // The context was never opened, so it is freed directly rather than closed.
        avformat_free_context(context);
        throw DemuxerError::openFailed(rc);
    }
    context->pb = local->context;
    // Held through openInput, as it requires; the file goes to localFile_ first, so close() frees
    // it after the context that reads through it.
    std::lock_guard guard(accessLock_);
    localFile_ = std::move(local);
    // The file is already open: the context itself needs no protocol, so what the media names
    // (concat lists inherit the whitelist, not the refusing opener) opens nothing either.
    openInput(context, nullptr, FFmpegInputKeys::kNoProtocol, false);
}

void Demuxer::openWithProvider(std::shared_ptr<AVIOProvider> provider, const AVInputFormat* inputFormat, bool isLive)
{
    OpenScope scope(*this);
    // Adopted before it opens so interrupt() can mark it closed during a slow open; throwIfClosed
    // then catches a close that arrived while open() ran.
    adoptProvider(provider);
    try {
        provider->open();
        throwIfClosed();
    } catch (...) {
        releaseProvider();
        throw;
    }
    AVFormatContext* context = nullptr;
    try {
        context = allocateContext();
    } catch (...) {
        releaseProvider();
        throw;
    }
    context->pb = provider->context();
    std::unique_lock guard(accessLock_);
    try {
        openInput(context, inputFormat, FFmpegInputKeys::kNoProtocol, isLive);
    } catch (const DemuxerError& error) {
        if (error.kind() == DemuxerError::Kind::openFailed) {
            // Unlocked first, matching close(), which also releases the provider outside
            // accessLock_.
            guard.unlock();
            releaseProvider();
        }
        throw;
    }
}

void Demuxer::adoptProvider(std::shared_ptr<AVIOProvider> provider)
{
    std::shared_ptr<AVIOProvider> previous;
    {
        std::lock_guard guard(providerMutex_);
        throwIfClosed();
        // Any previous provider is marked closed and closed outside the lock, so its close does
        // not hold providerMutex_.
        previous = std::exchange(provider_, std::move(provider));
    }
    if (previous) {
        previous->markClosed();
        previous->close();
    }
}

void Demuxer::releaseProvider()
{
    std::shared_ptr<AVIOProvider> provider;
    {
        std::lock_guard guard(providerMutex_);
        provider = std::move(provider_);
        provider_.reset();
    }
    // Closed outside the lock, as in adoptProvider.
    if (provider) provider->close();
}

AVFormatContext* Demuxer::allocateContext()
{
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw DemuxerError::openFailed(-1, "could not allocate the input");
    context->probesize = openProfile_.probesize;
    context->max_analyze_duration = openProfile_.maxAnalyzeDuration;
    // Every context points back at this Demuxer through opaque, which interruptCallback and
    // refuseNestedOpen both read.
    context->interrupt_callback.callback = &Demuxer::interruptCallback;
    context->interrupt_callback.opaque = this;
    // Replacing io_open refuses every resource the media names, whatever the protocol whitelist
    // would allow.
    context->io_open = &refuseNestedOpen;
    return context;
}

// Caller holds accessLock_, so close() from another thread waits for the open to unwind (its
// reads fail at once once the provider is marked closed) instead of freeing the context under it.
void Demuxer::openInput(AVFormatContext* context, const AVInputFormat* inputFormat, const char* protocolWhitelist,
                        bool isLive)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, FFmpegInputKeys::kFlags, FFmpegInputKeys::kGeneratePts, 0);
    av_dict_set(&options, FFmpegInputKeys::kProtocolWhitelist, protocolWhitelist, 0);
    // Live opens also pass the skip-duration-estimate option.
    if (isLive) av_dict_set(&options, FFmpegInputKeys::kSkipDurationEstimate, "1", 0);
    const int rc = avformat_open_input(&context, nullptr, inputFormat, &options);
    av_dict_free(&options);
    // On failure avformat_open_input has already freed the context; the local file goes too, and
    // an interrupted open reports AVERROR_EXIT so callers can tell a cancelled open from a failed
    // one.
    if (rc != 0) {
        localFile_.reset();
        throw DemuxerError::openFailed(interrupted_.load() ? AVERROR_EXIT : rc);
    }
    // Stored before analysis, so close() frees the context even when analysis fails or is
    // interrupted.
    formatContext_.store(context);
    // Skipping analysis also skips reclassifying attached pictures, so those streams keep their
    // original type.
    if (openProfile_.skipStreamInfo) {
        fixTimelineStart(context);
        return;
    }
    // Attached pictures then count as attachments, not video, for every type-based query.
    reclassifyAttachedPictures(context);
    const int info = avformat_find_stream_info(context, nullptr);
    if (info < 0) throw DemuxerError::streamInfoFailed(info);
    // Interrupted while analysing: the context stays for close() like any failed analysis.
    if (interrupted_.load()) throw DemuxerError::streamInfoFailed(AVERROR_EXIT);
    fixTimelineStart(context);
}

// The analysis worked out the container's start (FFmpeg unwraps MPEG-TS timestamps against the
// first ones it reads); without one, or without an analysis, the timestamps stay as they are.
void Demuxer::fixTimelineStart(const AVFormatContext* context)
{
    // A requested start overrides the container's; an unknown container start becomes 0, so no
    // shift is applied.
    if (requestedTimelineStart_)
        timelineStart_.store(*requestedTimelineStart_);
    else
        timelineStart_.store(context->start_time != AV_NOPTS_VALUE ? context->start_time : 0);
}

void Demuxer::reclassifyAttachedPictures(AVFormatContext* context)
{
    int count = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (stream && stream->codecpar && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            stream->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
            ++count;
        }
    }
    // Counts the last open only.
    attachedPictureStreamsReclassified_ = count;
}

// Every open step calls this, so opens running during or after close() stop early.
void Demuxer::throwIfClosed() const
{
    // Interrupted while analysing: the context stays for close() like any failed analysis.
    if (interrupted_.load()) throw DemuxerError::streamInfoFailed(AVERROR_EXIT);
}

// Media that names other resources (HLS and concat playlists, MP4 data references, DASH
// manifests) asks the format context to open them; no source of ours may do that.
int Demuxer::refuseNestedOpen(AVFormatContext* context, AVIOContext**, const char* url, int, AVDictionary**)
{
    gRefusedNestedOpens.fetch_add(1);
    EngineLog::emit(std::string("[Demuxer] refused a nested open of a ") + (url ? SourceURL(url).scheme() : "") +
                        " URL named by the media",
                    EngineLog::Category::demux);
    auto* demuxer = context ? static_cast<Demuxer*>(context->interrupt_callback.opaque) : nullptr;
    // An HLS container marks the demuxer as an HLS playlist; returning EPERM makes FFmpeg treat
    // the nested open as failed.
    if (demuxer && context->iformat && std::strcmp(context->iformat->name, "hls") == 0) demuxer->hlsPlaylist_ = true;
    return AVERROR(EPERM);
}

int Demuxer::interruptCallback(void* opaque)
{
    const auto* demuxer = static_cast<Demuxer*>(opaque);
    // A nonzero result tells FFmpeg to abort the blocking operation; suspended reads abort the
    // same way as a close.
    return demuxer->interrupted_.load() || demuxer->readsSuspended_.load() ? 1 : 0;
}

// Closing ----------------------------------------------------------------------------------------

void Demuxer::interrupt()
{
    std::shared_ptr<AVIOProvider> provider;
    std::shared_ptr<IOReader> pending;
    {
        std::lock_guard guard(providerMutex_);
        // Set under providerMutex_, so an open publishing a provider or pending reader either sees
        // the flag and throws or is seen here.
        interrupted_.store(true);
        provider = provider_;
        pending = pendingReader_;
    }
    // Done outside the lock, and the context is not touched, so interrupt() only makes work in
    // flight fail fast.
    if (provider) provider->markClosed();
    if (pending) pending->cancel();
}

void Demuxer::close()
{
    interrupt();
    {
        // An open on another thread unwinds promptly once interrupted; it may still be using
        // the provider it made, so nothing is freed before it has finished.
        std::unique_lock guard(openMutex_);
        openFinished_.wait(guard, [this] { return opensInProgress_ == 0; });
    }
    {
        std::lock_guard guard(accessLock_);
        // The exchange closes the context once even when close() runs again, as the destructor
        // does after an explicit close; it goes before the local file and provider because its pb
        // points into their I/O contexts.
        if (AVFormatContext* context = formatContext_.exchange(nullptr)) avformat_close_input(&context);
        localFile_.reset();
    }
    releaseProvider();
}

} // namespace brisen
