#pragma once

#include <filesystem>

namespace vezl::test {

// A self-signed certificate and key for loopback TLS servers, made once per test process with
// OpenSSL into a private temporary folder. The certificate is its own CA (trust it as the CA
// file) and names 127.0.0.1, 127.0.0.2 and localhost.
class TestCertificate {
public:
    static const TestCertificate& shared();

    const std::filesystem::path& certificatePath() const { return m_certificate; }
    const std::filesystem::path& keyPath() const { return m_key; }

private:
    TestCertificate();

    std::filesystem::path m_certificate;
    std::filesystem::path m_key;
};

} // namespace vezl::test
