// Loopback read bench for the engine's HTTP reader.
//   http_reader_bench serve FILE   serves FILE at /file from a loopback server, prints the URL,
//                                  and runs until stdin closes
//   http_reader_bench read URL     opens the URL with AVIOReader and reads it to the end through
//                                  its AVIOContext, as FFmpeg does; prints the byte count
#include "engine/IO/HTTP/AVIOReader.h"
#include "tests/support/TestHttpServer.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

int serve(const std::string& file)
{
    vezl::test::TestHttpServer server;
    server.serve("/file", vezl::test::HttpAnswer::fromFile(file));
    std::cout << server.url("/file") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int read(const std::string& url)
{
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
    reader.markClosed();
    reader.close();
    if (reader.fileSize() < 0 || total != static_cast<std::uint64_t>(reader.fileSize())) {
        std::cerr << "read " << total << " of " << reader.fileSize() << " bytes\n";
        return 1;
    }
    std::cout << total << " bytes (" << sum % 251 << ")\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "read") return read(argv[2]);
    std::cerr << "usage: http_reader_bench serve FILE | read URL\n";
    return 2;
}
