// Serves a file at /file from a loopback test server for the download comparisons: prints the
// URL, then runs until stdin closes.
#include "tests/support/TestHttpServer.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: loopback_file_serve FILE\n";
        return 2;
    }
    vezl::test::TestHttpServer server;
    server.serve("/file", vezl::test::HttpAnswer::fromFile(argv[1]));
    std::cout << server.url("/file") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
