#pragma once
// The names under which the player screen's C++ reaches the player model (a QObject), in one
// place: properties it reads or writes and invokable methods it calls. Any QObject that offers
// them can stand in for the model.
namespace vezl::player_names {

// Properties.
inline constexpr const char* started = "started";
inline constexpr const char* upNextActive = "upNextActive";
inline constexpr const char* errorText = "errorText";
inline constexpr const char* status = "status"; // "playing" (a string or an enum key) while playing
inline constexpr const char* muted = "muted";
inline constexpr const char* volume = "volume";
// A live channel: a route that is live and has a direct address.
inline constexpr const char* liveRoute = "isLiveChannel";
// The subtitle layer's inputs.
inline constexpr const char* subsOff = "subsOff";
inline constexpr const char* pipActive = "pipActive";
inline constexpr const char* engine = "engine"; // a QObject, null while there is none
inline constexpr const char* hasResolvedSub = "hasResolvedSub";
inline constexpr const char* resolvedSubCues = "resolvedSubCues";
inline constexpr const char* subtitleOffsetMs = "subtitleOffsetMs";

// Of the engine (the own engine's adapter has all; another engine may lack the embedded ones).
inline constexpr const char* activeEmbeddedSubtitleId = "activeEmbeddedSubtitleId"; // -1: none
inline constexpr const char* embeddedTextCues = "embeddedTextCues";
inline constexpr const char* embeddedBitmapCues = "embeddedBitmapCues"; // a QList<BitmapSubtitleCue>
inline constexpr const char* subtitlePositionMs = "subtitlePositionMs";

// Methods.
inline constexpr const char* start = "start";
inline constexpr const char* teardown = "teardown";
// Toggles the current engine between playing and paused; nothing without one.
inline constexpr const char* togglePlayPause = "togglePlayPause";
inline constexpr const char* saveProgress = "saveProgress"; // (bool force, bool completed)
inline constexpr const char* seekBy = "seekBy";             // (double seconds)
inline constexpr const char* seekToFraction = "seekToFraction";
inline constexpr const char* zap = "zap";             // (int offset)
inline constexpr const char* setVolume = "setVolume"; // (double)
inline constexpr const char* toggleAspect = "toggleAspect";
inline constexpr const char* togglePiP = "togglePiP";
// Applies a speed to the current engine; nothing without one.
inline constexpr const char* setPlaybackSpeed = "setPlaybackSpeed";
inline constexpr const char* selectAudio = "selectAudio";                       // (int id)
inline constexpr const char* playSource = "playSource";                         // (int index, qint64 resumeAt)
inline constexpr const char* selectSubtitle = "selectSubtitle";                 // (QString candidateId)
inline constexpr const char* selectEmbeddedSubtitle = "selectEmbeddedSubtitle"; // (int optionId)
inline constexpr const char* turnOffSubs = "turnOffSubs";

// Of the preferences.
inline constexpr const char* playbackSpeed = "playbackSpeed";

} // namespace vezl::player_names
