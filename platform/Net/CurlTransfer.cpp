/*
 * Runs blocking HTTP and HTTPS transfers through libcurl's multi interface, with one easy handle
 * reused across calls. perform() follows redirects itself, hop by hop: it configures each hop, a
 * poll loop drives it and enforces idle and total time-outs and cancellation, and header callbacks
 * parse its lines into a pending head. Only the final non-redirect answer's head reaches the head
 * handler, after checks on Content-Length agreement and Content-Encoding; body bytes then stream
 * to the body handler. The callbacks share the Impl's Run state with the calling thread, while
 * cancel() reaches it through atomics and a multi wakeup. fetch() builds a size-capped in-memory
 * body on top of perform().
 */
#include "platform/Net/CurlTransfer.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/UrlOrigin.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init must run once before any handle is made, so every constructor passes through
// this once_flag.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Compares case without regard to ASCII case, passing each char through unsigned char, since
// std::tolower on a negative char is undefined.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Leading blanks are only spaces and tabs; trailing ones also include CR and LF, which end each
// header line curl hands over.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool isHttpScheme(std::string_view scheme)
{
    return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

// Maps curl's result onto the coarse failure kinds callers see; any code not listed here counts as
// a connection failure.
CurlTransfer::Failure classify(CURLcode code)
{
    using F = CurlTransfer::Failure;
    switch (code) {
    case CURLE_OK: return F::none;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return F::dns;
    case CURLE_OPERATION_TIMEDOUT: return F::timedOut;
    case CURLE_URL_MALFORMAT: return F::badUrl;
    case CURLE_TOO_MANY_REDIRECTS: return F::tooManyRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return F::tls;
    // Schemes are checked before curl sees a URL; from curl this means an HTTP/0.9 answer.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR: return F::protocol;
    default: return F::connection;
    }
}

// Accepts only a whole, non-negative decimal after trimming: "12" gives 12, while "12a", "-1" or
// "" give nothing.
std::optional<std::int64_t> parseLength(std::string_view text)
{
    text = trim(text);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

// Every Content-Length value of a head, lists ("5, 5") split. Nothing when they name more than
// one length (or one is not a length); the one length, or no value, otherwise.
std::optional<std::optional<std::int64_t>> agreedContentLength(const CurlTransfer::HeaderList& headers)
{
    // With no Content-Length field the loop never runs, and the result holds an empty inner
    // optional, not a conflict.
    std::optional<std::int64_t> agreed;
    bool any = false;
    for (const auto& [name, value] : headers) {
        if (!equalsIgnoringCase(name, "Content-Length")) continue;
        std::string_view rest = value;
        while (true) {
            const auto comma = rest.find(',');
            const auto length = parseLength(rest.substr(0, comma));
            // After the first value, every later one must parse and equal it: "5, 5" agrees on 5,
            // while "5, 6" or "abc, 5" return nothing.
            if (any && (!length || length != agreed)) return std::nullopt;
            if (!any) agreed = length;
            any = true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // A lone value that is not a length stays as it was: no length.
    return agreed;
}

// The first content coding other than identity that the answer's Content-Encoding fields name.
std::optional<std::string> contentCoding(const CurlTransfer::HeaderList& headers)
{
    // Fields are scanned in order and comma lists are split, so "identity, gzip" yields gzip and
    // "identity" alone yields nothing.
    for (const auto& [name, value] : headers) {
        if (!equalsIgnoringCase(name, "Content-Encoding")) continue;
        std::string_view rest = value;
        while (true) {
            const auto comma = rest.find(',');
            const auto coding = trim(rest.substr(0, comma));
            if (!coding.empty() && !equalsIgnoringCase(coding, "identity")) return std::string(coding);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return std::nullopt;
}

std::string encodedMessage(std::string_view coding)
{
    // Keeps at most 40 characters and shows each one outside printable ASCII as '?', so the
    // message stays one printable line whatever the field holds.
    std::string shown;
    for (const char c : coding.substr(0, 40)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return "the answer's body is encoded (Content-Encoding: " + shown + "), not the resource's own bytes";
}

} // namespace

bool isRedirectStatus(long status)
{
    // Only these statuses are followed; 300 or 304 are final answers even when they carry a
    // Location.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpUrl(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    if (!isHttpScheme(url.substr(0, colon))) return false;
    return url.substr(colon + 1).starts_with("//");
}

bool isSafeHeader(std::string_view name, std::string_view value)
{
    // Names must be tokens made of ASCII letters, digits and these marks; values may hold anything
    // but CR, LF and NUL, which would split or cut the line curl sends.
    static constexpr std::string_view tokenMarks = "!#$%&'*+-.^_`|~";
    if (name.empty()) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 0x80) && tokenMarks.find(c) == std::string_view::npos) return false;
    }
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Returns the first field whose name matches without case.
std::optional<std::string> CurlTransfer::ResponseHead::header(std::string_view name) const
{
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

const char* CurlTransfer::toString(Failure failure)
{
    switch (failure) {
    case Failure::none: return "none";
    case Failure::cancelled: return "cancelled";
    case Failure::timedOut: return "timed out";
    case Failure::connection: return "connection failed";
    case Failure::dns: return "host not found";
    case Failure::tls: return "TLS failure";
    case Failure::protocol: return "protocol error";
    case Failure::badUrl: return "bad URL";
    case Failure::badScheme: return "scheme not allowed";
    case Failure::tooManyRedirects: return "too many redirects";
    case Failure::stopped: return "stopped";
    case Failure::bodyTooLarge: return "body too large";
    case Failure::conflictingLength: return "conflicting Content-Length";
    case Failure::encodedBody: return "encoded body";
    }
    return "unknown";
}

// The easy and multi handles live as long as the transfer and are reused by each perform();
// cancelled is never cleared, while tokenFired is reset for each perform().
struct CurlTransfer::Impl {
    Options options;
    Easy easy;
    Multi multi;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> tokenFired{false}; // the running perform()'s token was cancelled

    bool stopRequested() const { return cancelled.load() || tokenFired.load(); }
    void wake() { curl_multi_wakeup(multi.get()); }

    // State of the running perform(); touched only by its thread (curl calls back on it).
    struct Run {
        const HeadHandler* onHead = nullptr;
        const BodyHandler* onBody = nullptr;
        Result* result = nullptr;
        ResponseHead pending;
        bool isRedirect = false; // this hop's answer is a redirect we follow ourselves
        bool headDelivered = false;
        bool stopped = false;
        bool conflictingLength = false; // the head was refused, not delivered
        std::string refusedCoding;      // the head was refused for this Content-Encoding
        // Time of the last header line or body chunk; runHop measures the idle time-out from it.
        Clock::time_point lastProgress;
    } run;

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* user);
    static size_t onBodyBytes(char* data, size_t size, size_t count, void* user);
    static CURLcode onSslContext(CURL*, void* sslCtx, void* user);

    bool deliverHead();
    void configureHop(const Request& request, const std::string& url, curl_slist* headers);
    CURLcode runHop(const CancelToken* token, Clock::time_point deadline, Failure& ownFailure);
};

// curl calls this for every header line of every answer, interim and redirect answers included, so
// each status line starts a fresh pending head.
size_t CurlTransfer::Impl::onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Impl*>(user);
    auto& r = self->run;
    const size_t n = size * count;
    r.lastProgress = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        r.pending = ResponseHead{};
        r.isRedirect = false;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // "HTTP/1.1 200 OK" gives "200" and "HTTP/2 204" gives "204"; a code that does not
            // parse leaves the status at 0.
            auto code = trim(line.substr(sp + 1, 3));
            long v = 0;
            std::from_chars(code.data(), code.data() + code.size(), v);
            r.pending.status = v;
        }
        return n;
    }
    if (trim(line).empty()) {
        // End of one answer's head: interim answers and redirects we follow are not reported.
        const long status = r.pending.status;
        if (status >= 100 && status < 200) return n;
        if (isRedirectStatus(status) && r.pending.header("Location")) {
            r.isRedirect = true;
            return n;
        }
        // A refused head makes this return 0, which curl takes as a write error and which aborts
        // the transfer; stopped records that the abort came from here.
        if (!self->deliverHead()) {
            r.stopped = true;
            return 0;
        }
        return n;
    }
    auto colon = line.find(':');
    // Lines without a colon are skipped.
    if (colon == std::string_view::npos) return n;
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    r.pending.headers.emplace_back(std::move(name), std::move(value));
    return n;
}

// Builds the final head once. It returns false when the Content-Length values conflict, when a 2xx
// answer names a content coding other than identity, or when the head handler refuses; the flags
// it leaves tell perform() which failure to report.
bool CurlTransfer::Impl::deliverHead()
{
    auto& r = run;
    if (r.headDelivered) return true;
    char* effective = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    r.pending.finalUrl = effective ? effective : "";
    const auto length = agreedContentLength(r.pending.headers);
    if (!length) {
        r.conflictingLength = true;
        return false;
    }
    // Only successful answers are held to the identity rule, so an error answer with a coding is
    // still delivered.
    if (r.pending.status >= 200 && r.pending.status <= 299) {
        if (auto coding = contentCoding(r.pending.headers)) {
            r.refusedCoding = std::move(*coding);
            return false;
        }
    }
    r.pending.contentLength = *length;
    // headDelivered is set before the handler runs, so later chunks and the check after the hop
    // loop never deliver the head twice, even when the handler refused it.
    r.headDelivered = true;
    r.result->head = r.pending;
    if (*r.onHead && !(*r.onHead)(*r.result->head)) return false;
    return true;
}

size_t CurlTransfer::Impl::onBodyBytes(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Impl*>(user);
    auto& r = self->run;
    const size_t n = size * count;
    if (r.isRedirect) return n; // the body of a redirect we follow
    // Cancellation is checked both before and after the handler, so a stop that arrives while the
    // handler blocks ends the transfer at this chunk rather than the next.
    if (self->stopRequested()) return CURL_WRITEFUNC_ERROR;
    if (!r.headDelivered && !self->deliverHead()) {
        r.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (n == 0) return 0;
    r.result->bodyBytes += static_cast<std::int64_t>(n);
    if (*r.onBody && !(*r.onBody)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n))) {
        r.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Blocking in the handler is back-pressure, not a stalled server.
    r.lastProgress = Clock::now();
    if (self->stopRequested()) return CURL_WRITEFUNC_ERROR;
    return n;
}

// Adds each PEM certificate read from extraCaPem to the TLS context's store, alongside those
// already in it. Reading stops at the first read that yields no certificate, and if none was added
// the connection fails with CURLE_SSL_CERTPROBLEM.
CURLcode CurlTransfer::Impl::onSslContext(CURL*, void* sslCtx, void* user)
{
    auto* self = static_cast<Impl*>(user);
    const std::string& pem = self->options.extraCaPem;
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return CURLE_SSL_CERTPROBLEM;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    int added = 0;
    while (true) {
        std::unique_ptr<X509, X509Deleter> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) break;
        if (X509_STORE_add_cert(store, cert.get()) == 1) ++added;
    }
    return added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

CurlTransfer::CurlTransfer()
    : CurlTransfer(Options{})
{
}

// Either handle may come back null; perform() then fails with a connection failure instead of
// using it.
CurlTransfer::CurlTransfer(Options options)
    : impl_(std::make_unique<Impl>())
{
    globalInit();
    impl_->options = std::move(options);
    impl_->easy.reset(curl_easy_init());
    impl_->multi.reset(curl_multi_init());
}

// Detaches the easy handle from the multi before the members' deleters run; multi, declared after
// easy, is cleaned up first.
CurlTransfer::~CurlTransfer()
{
    if (impl_->multi && impl_->easy) curl_multi_remove_handle(impl_->multi.get(), impl_->easy.get());
}

// Nothing resets cancelled, so this call and every later perform() end as cancelled; the wakeup
// makes a runHop blocked in curl_multi_poll return at once.
void CurlTransfer::cancel() noexcept
{
    impl_->cancelled.store(true);
    if (impl_->multi) curl_multi_wakeup(impl_->multi.get());
}

bool CurlTransfer::isCancelled() const noexcept { return impl_->cancelled.load(); }

// Every option is set on each hop because the reused handle keeps options from earlier hops and
// calls; for the same reason an absent range is cleared with nullptr.
void CurlTransfer::Impl::configureHop(const Request& request, const std::string& url, curl_slist* headers)
{
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // perform() follows redirects itself, so it can check each target's scheme and origin and drop
    // the caller's headers once the origin changes.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, which are unusable in a multi-threaded
    // process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOBODY, request.head ? 1L : 0L);
    // Puts a handle that last sent a HEAD back to a plain GET.
    if (!request.head) curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // A receive buffer that stays in the core's cache: 512 KiB (fewer, larger reads) measured
    // 10-15 % slower on loopback than 64 KiB, each read's copy evicting the last.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBodyBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.idleTimeout.count()));
    // An empty user agent passes null, so curl sends no User-Agent header.
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.empty() ? nullptr : options.userAgent.c_str());
    // The process's own trust store, where one is named as the curl tool and OpenSSL name it;
    // the library's built-in bundle otherwise.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile);
    if (!options.extraCaPem.empty()) {
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    }
    if (request.range) {
        // A first of 100 with no last gives "100-", up to the end; a first of 100 and a last of
        // 199 gives "100-199".
        std::string range = std::to_string(request.range->first) + "-";
        if (request.range->last) range += std::to_string(*request.range->last);
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str()); // curl copies the string
    } else {
        curl_easy_setopt(h, CURLOPT_RANGE, nullptr);
    }
}

// Runs one request to its end. `ownFailure` is set when the loop itself ends it (time-out,
// cancellation); curl's code is returned otherwise.
CURLcode CurlTransfer::Impl::runHop(const CancelToken* token, Clock::time_point deadline, Failure& ownFailure)
{
    // Each pass lets curl make progress and drains its completion messages, then checks
    // cancellation and both time-outs before sleeping in curl_multi_poll.
    CURLM* m = multi.get();
    curl_multi_add_handle(m, easy.get());
    run.lastProgress = Clock::now();
    CURLcode code = CURLE_OK;
    bool finished = false;
    while (!finished) {
        int running = 0;
        curl_multi_perform(m, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (stopRequested() || (token && token->isCancelled())) {
            ownFailure = Failure::cancelled;
            break;
        }
        const auto now = Clock::now();
        const auto idleEnd = run.lastProgress + options.idleTimeout;
        // Every header line and body chunk moves the idle end forward, so a slow but steady answer
        // never idles out, while the deadline still bounds the whole perform(), redirects
        // included.
        if (now >= idleEnd || now >= deadline) {
            ownFailure = Failure::timedOut;
            break;
        }
        // The poll waits until the nearer time-out, but at most one second, so
        // token->isCancelled() is checked again at least that often; 0.2 ms left rounds up to 1
        // ms, and max() keeps the wait above 0.
        const auto wait = std::min({idleEnd - now, deadline - now, Clock::duration(std::chrono::seconds(1))});
        const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        curl_multi_poll(m, nullptr, 0, std::max(waitMs, 1), nullptr);
    }
    // The handle leaves the multi after every hop, so configureHop can change its options and the
    // next hop can add it again.
    curl_multi_remove_handle(m, easy.get());
    return code;
}

CurlTransfer::Result CurlTransfer::perform(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody,
                                           const CancelToken* token)
{
    Result result;
    auto fail = [&](Failure f, std::string message) {
        result.failure = f;
        result.message = std::move(message);
        return result;
    };
    if (!impl_->easy || !impl_->multi) return fail(Failure::connection, "curl could not be initialised");
    if (!isHttpUrl(request.url)) return fail(Failure::badScheme, "only http and https URLs are fetched");
    const auto firstOrigin = UrlOrigin::of(request.url);
    if (!firstOrigin) return fail(Failure::badUrl, "the URL does not parse");
    // This is checked before any network work, so a cancelled transfer or token opens no
    // connection.
    if (impl_->cancelled.load() || (token && token->isCancelled())) return fail(Failure::cancelled, "cancelled");

    // tokenFired belongs to this call's token, so it is cleared here; the registered callback sets
    // it and wakes the poll.
    impl_->tokenFired.store(false);
    CancelToken::Registration registration;
    if (token)
        registration = token->onCancel([impl = impl_.get()] {
            impl->tokenFired.store(true);
            impl->wake();
        });

    // The bytes asked for are the resource's own, never a compressed form of them.
    Slist withCustom(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    // Headers that fail isSafeHeader are dropped without notice, a Range header yields to
    // request.range, and Accept-Encoding yields to the forced identity.
    for (const auto& [name, value] : request.headers) {
        if (!isSafeHeader(name, value)) continue;
        if (request.range && equalsIgnoringCase(name, "Range")) continue;
        if (equalsIgnoringCase(name, "Accept-Encoding")) continue;
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // curl_slist_append returns the list's head, which withCustom takes back.
        withCustom.reset(curl_slist_append(withCustom.release(), line.c_str()));
    }
    // Once a redirect leaves the first origin, the rest of the chain goes without them.
    bool crossedOrigin = false;
    // Used on every hop after the origin has changed: the identity request stays and all of the
    // caller's headers go.
    const Slist identityOnly(curl_slist_append(nullptr, "Accept-Encoding: identity"));

    const auto start = Clock::now();
    // A totalTimeout of zero means no total limit, so only the idle time-out applies.
    const auto deadline =
        impl_->options.totalTimeout.count() > 0 ? start + impl_->options.totalTimeout : Clock::time_point::max();
    // Run is reset because Impl outlives each call; flags left by an earlier perform() would
    // otherwise misreport this one.
    impl_->run = Impl::Run{};
    impl_->run.onHead = &onHead;
    impl_->run.onBody = &onBody;
    impl_->run.result = &result;

    std::string url = request.url;
    // Each pass fetches one answer; a redirect that is followed loops again with the next URL.
    for (int hop = 0;; ++hop) {
        impl_->run.pending = ResponseHead{};
        impl_->run.isRedirect = false;
        impl_->configureHop(request, url, crossedOrigin ? identityOnly.get() : withCustom.get());
        Failure own = Failure::none;
        const CURLcode code = impl_->runHop(token, deadline, own);
        // The failures are tested in this order so that the specific reasons the callbacks
        // recorded win over the generic stopped flag and over the abort code curl returns after a
        // refused head or body.
        if (own == Failure::cancelled || impl_->stopRequested()) return fail(Failure::cancelled, "cancelled");
        if (own == Failure::timedOut) {
            // Both time-outs end the same way; the message tells them apart by whether the
            // deadline has passed.
            const bool total = Clock::now() >= deadline;
            return fail(Failure::timedOut, total ? "total time-out" : "idle time-out");
        }
        if (impl_->run.conflictingLength)
            return fail(Failure::conflictingLength, "the answer's Content-Length fields disagree");
        if (!impl_->run.refusedCoding.empty())
            return fail(Failure::encodedBody, encodedMessage(impl_->run.refusedCoding));
        if (impl_->run.stopped) return fail(Failure::stopped, "stopped by the caller");
        if (code != CURLE_OK) return fail(classify(code), curl_easy_strerror(code));
        if (!impl_->run.isRedirect) break;

        // With maxRedirects 2, hops 0 and 1 may redirect and a redirect at hop 2 fails, so two
        // redirects are followed.
        if (hop >= impl_->options.maxRedirects) return fail(Failure::tooManyRedirects, "too many redirects");
        char* next = nullptr;
        // CURLINFO_REDIRECT_URL holds the absolute target curl resolved from the Location field,
        // even though curl itself does not follow it.
        curl_easy_getinfo(impl_->easy.get(), CURLINFO_REDIRECT_URL, &next);
        if (!next) return fail(Failure::protocol, "redirect without a usable Location");
        std::string target(next);
        if (!isHttpUrl(target)) return fail(Failure::badScheme, "redirect to a scheme other than http or https");
        const auto origin = UrlOrigin::of(target);
        if (!origin) return fail(Failure::badUrl, "redirect target does not parse");
        // Each target is compared with the first request's origin, not with the previous hop's.
        if (*origin != *firstOrigin) crossedOrigin = true;
        url = std::move(target);
    }
    // A HEAD answer, or an empty body, never reaches the body handler.
    if (!impl_->run.headDelivered && !impl_->deliverHead()) {
        // These are the same refusals as inside the loop, now for a head that is only completed
        // here.
        if (impl_->run.conflictingLength)
            return fail(Failure::conflictingLength, "the answer's Content-Length fields disagree");
        if (!impl_->run.refusedCoding.empty())
            return fail(Failure::encodedBody, encodedMessage(impl_->run.refusedCoding));
        return fail(Failure::stopped, "stopped by the caller");
    }
    if (!result.head) return fail(Failure::protocol, "no answer");
    return result;
}

CurlTransfer::Result CurlTransfer::fetch(const Request& request, std::vector<std::uint8_t>& body, std::size_t maxBody,
                                         const CancelToken* token)
{
    body.clear();
    bool tooLarge = false;
    Result result = perform(
        request,
        [&](const ResponseHead& head) {
            // The body is reserved only when the announced length fits the cap, so a large
            // Content-Length cannot make it allocate more than maxBody.
            if (head.contentLength && static_cast<std::uint64_t>(*head.contentLength) <= maxBody)
                body.reserve(static_cast<std::size_t>(*head.contentLength));
            return true;
        },
        [&](std::span<const std::uint8_t> bytes) {
            // With maxBody 1000, 900 bytes held and a 200-byte chunk, the total of 1100 exceeds
            // the cap, so the transfer stops and none of that chunk is kept.
            if (body.size() + bytes.size() > maxBody) {
                tooLarge = true;
                return false;
            }
            body.insert(body.end(), bytes.begin(), bytes.end());
            return true;
        },
        token);
    // perform() reports any refusal by the body handler as stopped; only a refusal caused by the
    // cap is renamed, and the partial body is discarded.
    if (tooLarge && result.failure == Failure::stopped) {
        result.failure = Failure::bodyTooLarge;
        result.message = "body larger than " + std::to_string(maxBody) + " bytes";
        body.clear();
    }
    return result;
}

} // namespace plat
