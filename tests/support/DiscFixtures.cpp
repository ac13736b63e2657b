/*
 * Builds the DVD and Blu-ray test fixtures once and keeps them on disk for reuse. dvdVideo and
 * bluRay each run once per process and ask cached() for a folder under cacheRoot()/kRecipe. When
 * that folder is not built yet, their make lambda encodes clips with ffmpeg through run(), writes
 * the information files from DiscStructWriter with writeFile, and then masters images of the
 * finished tree. The tree must be complete before genisoimage or DiscUDFBuilder reads it. A
 * ".done" marker shows that a build finished, and filesBelow leaves that marker out of every
 * listing.
 */
#include "tests/support/DiscFixtures.h"

#include "tests/support/DiscStructWriter.h"
#include "tests/support/DiscUDFBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace vezl::test::DiscFixtures {

namespace fs = std::filesystem;
namespace W = DiscStructWriter;

namespace {

// Bump when a recipe changes so stale caches are not reused.
constexpr const char* kRecipe = "disc-v2";

// Built by appending: g++ 12 at -O3 warns falsely on the "'" + std::string form.
std::string q(const fs::path& p)
{
    // Single quotes keep a path with spaces as one shell word in run().
    std::string quoted(1, '\'');
    quoted += p.string();
    quoted += '\'';
    return quoted;
}

// `source` must already carry its own options, because the duration is appended with ":". `target`
// picks the NTSC or PAL DVD preset, and the clip gets a 440 Hz tone as audio.
void encodeVOB(const fs::path& out, const std::string& source, const std::string& target, double seconds)
{
    run("ffmpeg -nostdin -v error -f lavfi -i " + source + ":duration=" + std::to_string(seconds) +
        " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " -target " + target + " -y " + q(out));
}

// Here `source` is a bare filter name, because size, rate and duration are appended with "=". The
// m2ts mode writes the packet form Blu-ray STREAM files use.
void encodeM2TS(const fs::path& out, const std::string& source, double seconds)
{
    run("ffmpeg -nostdin -v error -f lavfi -i " + source + "=size=320x240:rate=25:duration=" + std::to_string(seconds) +
        " -f lavfi -i sine=frequency=880:duration=" + std::to_string(seconds) +
        " -c:v mpeg2video -b:v 800k -c:a ac3 -f mpegts -mpegts_m2ts_mode 1 -y " + q(out));
}

// Rounds up to whole 2048-byte sectors, so a file of 4097 bytes gives (4097 + 2047) / 2048 = 3.
uint32_t sectors(const fs::path& file) { return uint32_t((fs::file_size(file) + 2047) / 2048); }

void makeDVDFolder(const fs::path& root)
{
    const fs::path v = root / "VIDEO_TS";
    fs::create_directories(v);
    encodeVOB(v / "VTS_01_0.VOB", "testsrc=size=720x480:rate=30000/1001", "ntsc-dvd", 0.5);
    encodeVOB(v / "VTS_01_1.VOB", "testsrc=size=720x480:rate=30000/1001", "ntsc-dvd", 2);
    encodeVOB(v / "VTS_01_2.VOB", "smptebars=size=720x480:rate=30000/1001", "ntsc-dvd", 2);
    encodeVOB(v / "VTS_02_1.VOB", "rgbtestsrc=size=720x576:rate=25", "pal-dvd", 1);

    // The manager information goes out twice with identical bytes, as the IFO and as its BUP
    // backup.
    const auto vmg = W::vmgIFO({{1, 1, 2, 1}, {2, 1, 1, 1}}, 2);
    writeFile(v / "VIDEO_TS.IFO", vmg);
    writeFile(v / "VIDEO_TS.BUP", vmg);
    // Only the two content VOBs count toward vobSectors. The menu VOB VTS_01_0.VOB is left out,
    // since vtsIFO records no menu VOB.
    const auto t1 = W::vtsIFO(
        {
            {W::dvdTime(0, 0, 1, 0, 3), {1}, {W::dvdTime(0, 0, 1, 0, 3)}},
            {W::dvdTime(0, 0, 4, 0, 3), {1, 2}, {W::dvdTime(0, 0, 2, 0, 3), W::dvdTime(0, 0, 2, 0, 3)}},
        },
        sectors(v / "VTS_01_1.VOB") + sectors(v / "VTS_01_2.VOB"));
    writeFile(v / "VTS_01_0.IFO", t1);
    writeFile(v / "VTS_01_0.BUP", t1);
    const auto t2 =
        W::vtsIFO({{W::dvdTime(0, 0, 1, 12, 1), {1}, {W::dvdTime(0, 0, 1, 12, 1)}}}, sectors(v / "VTS_02_1.VOB"));
    writeFile(v / "VTS_02_0.IFO", t2);
    writeFile(v / "VTS_02_0.BUP", t2);
}

void makeBluRayFolder(const fs::path& root)
{
    const fs::path b = root / "BDMV";
    fs::create_directories(b / "STREAM");
    fs::create_directories(b / "PLAYLIST");
    fs::create_directories(b / "CLIPINF");
    fs::create_directories(root / "CERTIFICATE");
    encodeM2TS(b / "STREAM" / "00001.m2ts", "testsrc", 2);
    encodeM2TS(b / "STREAM" / "00002.m2ts", "smptebars", 1);
    encodeM2TS(b / "STREAM" / "00003.m2ts", "rgbtestsrc", 0.5);
    for (const char* clip : {"00001", "00002", "00003"})
        writeFile(b / "CLIPINF" / (std::string(clip) + ".clpi"), W::clpi());
    // `s` is one second in the playlist's time units. So 00001.mpls plays clip 00001 from 10*s to
    // 30*s (20 s), then 15 s of 00002, which makes 35 s.
    constexpr uint32_t s = 45000;
    writeFile(b / "PLAYLIST" / "00000.mpls", W::mpls({{"00003", 0, 4 * s}}));
    writeFile(b / "PLAYLIST" / "00001.mpls",
              W::mpls({{"00001", 10 * s, 30 * s}, {"00002", 0, 15 * s}}, {{1, 0, 10 * s}, {1, 1, 0}, {2, 1, 5 * s}}));
    writeFile(b / "PLAYLIST" / "00002.mpls", W::mpls({{"00002", s, 13 * s}}));
    // These two files hold only their 8-byte type and version header.
    writeFile(b / "index.bdmv", {'I', 'N', 'D', 'X', '0', '2', '0', '0'});
    writeFile(b / "MovieObject.bdmv", {'M', 'O', 'B', 'J', '0', '2', '0', '0'});
}

} // namespace

fs::path cacheRoot()
{
    // The environment variable wins over the compile-time setting, and an empty value is treated
    // as unset.
    const char* overridden = std::getenv("VEZL_FIXTURE_CACHE");
    if (overridden && *overridden) return fs::path(overridden);
#ifdef VEZL_FIXTURE_CACHE
    return fs::path(VEZL_FIXTURE_CACHE);
#else
    return fs::temp_directory_path() / "vezl-fixtures";
#endif
}

// Built in a private folder, then renamed into place, so test processes running side by side
// never see a half-made fixture.
fs::path cached(const std::string& recipe, const std::string& name, const std::function<void(const fs::path&)>& make)
{
    static std::mutex mutex;
    // The mutex only orders threads of this process. Other processes are kept apart by the
    // per-process work folder and the final rename.
    std::lock_guard lock(mutex);
    const fs::path final = cacheRoot() / recipe / name;
    // ".done" is written inside the work folder before the rename, so a final folder without it is
    // never taken as finished.
    if (fs::exists(final / ".done")) return final;
    fs::create_directories(final.parent_path());
    const fs::path work = final.parent_path() / (name + ".tmp." + std::to_string(::getpid()));
    // Clears anything left behind by an earlier run that had the same process id.
    fs::remove_all(work);
    fs::create_directories(work);
    make(work);
    writeFile(work / ".done", {});
    std::error_code ec;
    // The rename fails when another process has already moved its own finished folder into place.
    // This copy is then dropped, and the other one is used if it has ".done".
    fs::rename(work, final, ec);
    if (ec) {
        fs::remove_all(work);
        if (!fs::exists(final / ".done")) throw std::runtime_error("fixture " + name + ": " + ec.message());
    }
    return final;
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also lands here, because writing to an unopened stream sets its fail state.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void run(const std::string& command)
{
    std::string output;
    // Merging stderr into the pipe puts the tool's error text into the exception message.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    // Any non-zero wait status counts as failure, including a command killed by a signal.
    if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command + "\n" + output);
}

std::vector<std::pair<std::string, fs::path>> filesBelow(const fs::path& folder)
{
    std::vector<std::pair<std::string, fs::path>> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // Relative paths use "/" separators. Sorting them gives a name order, for example
        // "BDMV/CLIPINF/00001.clpi" before "BDMV/PLAYLIST/00000.mpls".
        if (e.is_regular_file() && e.path().filename() != ".done")
            out.emplace_back(fs::relative(e.path(), folder).generic_string(), e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

const DVD& dvdVideo()
{
    // Threads that call at once wait for a single build or look-up, and later calls return the
    // stored paths.
    static std::once_flag once;
    static DVD dvd;
    std::call_once(once, [] {
        const fs::path dir = cached(kRecipe, "dvd", [](const fs::path& work) {
            makeDVDFolder(work / "tree");
            // The image sits in the work folder next to the tree, so both move together in the
            // rename.
            run("genisoimage -quiet -udf -V VEZLDVD -o " + q(work / "dvd.iso") + " " + q(work / "tree"));
        });
        dvd = DVD{dir / "tree", dir / "dvd.iso"};
    });
    return dvd;
}

const BluRay& bluRay()
{
    static std::once_flag once;
    static BluRay bd;
    std::call_once(once, [] {
        const fs::path dir = cached(kRecipe, "bluray", [](const fs::path& work) {
            makeBluRayFolder(work / "tree");
            run("genisoimage -quiet -udf -V VEZLBD -o " + q(work / "bd102.iso") + " " + q(work / "tree"));
            DiscUDFBuilder builder;
            for (const auto& [relative, path] : filesBelow(work / "tree")) builder.addFile(relative, readFile(path));
            // CERTIFICATE holds no files, so filesBelow yields nothing for it and it has to be
            // added by name.
            builder.addDirectory("CERTIFICATE");
            writeFile(work / "bd250.img", builder.build().bytes);
        });
        bd = BluRay{dir / "tree", dir / "bd102.iso", dir / "bd250.img"};
    });
    return bd;
}

} // namespace vezl::test::DiscFixtures
