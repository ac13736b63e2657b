#pragma once
// Extra HLS material for the player tests (audio and WebVTT renditions, live segments), made
// with the ffmpeg command and cached in the build folder, and a helper that serves a folder on
// a loopback TestHttpServer.
#include "tests/support/TestHttpServer.h"

#include <filesystem>
#include <string>

namespace vezl::test {

// A folder with:
//   video/index.m3u8 (+ init.mp4, v*.m4s)      6 s 320x240 H.264, 2 s fMP4 segments, no audio
//   audio-ar/index.m3u8, audio-en/index.m3u8   6 s AAC renditions (440 Hz and 880 Hz)
//   subs/ar.m3u8 + ar.vtt, subs/en.m3u8 + en.vtt   WebVTT renditions, one cue each second
//   master.m3u8                                 one variant with both groups (Arabic default)
std::filesystem::path renditionsSite();

// A folder of 1 s fMP4 segments live/init.mp4 and live/s0.m4s ... s39.m4s (H.264 + AAC),
// for a live playlist a test writes itself.
std::filesystem::path liveSegmentsSite();

// Serves every file under `root` at "/" + its relative path, with an HLS-friendly type.
void serveFolder(TestHttpServer& server, const std::filesystem::path& root);

// Serves the folder of the HLS media fixture `name` (see mediaFixture) and returns the URL of its
// playlist.
std::string serveHlsFixture(TestHttpServer& server, const std::string& name);

} // namespace vezl::test
