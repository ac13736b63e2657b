#pragma once
// The GStreamer names the player's pipeline uses: element factories, element and property
// names, signals, message and structure names, caps fields. Kept in one place so a rename in a
// GStreamer release is one edit, and so a typo fails to compile instead of silently setting
// nothing.
namespace plat::gstnames {

// Element factories.
inline constexpr const char* playbin3 = "playbin3";
inline constexpr const char* appsink = "appsink";
inline constexpr const char* scaletempo = "scaletempo";
inline constexpr const char* autoaudiosink = "autoaudiosink";
inline constexpr const char* fakeaudiosink = "fakeaudiosink";
inline constexpr const char* hlsdemux2 = "hlsdemux2";

// Plugins that hold what a play plugs once the media arrives: the MP4 demuxer, the parsers,
// the libav decoders, and the converters and filters of playbin3's sink chains.
inline constexpr const char* playbackPlugins[] = {"isomp4",      "videoparsersbad",   "audioparsers",
                                                  "libav",       "videofilter",       "videoconvertscale",
                                                  "deinterlace", "audioconvert",      "audioresample",
                                                  "volume"};

// Words of an element factory's klass metadata ("Codec/Decoder/Video/Hardware").
inline constexpr const char* klassDecoder = "Decoder";
inline constexpr const char* klassVideo = "Video";
inline constexpr const char* klassHardware = "Hardware";

// Names we give our own sink elements.
inline constexpr const char* videoSinkName = "vezl-video";
inline constexpr const char* textSinkName = "vezl-text";
inline constexpr const char* audioSinkName = "vezl-audio";

// playbin3 properties and signals.
inline constexpr const char* uri = "uri";
inline constexpr const char* videoSink = "video-sink";
inline constexpr const char* audioSink = "audio-sink";
inline constexpr const char* textSink = "text-sink";
inline constexpr const char* audioFilter = "audio-filter";
inline constexpr const char* volume = "volume";
inline constexpr const char* mute = "mute";
inline constexpr const char* sourceSetup = "source-setup";
inline constexpr const char* deepElementAdded = "deep-element-added";
inline constexpr const char* padAdded = "pad-added";

// Sink properties.
inline constexpr const char* caps = "caps";
inline constexpr const char* sync = "sync";
inline constexpr const char* async = "async";
inline constexpr const char* maxBuffers = "max-buffers";
inline constexpr const char* drop = "drop";
inline constexpr const char* enableLastSample = "enable-last-sample";
inline constexpr const char* qos = "qos";

// libav decoder properties.
inline constexpr const char* maxThreads = "max-threads";

// HTTP source properties.
inline constexpr const char* userAgent = "user-agent";
inline constexpr const char* extraHeaders = "extra-headers";

// hlsdemux2 (adaptivedemux2) properties.
inline constexpr const char* highWatermarkTime = "high-watermark-time";
inline constexpr const char* maxBufferingTime = "max-buffering-time";
inline constexpr const char* currentLevelTimeVideo = "current-level-time-video";
inline constexpr const char* currentLevelTimeAudio = "current-level-time-audio";

// The HLS client's download statistics message and its fields.
inline constexpr const char* streamingStatistics = "adaptive-streaming-statistics";
inline constexpr const char* statisticsUri = "uri";
inline constexpr const char* fragmentSize = "fragment-size";
inline constexpr const char* fragmentDownloadTime = "fragment-download-time";
// The HTTP status an HLS client error carries in its details.
inline constexpr const char* httpStatusCode = "http-status-code";

// Caps the video sink accepts, and caps fields read from streams.
inline constexpr const char* videoSinkCaps =
    "video/x-raw, format=(string){ I420, NV12, YV12, I420_10LE, P010_10LE, BGRA, RGBA, BGRx, RGBx }";
inline constexpr const char* capsWidth = "width";
inline constexpr const char* capsHeight = "height";
inline constexpr const char* capsChannels = "channels";
inline constexpr const char* capsRate = "rate";
inline constexpr const char* capsChannelMask = "channel-mask";
inline constexpr const char* capsColorimetry = "colorimetry";

// Text GStreamer puts in the debug string of a caps negotiation failure.
inline constexpr const char* notNegotiated = "not-negotiated";

} // namespace plat::gstnames
