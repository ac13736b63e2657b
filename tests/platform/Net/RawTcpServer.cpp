#include "tests/platform/Net/RawTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vezl::test {

RawTcpServer::RawTcpServer(std::string reply)
    : m_reply(std::move(reply))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listener, 8) != 0)
        throw std::runtime_error("RawTcpServer: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawTcpServer::~RawTcpServer()
{
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

void RawTcpServer::serve()
{
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Read what the client sent first, so closing does not reset the connection early.
        pollfd c{fd, POLLIN, 0};
        char buf[4096];
        if (::poll(&c, 1, 500) > 0) (void)::recv(fd, buf, sizeof buf, 0);
        (void)::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        if (::poll(&c, 1, 200) > 0) (void)::recv(fd, buf, sizeof buf, 0);
        ::close(fd);
    }
}

} // namespace vezl::test
