#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace vezl::test {

// A loopback TCP server (127.0.0.1) that answers every connection with fixed bytes and closes
// it: a peer that is not an HTTP server.
class RawTcpServer {
public:
    explicit RawTcpServer(std::string reply);
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    int port() const { return m_port; }

private:
    void serve();

    std::string m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace vezl::test
