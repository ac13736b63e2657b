#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Disc images made at test time from real media: VOBs and M2TS clips encoded by the ffmpeg
// command, information files from DiscStructWriter, ISO 9660 / UDF 1.02 images mastered by
// genisoimage and UDF 2.50 images from DiscUDFBuilder. Everything is made once per build tree
// under VEZL_FIXTURE_CACHE/disc-<recipe> and shared by the test processes.
namespace vezl::test::DiscFixtures {

// VIDEO_TS with title set 1 (two content parts, NTSC, plus a menu VOB) and title set 2 (one
// part, PAL); VTS 1 is the larger. VTS_01_0.IFO: a 4 s chain with chapters at 0 and 2 s and
// a shorter one; VTS_02_0.IFO: one chain of 1 s + 12 frames at 25 fps.
struct DVD {
    std::filesystem::path folder; // holds VIDEO_TS
    std::filesystem::path image;  // genisoimage -udf: ISO 9660 with a UDF bridge
};
const DVD& dvdVideo();

// BDMV with clips 00001 (2 s), 00002 (1 s), 00003 (0.5 s) and playlists 00000.mpls (4 s:
// 00003), 00001.mpls (35 s: 00001 then 00002, chapters at 0 and 20 s), 00002.mpls (12 s: 00002).
struct BluRay {
    std::filesystem::path folder; // holds BDMV and CERTIFICATE
    std::filesystem::path udf102; // genisoimage -udf (plain ISO 9660 beside it)
    std::filesystem::path udf250; // metadata partition, from DiscUDFBuilder
};
const BluRay& bluRay();

// Adds every file below `folder` (relative paths) to a UDF builder's tree, in name order.
std::vector<std::pair<std::string, std::filesystem::path>> filesBelow(const std::filesystem::path& folder);

std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Runs a shell command; throws with its output when it fails.
void run(const std::string& command);

// Where made fixtures are kept: the VEZL_FIXTURE_CACHE environment variable when set, else the
// build tree's fixture folder.
std::filesystem::path cacheRoot();

// cacheRoot()/recipe/name, made by `make` into an empty folder the first time it is asked for.
// `recipe` names the version of the recipes: change it when they change, so a stale folder is
// not reused. Safe when threads or test processes ask at once.
std::filesystem::path cached(const std::string& recipe, const std::string& name,
                             const std::function<void(const std::filesystem::path&)>& make);

} // namespace vezl::test::DiscFixtures
