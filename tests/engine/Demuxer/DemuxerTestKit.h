#pragma once
// Shared by the demuxer tests: what FFmpeg's own tool reports for a file, a fixture base that
// checks every packet read was freed, and small file helpers.

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vezl::test {

// Runs a shell command and returns its standard output; throws when it fails.
inline std::string commandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
    const int status = pclose(pipe.release());
    if (status != 0) throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command);
    return out;
}

inline std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ffprobe's view of a file: streams with their packet counts, and the container's times.
struct FFprobeReport {
    struct Stream {
        std::string codecType;
        std::string codecName;
        int64_t packets = 0;
    };
    std::vector<Stream> streams;
    std::optional<double> durationSeconds;
    std::optional<double> startSeconds;
};

inline std::optional<double> jsonSeconds(const nlohmann::json& object, const char* key)
{
    if (!object.contains(key)) return std::nullopt;
    return std::stod(object[key].get<std::string>());
}

inline FFprobeReport ffprobe(const std::string& input)
{
    const auto json = nlohmann::json::parse(
        commandOutput("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,nb_read_packets:"
                      "format=duration,start_time -of json " +
                      shellQuoted(input)));
    FFprobeReport report;
    for (const auto& s : json["streams"])
        report.streams.push_back(
            {s.value("codec_type", ""), s.value("codec_name", ""), std::stoll(s.value("nb_read_packets", "0"))});
    report.durationSeconds = jsonSeconds(json["format"], "duration");
    report.startSeconds = jsonSeconds(json["format"], "start_time");
    return report;
}

// Every test that reads packets must hand all of them back.
class PacketBalancedTest : public ::testing::Test {
protected:
    void SetUp() override { outstandingAtStart_ = brisen::PacketBalanceTracker::outstanding(); }
    void TearDown() override
    {
        EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), outstandingAtStart_) << "packets leaked";
    }

private:
    int64_t outstandingAtStart_ = 0;
};

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A fresh folder for one test's files under the build tree's test folder.
inline std::filesystem::path scratchFolder(const std::string& name)
{
    const char* root = std::getenv("VEZL_TEST_TMP");
    auto folder =
        std::filesystem::path(root && *root ? root : "/tmp") / ("demuxer-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Reads every packet and counts them per stream.
inline std::map<int, int64_t> packetsPerStream(brisen::Demuxer& demuxer)
{
    std::map<int, int64_t> counts;
    while (auto packet = demuxer.readPacket()) ++counts[packet->stream_index];
    return counts;
}

} // namespace vezl::test
