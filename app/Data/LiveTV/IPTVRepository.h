#pragma once
// IPTVRepository: the channel lists of the installed M3U add-ons. It keeps their addresses,
// fetches the first playlist that loads, parses it into channels (dropping nameless, geo-blocked,
// adult, non-https and repeated entries), curates them into titled rails for an Arabic-speaking
// audience, caches the rails until the sources change, and searches channel names.
//
// Fetching: each address in order, two attempts each, 600 ms apart (on the injected scheduler);
// a GET with the desktop-browser User-Agent that must answer 200 with a body holding "#EXTINF",
// at most `TransferOptions::maxBodyBytes` long (4 MiB unless set). The first playlist that loads
// wins. Only http and https are fetched, also after redirects.
//
// Failures: loadRails() throws IPTVError (the last attempt's) or plat::CancellationError when its
// token is cancelled; a playlist without usable channels is an empty list, not an error.
// searchChannels() never throws.
//
// Threads: build and call on the main thread (it has the Qt event loop). Operations may overlap:
// each one re-reads the state after every await, and whichever ingest finishes last decides the
// caches. The transfers (libcurl, blocking), parsing, curating, searching and even copying and
// freeing big channel lists run on the repository's own two worker threads ("iptv"), so the main
// thread never waits for a large list. Work in flight keeps what it needs alive, so the
// repository may be destroyed meanwhile. parse() and curate() are pure and may run on any
// thread; for a large list they spread their work over the processors ("iptv-part" threads) for
// the length of the call. No address is logged beyond its scheme, host and last path component.
#include "app/Data/LiveTV/LiveChannel.h"
#include "app/Data/LiveTV/LiveRail.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Net/CurlTransfer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class IPTVRepository {
public:
    static constexpr const char* kBrowserUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/124.0.0.0 Safari/537.36";

    struct Timings {
        std::chrono::milliseconds retryPause{600}; // between the two attempts of one address
    };

    struct TransferOptions : plat::CurlTransfer::Options {
        std::size_t maxBodyBytes = 4u << 20; // a longer playlist is refused
    };

    struct Environment {
        TransferOptions transfer = defaultTransferOptions();
        Timings timings;
        plat::Scheduler* scheduler = nullptr; // the system scheduler when null
    };

    // 60 s without progress, 120 s for a whole request, the browser User-Agent, bodies up to
    // 4 MiB; nothing is cached.
    static TransferOptions defaultTransferOptions();

    IPTVRepository();
    explicit IPTVRepository(Environment environment);
    ~IPTVRepository();
    IPTVRepository(const IPTVRepository&) = delete;
    IPTVRepository& operator=(const IPTVRepository&) = delete;

    // A list that differs (order counts) replaces the sources and drops the cached rails; the
    // channels of the last load stay for searching.
    void setUserSources(const QStringList& sources);
    const QStringList& userSources() const;

    // The cached rails unless forced or none; else fetch, parse and curate. Empty without sources
    // or without a usable channel (the caches then stay as they were).
    QCoro::Task<std::vector<LiveRail>> loadRails(bool forceReload, plat::CancelToken token = {});
    // At most 300 channels whose lower-cased name holds the trimmed, lower-cased query, those that
    // begin with it first; nothing for a query under two characters. Loads first when nothing was
    // ever loaded and sources are set (a failure then gives nothing).
    QCoro::Task<std::vector<LiveChannel>> searchChannels(QString query, plat::CancelToken token = {});

    // The cached rails; null when nothing is cached.
    const std::vector<LiveRail>* cachedRails() const;
    const std::vector<LiveChannel>& allChannels() const;

    // The channels of an M3U text, in playlist order. Never fails.
    static std::vector<LiveChannel> parse(const QString& text);
    // The same over UTF-8 bytes (invalid bytes read as U+FFFD); what loading uses.
    static std::vector<LiveChannel> parseUtf8(QByteArrayView bytes);
    // The lower-cased name of each channel, in the same order: what curation and search compare.
    static std::vector<QString> lowercasedNames(const std::vector<LiveChannel>& channels);
    // The ordered rails of a channel list; every channel is in at most one rail.
    static std::vector<LiveRail> curate(const std::vector<LiveChannel>& channels);
    // The same with each channel's lower-cased name given (same order and length).
    static std::vector<LiveRail> curate(const std::vector<LiveChannel>& channels,
                                        const std::vector<QString>& lowercasedNames);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
