// Downloads a URL with CurlTransfer into a discarding sink and prints the byte count; the
// measured side of compare/curl-transfer.sh. Linked lean, like the curl command it is set against.
#include "platform/Net/CurlTransfer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: curl_transfer_fetch URL | --start-only\n";
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT); // as the curl command does before its clock starts
    // Loads and starts as a real run does, transfers nothing: the start-up cost alone.
    if (std::string(argv[1]) == "--start-only") return 0;
    const auto started = std::chrono::steady_clock::now();
    plat::CurlTransfer transfer;
    plat::CurlTransfer::Request request;
    request.url = argv[1];
    std::uint64_t sum = 0;
    auto result = transfer.perform(request, {}, [&](std::span<const std::uint8_t> bytes) {
        sum += bytes.back(); // touch the bytes as a consumer would
        return true;
    });
    if (!result.ok()) {
        std::cerr << "fetch failed: " << result.message << "\n";
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cout << result.bodyBytes << " bytes (" << sum % 251 << ")\ntransfer: " << took.count() << " s\n";
    return 0;
}
