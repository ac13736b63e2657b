#include "platform/UI/ImageLoader.h"

#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/WorkerPool.h"
#include "platform/Net/HttpClient.h"
#include "platform/System/PrivateCacheRoot.h"

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

Q_LOGGING_CATEGORY(lcImages, "vezl.ui.images", QtInfoMsg)

namespace plat {

namespace {

constexpr const char* kLoaderName = "vezl.imageLoader";
// Trim the disk cache after this many writes (and once at start).
constexpr int kWritesBetweenTrims = 64;

struct Fetched {
    std::optional<QByteArray> bytes;
    ImageLoader::Failure failure = ImageLoader::Failure::none;
    // Downloaded now (not read from disk): the first load that decodes them stores them.
    std::shared_ptr<std::atomic<bool>> unsaved;
};

// One download, shared by every load of the same address while it runs.
struct Fetch {
    Fetched result;
    bool done = false;
    int waiting = 0;
    std::vector<std::shared_ptr<AsyncEvent>> waiters;
    CancelToken token;
};

QString keyOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

QString memoryKey(const ImageLoader::Request& r)
{
    return QStringLiteral("%1|%2x%3|%4|%5|%6")
        .arg(keyOf(r.url))
        .arg(r.size.width())
        .arg(r.size.height())
        .arg(r.scaling == ImageLoader::Scaling::fill ? 'c' : 'f')
        .arg(r.cornerRadius)
        .arg(int(r.alignment & Qt::AlignHorizontal_Mask));
}

QString defaultFolder()
{
    return QString::fromStdString((PrivateCacheRoot::defaultCacheHome() / "vezl" / "images").string());
}

std::optional<QByteArray> readCached(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    // The modification time marks the last use, which the trim goes by.
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

void trimFolder(const QString& folder, qint64 limit)
{
    QDir dir(folder);
    auto entries = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const auto& e : entries) total += e.size();
    for (const auto& e : entries) {
        if (total <= limit) break;
        total -= e.size();
        QFile::remove(e.absoluteFilePath());
    }
}

bool writeCached(const QString& folder, const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(folder)) return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

// Buffers for big finished pictures, made before they are needed. The first write to a fresh
// allocation of megabytes takes a page fault every 4 KiB, and on a virtual machine those add up
// to tens of milliseconds for one backdrop; a picture of a size made before is decoded into a
// buffer whose pages a worker touched while no load waited for it. Any thread.
class SpareBuffers {
public:
    // Whether a picture of this size and format gets a spare made for the next of its kind.
    static bool worthOne(QSize size, QImage::Format format)
    {
        return qint64(size.width()) * size.height() * QImage::toPixelFormat(format).bitsPerPixel() / 8 >= kMinBytes;
    }

    // A spare of this size and format, else a null picture.
    QImage take(QSize size, QImage::Format format)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = find(size, format);
        if (it == m_spares.end()) return {};
        QImage spare = std::move(*it);
        m_spares.erase(it);
        return spare;
    }

    // Makes a spare of this size and format unless one is kept; the oldest goes when more than
    // kKept are.
    void prepare(QSize size, QImage::Format format)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (find(size, format) != m_spares.end()) return;
        }
        QImage spare(size, format);
        if (spare.isNull()) return;
        spare.fill(0); // writes every page now
        const std::lock_guard lock(m_mutex);
        if (find(size, format) != m_spares.end()) return;
        m_spares.push_back(std::move(spare));
        if (m_spares.size() > kKept) m_spares.erase(m_spares.begin());
    }

private:
    static constexpr qint64 kMinBytes = 1024 * 1024;
    static constexpr std::size_t kKept = 2;

    std::vector<QImage>::iterator find(QSize size, QImage::Format format)
    {
        return std::find_if(m_spares.begin(), m_spares.end(),
                            [&](const QImage& i) { return i.size() == size && i.format() == format; });
    }

    std::mutex m_mutex;
    std::vector<QImage> m_spares;
};

QRectF placed(const QSizeF& picture, const QSizeF& frame, ImageLoader::Scaling scaling,
              Qt::Alignment alignment = Qt::AlignHCenter)
{
    const double sx = frame.width() / picture.width();
    const double sy = frame.height() / picture.height();
    const bool fill = scaling == ImageLoader::Scaling::fill;
    const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = picture * scale;
    double x = (frame.width() - size.width()) / 2;
    if (!fill && (alignment & Qt::AlignLeft)) x = 0;
    if (!fill && (alignment & Qt::AlignRight)) x = frame.width() - size.width();
    return QRectF(x, (frame.height() - size.height()) / 2, size.width(), size.height());
}

// A frame the picture covers with square corners is cut out while decoding: no second picture
// the size of the whole one and no painting pass (a backdrop is megabytes of each). Nothing
// when the picture needs more than a crop and a shrink; then the reader is left unread.
std::optional<QImage> cutWhileDecoding(QImageReader& reader, const ImageLoader::Request& request, SpareBuffers& spares)
{
    const QSize own = reader.size();
    const QSize frame = request.size;
    if (frame.isEmpty() || !own.isValid() || own.isEmpty() || request.scaling != ImageLoader::Scaling::fill ||
        request.cornerRadius > 0 || reader.transformation() != QImageIOHandler::TransformationNone)
        return std::nullopt;
    const QRectF at = placed(own, frame, request.scaling);
    const QSize wanted(int(std::ceil(at.width())), int(std::ceil(at.height())));
    if (wanted.width() > own.width() || wanted.height() > own.height()) return std::nullopt;
    const QRect cut(QPoint((wanted.width() - frame.width()) / 2, (wanted.height() - frame.height()) / 2), frame);
    if (wanted == own) {
        reader.setClipRect(cut);
    } else {
        reader.setScaledSize(wanted);
        reader.setScaledClipRect(cut);
    }
    // The reader writes into a picture of the size and format it makes (a colour JPEG's).
    QImage picture = spares.take(frame, QImage::Format_RGB32);
    if (!reader.read(&picture)) return QImage();
    if (picture.size() != frame) return picture.scaled(frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
}

// Worker thread: decodes `bytes` and makes the finished picture; null when undecodable.
QImage render(const QByteArray& bytes, const ImageLoader::Request& request, SpareBuffers& spares)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize own = reader.size();
    const QSize frame = request.size;
    if (auto cut = cutWhileDecoding(reader, request, spares)) return *cut;
    if (!frame.isEmpty() && own.isValid() && !own.isEmpty()) {
        const QRectF at = placed(own, frame, request.scaling);
        const QSize wanted(int(std::ceil(at.width())), int(std::ceil(at.height())));
        if (wanted.width() < own.width()) reader.setScaledSize(wanted);
    }
    QImage picture = reader.read();
    if (picture.isNull()) return {};
    if (frame.isEmpty()) return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QImage out = spares.take(frame, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) out = QImage(frame, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF at = placed(picture.size(), frame, request.scaling, request.alignment);
    if (request.cornerRadius > 0) {
        QPainterPath clip;
        const QRectF shape = request.scaling == ImageLoader::Scaling::fill ? QRectF(QPointF(0, 0), QSizeF(frame)) : at;
        clip.addRoundedRect(shape, request.cornerRadius, request.cornerRadius);
        painter.setClipPath(clip);
    }
    painter.drawImage(at, picture);
    painter.end();
    return out;
}

} // namespace

struct ImageLoader::State {
    explicit State(Options o)
        : options(std::move(o))
        , folder(options.cacheDirectory.isEmpty() ? defaultFolder() : options.cacheDirectory)
        , pool("image.decode", std::max(1, options.decodeThreads))
    {
        HttpClient::Options http;
        http.idleTimeout = options.idleTimeout;
        http.totalTimeout = options.totalTimeout;
        http.maxBodyBytes = options.maxDownloadBytes;
        http.extraCaCertificates = options.extraCaCertificates;
        http.cachePolicy = HttpClient::CachePolicy::none;
        http.connectionsPerHost = 24; // a page of posters from one image host
        client = std::make_shared<HttpClient>(http);
        memory.setMaxCost(int(std::max<qint64>(1, options.memoryCacheBytes / 1024)));
    }

    static QString nameOf(const QString& key)
    {
        return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    }
    QString pathOf(const QString& key) const { return folder + QLatin1Char('/') + nameOf(key); }

    // Whether the folder may hold the bytes of this address: a picture it surely lacks goes
    // to the network at once, without a turn through the pool to find no file.
    bool mayBeOnDisk(const QString& key) const { return !indexed || onDisk.contains(nameOf(key)); }

    void remember(const QString& key, const QImage& image)
    {
        const int cost = int(std::max<qint64>(1, image.sizeInBytes() / 1024));
        memory.insert(key, new QImage(image), cost);
    }

    const Options options;
    const QString folder;
    std::shared_ptr<HttpClient> client;
    QCache<QString, QImage> memory; // main thread
    std::unordered_map<QString, std::shared_ptr<Fetch>> fetches; // main thread
    // The files the folder held at start plus those written since (a file the trim removed may
    // linger here: it is then looked for and not found). Main thread.
    std::unordered_set<QString> onDisk;
    bool indexed = false;
    std::atomic<int> writes{0};
    SpareBuffers spares; // worker threads
    WorkerPool pool; // last: joined first, before the fields its work reads
};

namespace {

// Fetches the bytes of one address (disk cache, then network) and wakes everyone waiting.
QCoro::Task<> runFetch(std::shared_ptr<ImageLoader::State> state, QString key, QUrl url, std::shared_ptr<Fetch> fetch)
{
    const QString path = state->pathOf(key);
    Fetched result;
    // Named before the await: g++ 12 destroys a capturing temporary inside co_await twice.
    const auto read = [path] { return readCached(path); };
    if (state->mayBeOnDisk(key)) result.bytes = co_await state->pool.run(read);
    if (!result.bytes && !fetch->token.isCancelled()) {
        const auto response = co_await state->client->get(url, fetch->token);
        if (response.failure == HttpClient::Failure::bodyTooLarge) {
            result.failure = ImageLoader::Failure::tooLarge;
        } else if (!response.ok() || response.status < 200 || response.status > 299 || response.body.isEmpty()) {
            result.failure = ImageLoader::Failure::transfer;
        } else {
            result.bytes = response.body;
            result.unsaved = std::make_shared<std::atomic<bool>>(true);
        }
    }
    fetch->result = std::move(result);
    fetch->done = true;
    const auto it = state->fetches.find(key);
    if (it != state->fetches.end() && it->second == fetch) state->fetches.erase(it);
    for (const auto& waiter : fetch->waiters) waiter->set();
}

QCoro::Task<Fetched> bytesFor(std::shared_ptr<ImageLoader::State> state, QUrl url, CancelToken token)
{
    const QString key = keyOf(url);
    std::shared_ptr<Fetch> fetch = state->fetches[key];
    if (!fetch) {
        fetch = std::make_shared<Fetch>();
        state->fetches[key] = fetch;
        runFetch(state, key, url, fetch);
    }
    auto event = std::make_shared<AsyncEvent>();
    fetch->waiters.push_back(event);
    ++fetch->waiting;
    {
        const auto registration = token.onCancel([event] { event->set(); });
        while (!fetch->done && !token.isCancelled()) co_await event->wait();
    }
    --fetch->waiting;
    std::erase(fetch->waiters, event);
    if (!fetch->done) {
        if (fetch->waiting == 0) fetch->token.cancel();
        throw CancellationError();
    }
    // A copy by name: g++ 12 moves from a member named in co_return, which would empty the
    // result for the other loads of the same download.
    Fetched copy = fetch->result;
    co_return copy;
}

QCoro::Task<ImageLoader::Result> runLoad(std::shared_ptr<ImageLoader::State> state, ImageLoader::Request request,
                                         CancelToken token)
{
    using Failure = ImageLoader::Failure;
    token.throwIfCancelled();
    if (!ImageLoader::accepts(request.url)) co_return ImageLoader::Result{{}, Failure::refused};
    const QString key = memoryKey(request);
    if (const QImage* hit = state->memory.object(key)) co_return ImageLoader::Result{*hit, Failure::none};
    const Fetched fetched = co_await bytesFor(state, request.url, token);
    token.throwIfCancelled();
    if (!fetched.bytes) co_return ImageLoader::Result{{}, fetched.failure};
    SpareBuffers* spares = &state->spares;
    const auto make = [bytes = *fetched.bytes, request, spares] { return render(bytes, request, *spares); };
    QImage image = co_await state->pool.run(make);
    if (!image.isNull() && SpareBuffers::worthOne(image.size(), image.format()))
        state->pool.async([spares, size = image.size(), format = image.format()] { spares->prepare(size, format); });
    token.throwIfCancelled();
    const QString path = state->pathOf(keyOf(request.url));
    if (image.isNull()) {
        // Bytes that do not decode are not kept for the next try either.
        if (!fetched.unsaved) {
            state->onDisk.erase(ImageLoader::State::nameOf(keyOf(request.url)));
            state->pool.async([path] { QFile::remove(path); });
        }
        co_return ImageLoader::Result{{}, Failure::undecodable};
    }
    if (fetched.unsaved && fetched.unsaved->exchange(false)) {
        const QString folder = state->folder;
        const qint64 limit = state->options.diskCacheBytes;
        const bool trim = ++state->writes % kWritesBetweenTrims == 0;
        state->onDisk.insert(ImageLoader::State::nameOf(keyOf(request.url)));
        state->pool.async([folder, path, bytes = *fetched.bytes, limit, trim] {
            if (!writeCached(folder, path, bytes)) qCInfo(lcImages) << "a picture could not be cached on disk";
            if (trim) trimFolder(folder, limit);
        });
    }
    state->remember(key, image);
    co_return ImageLoader::Result{std::move(image), Failure::none};
}

// Trims the folder and learns which files it holds, once at start.
QCoro::Task<> indexFolder(std::shared_ptr<ImageLoader::State> state)
{
    const auto scan = [dir = state->folder, limit = state->options.diskCacheBytes] {
        trimFolder(dir, limit);
        return QDir(dir).entryList(QDir::Files);
    };
    const QStringList names = co_await state->pool.run(scan);
    for (const QString& name : names) state->onDisk.insert(name);
    state->indexed = true;
}

} // namespace

ImageLoader::ImageLoader(QObject* parent)
    : ImageLoader(Options{}, parent)
{
}

ImageLoader::ImageLoader(Options options, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>(std::move(options)))
{
    indexFolder(m_state);
}

ImageLoader::~ImageLoader() = default;

bool ImageLoader::accepts(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

std::optional<QImage> ImageLoader::cached(const Request& request) const
{
    if (!accepts(request.url)) return std::nullopt;
    if (const QImage* hit = m_state->memory.object(memoryKey(request))) return *hit;
    return std::nullopt;
}

QCoro::Task<ImageLoader::Result> ImageLoader::load(Request request, CancelToken token)
{
    return runLoad(m_state, std::move(request), std::move(token));
}

const QString& ImageLoader::cacheDirectory() const { return m_state->folder; }

ImageLoader& ImageLoader::of(QQmlEngine& engine)
{
    if (auto* loader = engine.findChild<ImageLoader*>(QString::fromLatin1(kLoaderName), Qt::FindDirectChildrenOnly)) {
        return *loader;
    }
    return attach(engine, Options{});
}

ImageLoader& ImageLoader::attach(QQmlEngine& engine, Options options)
{
    const auto old = engine.findChildren<ImageLoader*>(QString::fromLatin1(kLoaderName), Qt::FindDirectChildrenOnly);
    for (auto* loader : old) {
        loader->setObjectName(QString());
        loader->deleteLater();
    }
    auto* loader = new ImageLoader(std::move(options), &engine);
    loader->setObjectName(QString::fromLatin1(kLoaderName));
    return *loader;
}

} // namespace plat
