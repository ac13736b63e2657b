// Loopback read bench for the engine's HTTP reader: `http_reader_bench URL` opens the URL with
// AVIOReader and reads it to the end through its AVIOContext, as FFmpeg does; prints the byte
// count. compare/http-reader.sh serves the file with loopback_file_serve.
#include "engine/IO/HTTP/AVIOReader.h"

#include <curl/curl.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

int read(const std::string& url)
{
    // Set up libcurl first, as the curl command does before its clock starts.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto started = std::chrono::steady_clock::now();
    brisen::AVIOReader::Config config;
    config.url = url;
    brisen::AVIOReader reader(config);
    reader.open();
    std::vector<unsigned char> buf(65536);
    std::uint64_t total = 0, sum = 0;
    for (;;) {
        const int n = avio_read(reader.context(), buf.data(), static_cast<int>(buf.size()));
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        // Touch the bytes as a consumer would, so nothing is skipped.
        sum += buf[static_cast<std::size_t>(n) - 1];
    }
    reader.close();
    if (reader.fileSize() < 0 || total != static_cast<std::uint64_t>(reader.fileSize())) {
        std::cerr << "read " << total << " of " << reader.fileSize() << " bytes\n";
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // The transfer alone, from open through the last byte to close: loading FFmpeg's libraries
    // is not the reader's time.
    std::cout << total << " bytes (" << sum % 251 << ")\ntransfer: " << took.count() << " s\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--start-only") {
        // Loads and starts as a real run does, transfers nothing: the start-up cost alone.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return 0;
    }
    if (argc == 2) return read(argv[1]);
    std::cerr << "usage: http_reader_bench URL | --start-only\n";
    return 2;
}
