/*
 * Builds a self-signed P-256 certificate with OpenSSL on the first call to shared(), then writes
 * it and its key as PEM into a fresh folder under VEZL_TEST_TMP or the system temporary folder.
 * Each OpenSSL object and file is owned by a unique_ptr with a matching deleter, so whenever
 * fail() throws, everything made so far is freed.
 */
#include "tests/support/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace vezl::test {

namespace {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("test certificate: " + what); }

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the context, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores its own copy of the extension, so the unique_ptr may free this one on
    // return.
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) fail(std::string("extension ") + value);
}

std::filesystem::path privateFolder()
{
    const char* base = std::getenv("VEZL_TEST_TMP");
    std::filesystem::path root = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "tls-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place and creates the folder with owner-only access,
    // so the filled-in pattern is the path to return.
    if (!mkdtemp(pattern.data())) fail("cannot make a folder in " + root.string());
    return pattern;
}

} // namespace

const TestCertificate& TestCertificate::shared()
{
    // Made once per process with thread-safe initialisation; if the constructor throws, the next
    // call tries again.
    static const TestCertificate instance;
    return instance;
}

TestCertificate::TestCertificate()
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert) fail("X509_new");
    // Version value 2 means X.509 v3, which the extensions below need.
    X509_set_version(cert.get(), 2);
    // Masked to 31 bits, so the serial is positive and fits a long.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::random_device{}() & 0x7fffffff));
    // Valid from one day ago to thirty days ahead, so a clock a little off still finds it current.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vezl loopback test"),
                               -1, -1, 0);
    // Issuer name equals subject name, as a self-signed certificate has it.
    X509_set_issuer_name(cert.get(), name);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("signing");

    const auto dir = privateFolder();
    m_certificate = dir / "server.crt";
    m_key = dir / "server.key";
    std::unique_ptr<std::FILE, FileClose> certFile(std::fopen(m_certificate.c_str(), "w"));
    std::unique_ptr<std::FILE, FileClose> keyFile(std::fopen(m_key.c_str(), "w"));
    if (!certFile || !keyFile) fail("cannot write into " + dir.string());
    if (PEM_write_X509(certFile.get(), cert.get()) != 1 ||
        PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("PEM output");
}

} // namespace vezl::test
