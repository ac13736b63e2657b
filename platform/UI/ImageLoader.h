#pragma once
// ImageLoader: the application's one loader of pictures from web addresses (posters,
// backdrops, stills, channel logos, cast photos, the player's artwork).
//
// A load goes: memory cache of finished pictures -> disk cache of downloaded bytes -> the
// network. Bytes are decoded and made into the finished picture on the loader's own worker
// threads ("image.decode"), never on the main thread: scaled while decoding where the format
// allows (JPEG), cropped to the frame ("fill") or fitted inside it ("fit"), and clipped to a
// rounded rectangle when a corner radius is asked. Several loads of one address share one
// download; a download nobody waits for any more is abandoned.
//
// Limits built in: only http and https addresses with a host are fetched (compared
// case-insensitively; every redirect is checked again by the HTTP client); a body over
// `maxDownloadBytes` (20 MiB) fails the load and is not kept; Qt's own allocation limit for a
// decoded picture stays in force, so a picture claiming huge dimensions fails instead of
// exhausting memory. A failure is a result, never an exception; cancellation throws
// plat::CancellationError.
//
// The disk cache lives in "<cache home>/vezl/images" (mode 0700), one file per address named by
// its SHA-1, written whole through a temporary file and renamed; it is trimmed to
// `diskCacheBytes`, oldest use first. The memory cache holds finished pictures up to
// `memoryCacheBytes`.
//
// Threads: build, call and destroy on the main thread (it needs the Qt event loop). A load in
// flight keeps what it needs alive, so the loader may go meanwhile.
#include "platform/Dispatch/CancelToken.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QQmlEngine;

namespace plat {

class ImageLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxDownloadBytes = 20ll * 1024 * 1024;

    enum class Scaling {
        fill, // covers the frame, the overflow cropped evenly
        fit,  // inside the frame, aspect kept, the rest transparent
    };

    struct Options {
        QString cacheDirectory; // empty: "<cache home>/vezl/images"
        qint64 diskCacheBytes = 256ll * 1024 * 1024;
        qint64 memoryCacheBytes = 96ll * 1024 * 1024;
        qint64 maxDownloadBytes = kMaxDownloadBytes;
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(15)};
        std::chrono::milliseconds totalTimeout{std::chrono::seconds(60)};
        int decodeThreads = 4;
        QList<QSslCertificate> extraCaCertificates;
    };

    struct Request {
        QUrl url;
        QSize size; // the frame in device pixels; empty: the picture at its own size
        Scaling scaling = Scaling::fill;
        double cornerRadius = 0; // device pixels
        // Where a fitted picture sits in the room the frame leaves: horizontally left, right or
        // centred; vertically always centred.
        Qt::Alignment alignment = Qt::AlignHCenter;
    };

    enum class Failure {
        none,
        refused,     // not an http or https address with a host
        transfer,    // no answer, or a status other than 2xx
        tooLarge,    // the body passed the download cap
        undecodable, // not a picture, or one past the allocation limit
    };

    struct Result {
        QImage image; // null unless failure is none
        Failure failure = Failure::none;
    };

    explicit ImageLoader(QObject* parent = nullptr);
    explicit ImageLoader(Options options, QObject* parent = nullptr);
    ~ImageLoader() override;

    static bool accepts(const QUrl& url);

    // The finished picture for this request when the memory cache holds it.
    std::optional<QImage> cached(const Request& request) const;
    QCoro::Task<Result> load(Request request, CancelToken token = {});

    // The engine's loader: the one attached to it, else one with default options made on first
    // use. attach() replaces an earlier one (tests point the cache at a folder of their own).
    static ImageLoader& of(QQmlEngine& engine);
    static ImageLoader& attach(QQmlEngine& engine, Options options);

    const QString& cacheDirectory() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace plat
