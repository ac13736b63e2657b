// The image loader against a loopback server: real JPEG and PNG bytes, scripted failures,
// the disk and memory caches and cancellation.
#include "platform/UI/ImageLoader.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/CancelToken.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <string>

namespace {

using plat::ImageLoader;
using vezl::test::HttpAnswer;
using vezl::test::TestHttpServer;

// A poster-shaped picture: red on its left half, blue on its right half (or the other way).
std::string twoHalvesJpeg(QSize size = QSize(500, 750), bool blueFirst = false)
{
    // The channel values 220 and 20 sit well clear of the 150 and 100 limits used by reddish() and
    // bluish(), so small JPEG colour shifts don't change which check a pixel passes.
    const QColor red(220, 20, 20), blue(20, 20, 220);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The left half gets width / 2 columns and the right half gets the rest, so an odd width
    // leaves no column unpainted; at 500 x 750 each half is 250 wide.
    painter.fillRect(0, 0, size.width() / 2, size.height(), blueFirst ? blue : red);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), blueFirst ? red : blue);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // A bit-by-bit CRC-32, as PNG chunk checksums need. 0u - (crc & 1u) is all ones when the
        // low bit is set and zero otherwise, so the polynomial is XORed in only for set bits,
        // without a branch. The register starts at all ones and the result is inverted.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims 60000 x 60000 pixels, followed by a scrap of image data.
std::string hugePng()
{
    // The file is built chunk by chunk, so each chunk carries a valid length and checksum and the
    // decoder reaches the header's size before it reaches any pixel data.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Each chunk is its payload length as 4 big-endian bytes, then the type and payload, then the
    // CRC over type plus payload.
    auto chunk = [&](const char* type, const QByteArray& payload) {
        char length[4];
        qToBigEndian<quint32>(quint32(payload.size()), length);
        png.append(length, 4);
        const QByteArray typed = QByteArray(type) + payload;
        png.append(typed);
        char crc[4];
        qToBigEndian<quint32>(crc32(typed), crc);
        png.append(crc, 4);
    };
    // The 13 header bytes are width and height as big-endian 32-bit values, then bit depth and
    // colour type, with the rest left zero. At 8 bits and 4 channels, 60000 x 60000 would decode
    // to 14,400,000,000 bytes, and the loader is expected to report this as undecodable.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(60000, header.data());
    qToBigEndian<quint32>(60000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    chunk("IHDR", header);
    chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    chunk("IEND", {});
    return png.toStdString();
}

// Holds the test server, a temporary cache folder and the loader. Members are initialised in
// declaration order, and loader's initialiser calls make(), which reads folder, so folder must
// stay declared before loader.
struct Rig {
    TestHttpServer server;
    QTemporaryDir folder;
    std::unique_ptr<ImageLoader> loader = make();

    // Builds a loader whose cache is folder/images; calling it again gives a fresh loader over the
    // same disk cache, which the caching test uses to stand for a later run.
    std::unique_ptr<ImageLoader> make()
    {
        ImageLoader::Options options;
        options.cacheDirectory = folder.path() + "/images";
        return std::make_unique<ImageLoader>(options);
    }

    QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(server.url(path))); }

    // Starts the load, waits up to 20 s with the event loop turning, and turns a missing value
    // into a transfer failure with a null image, so every caller gets a Result back.
    ImageLoader::Result load(ImageLoader& with, ImageLoader::Request request, plat::CancelToken token = {})
    {
        auto outcome = std::make_shared<vezl::test::Outcome<ImageLoader::Result>>();
        vezl::test::captureInto(with.load(std::move(request), std::move(token)), outcome);
        EXPECT_TRUE(vezl::test::waitUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
        return outcome->value.value_or(ImageLoader::Result{{}, ImageLoader::Failure::transfer});
    }
    ImageLoader::Result load(ImageLoader::Request request) { return load(*loader, std::move(request)); }
};

// Pixel checks with wide margins: fully opaque and strongly red or strongly blue. clear() means
// fully transparent, which the rounded corners and the side bands of a fitted picture must be.
bool reddish(QRgb p) { return qAlpha(p) == 255 && qRed(p) > 150 && qBlue(p) < 100; }
bool bluish(QRgb p) { return qAlpha(p) == 255 && qBlue(p) > 150 && qRed(p) < 100; }
bool clear(QRgb p) { return qAlpha(p) == 0; }

TEST(ImageLoader, MakesThePictureAtTheFrameCroppedOrFittedAndRoundedOffTheMainThread)
{
    struct Case {
        const char* name;
        ImageLoader::Scaling scaling;
        QSize frame;
        double radius;
        std::vector<std::pair<QPoint, bool (*)(QRgb)>> pixels;
        Qt::Alignment alignment = Qt::AlignHCenter;
    };
    // The 500 x 750 picture, red then blue, into a 200 x 200 frame: filled it becomes
    // 200 x 300 with 50 rows cut off above and below (both halves side by side); fitted it is
    // 133 x 200 in the middle, clear at both sides, or against the side it is aligned to. The
    // fitted frames differ only in their alignment: each must be made for its own.
    const std::vector<Case> cases = {
        {"fill, square corners", ImageLoader::Scaling::fill, {200, 200}, 0,
         {{{1, 1}, reddish}, {{198, 198}, bluish}, {{50, 100}, reddish}, {{150, 100}, bluish}}},
        {"fill, rounded", ImageLoader::Scaling::fill, {200, 200}, 24,
         {{{1, 1}, clear}, {{198, 198}, clear}, {{12, 100}, reddish}, {{188, 100}, bluish}}},
        {"fit", ImageLoader::Scaling::fit, {200, 200}, 0,
         {{{10, 100}, clear}, {{190, 100}, clear}, {{50, 100}, reddish}, {{150, 100}, bluish}}},
        {"fit, rounded on the picture", ImageLoader::Scaling::fit, {200, 200}, 20,
         {{{34, 1}, clear}, {{60, 5}, reddish}, {{165, 198}, clear}}},
        {"fit, on the left",
         ImageLoader::Scaling::fit,
         {200, 200},
         0,
         {{{2, 100}, reddish}, {{120, 100}, bluish}, {{150, 100}, clear}, {{197, 100}, clear}},
         Qt::AlignLeft},
        {"fit, on the right",
         ImageLoader::Scaling::fit,
         {200, 200},
         0,
         {{{2, 100}, clear}, {{50, 100}, clear}, {{80, 100}, reddish}, {{197, 100}, bluish}},
         Qt::AlignRight},
        {"fill ignores the alignment",
         ImageLoader::Scaling::fill,
         {200, 200},
         0,
         {{{1, 100}, reddish}, {{198, 100}, bluish}},
         Qt::AlignRight},
    };
    Rig rig;
    rig.server.serve("/poster.jpg", HttpAnswer::bytes(twoHalvesJpeg(), "image/jpeg"));
    // Fitted, 500 x 750 scales by 200/750 to about 133 x 200. Centred, it spans x 33 to 166, so x
    // 50 is red, x 150 is blue, and x 10 and x 190 are clear. Aligned left it spans x 0 to 133, so
    // x 120 is blue and x 150 is clear. Aligned right it spans x 67 to 200, so x 50 is clear and x
    // 80 is red.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = rig.load({rig.url("/poster.jpg"), c.frame, c.scaling, c.radius, c.alignment});
        ASSERT_EQ(result.failure, ImageLoader::Failure::none);
        ASSERT_EQ(result.image.size(), c.frame);
        for (const auto& [at, test] : c.pixels) {
            EXPECT_TRUE(test(result.image.pixel(at))) << "at " << at.x() << "," << at.y() << " "
                                                      << std::hex << result.image.pixel(at);
        }
    }
    // Without a frame the picture comes at its own size.
    const auto whole = rig.load({rig.url("/poster.jpg"), QSize(), ImageLoader::Scaling::fill, 0});
    // An empty QSize frame skips scaling, so the image keeps the JPEG's own 500 x 750.
    EXPECT_EQ(whole.image.size(), QSize(500, 750));
}

// Backdrops into one frame, one after another: the later ones are made in buffers kept ready
// from the earlier ones, and every picture keeps its own pixels whatever is made after it.
TEST(ImageLoader, BackdropsOfOneFrameEachKeepTheirOwnPixels)
{
    struct Case {
        const char* name;
        ImageLoader::Scaling scaling;
        double radius;
        int left, right; // columns inside the picture's left and right halves
    };
    // 1280 x 720 into 1280 x 440: filled it is cut while decoding (or painted, when rounded);
    // fitted it is 782 x 440 in the middle.
    const std::vector<Case> cases = {
        {"cut while decoding", ImageLoader::Scaling::fill, 0, 100, 1180},
        {"painted, rounded", ImageLoader::Scaling::fill, 24, 100, 1180},
        {"painted, fitted", ImageLoader::Scaling::fit, 0, 400, 900},
    };
    // Filled, the widths already match, so the picture stays 1280 x 720 with 140 rows cut above
    // and below. Fitted, it scales by 440/720 to about 782 wide and spans x 249 to 1031, so
    // columns 400 and 900 fall in its left and right halves.
    const QSize frame(1280, 440);
    Rig rig;
    // The colour order alternates, so a picture overwritten by the next one, or made in a buffer
    // still holding the previous one, shows the wrong colour in each half.
    const std::vector<bool> blueFirst = {false, true, false, true};
    for (std::size_t i = 0; i < blueFirst.size(); ++i) {
        rig.server.serve("/b" + std::to_string(i) + ".jpg",
                         HttpAnswer::bytes(twoHalvesJpeg(QSize(1280, 720), blueFirst[i]), "image/jpeg"));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QImage> made;
        for (std::size_t i = 0; i < blueFirst.size(); ++i) {
            const auto result = rig.load({rig.url("/b" + std::to_string(i) + ".jpg"), frame, c.scaling, c.radius});
            ASSERT_EQ(result.failure, ImageLoader::Failure::none);
            ASSERT_EQ(result.image.size(), frame);
            made.push_back(result.image);
            vezl::test::spinFor(std::chrono::milliseconds(150)); // the next buffer is made meanwhile
        }
        // The pictures are checked only after all four are made, so a later load writing into an
        // earlier picture's buffer would show up here.
        for (std::size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            const QRgb left = made[i].pixel(c.left, 220), right = made[i].pixel(c.right, 220);
            EXPECT_TRUE(blueFirst[i] ? bluish(left) && reddish(right) : reddish(left) && bluish(right))
                << std::hex << left << " " << right;
        }
    }
}

TEST(ImageLoader, RefusesOtherSchemesAndEndsEveryFailureAsAResult)
{
    Rig rig;
    rig.server.serve("/missing.jpg", HttpAnswer::status(404, "no"));
    rig.server.serve("/page.html", HttpAnswer::bytes("<html><img src=x></html>", "text/html"));
    rig.server.serve("/cut.jpg", HttpAnswer::bytes(twoHalvesJpeg().substr(0, 400), "image/jpeg"));
    rig.server.serve("/huge.png", HttpAnswer::bytes(hugePng(), "image/png"));
    // One byte over kMaxDownloadBytes, so only the limit itself can turn this download away as
    // tooLarge.
    rig.server.serve("/big.jpg", HttpAnswer::bytes(std::string(ImageLoader::kMaxDownloadBytes + 1, 'x'), "image/jpeg"));
    // The redirect leads to a file: address; the request reached the server, yet the load must
    // still end as a transfer failure.
    rig.server.serve("/away.jpg", HttpAnswer::redirect(302, "file:///etc/hostname"));
    const QString origin = QString::fromStdString(rig.server.origin());
    // The decoders say what they found wrong.
    vezl::test::ExpectedWarnings decoders({"qt.gui.imageio.jpeg", "libpng", "Corrupt JPEG"});
    struct Case {
        QString url;
        ImageLoader::Failure failure;
        // Refused addresses must never reach the loopback server, and the closed-port case goes to
        // a different port, so in both cases the server sees no request.
        bool asksTheServer;
    };
    const std::vector<Case> cases = {
        {"ftp://127.0.0.1/poster.jpg", ImageLoader::Failure::refused, false},
        {"file:///etc/hostname", ImageLoader::Failure::refused, false},
        {"qrc:/qt/qml/Vezl/UI/qmldir", ImageLoader::Failure::refused, false},
        {"image://icon/film", ImageLoader::Failure::refused, false},
        {"http:///poster.jpg", ImageLoader::Failure::refused, false},
        {origin.toUpper().replace("HTTP://", "HtTp://") + "/missing.jpg", ImageLoader::Failure::transfer, true},
        {origin + "/page.html", ImageLoader::Failure::undecodable, true},
        {origin + "/cut.jpg", ImageLoader::Failure::undecodable, true},
        {origin + "/huge.png", ImageLoader::Failure::undecodable, true},
        {origin + "/big.jpg", ImageLoader::Failure::tooLarge, true},
        {origin + "/away.jpg", ImageLoader::Failure::transfer, true},
        {"http://127.0.0.1:" + QString::number(vezl::test::closedPort()) + "/p.jpg", ImageLoader::Failure::transfer,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Requests are cleared for each case, so the asksTheServer check sees only this case's
        // traffic.
        rig.server.clearRequests();
        const auto result = rig.load({QUrl(c.url), QSize(152, 228), ImageLoader::Scaling::fill, 12});
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_EQ(!rig.server.requests().empty(), c.asksTheServer);
    }
    // Nothing that failed was kept on disk.
    EXPECT_TRUE(QDir(rig.loader->cacheDirectory()).entryList(QDir::Files).isEmpty());
}

TEST(ImageLoader, SharesOneDownloadAndAnswersLaterLoadsFromMemoryAndDisk)
{
    Rig rig;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    // The gate holds the answer back before its headers, so both loads start while the download is
    // still pending and must attach to one request.
    rig.server.serve("/p.jpg", HttpAnswer::bytes(twoHalvesJpeg(), "image/jpeg").stallBeforeHead(gate));
    const ImageLoader::Request card{rig.url("/p.jpg"), QSize(152, 228), ImageLoader::Scaling::fill, 12};
    const ImageLoader::Request hero{rig.url("/p.jpg"), QSize(400, 200), ImageLoader::Scaling::fill, 0};

    auto first = std::make_shared<vezl::test::Outcome<ImageLoader::Result>>();
    auto second = std::make_shared<vezl::test::Outcome<ImageLoader::Result>>();
    vezl::test::captureInto(rig.loader->load(card), first);
    vezl::test::captureInto(rig.loader->load(hero), second);
    ASSERT_TRUE(rig.server.waitForRequests("/p.jpg", 1));
    // This short spin after the first request gives the second load time to start its own
    // download, if it were going to, before the gate opens.
    vezl::test::spinFor(std::chrono::milliseconds(100));
    gate->open();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->value && second->value);
    EXPECT_EQ(second->value->failure, ImageLoader::Failure::none);
    EXPECT_EQ(first->value->image.size(), QSize(152, 228));
    EXPECT_EQ(second->value->image.size(), QSize(400, 200));
    EXPECT_EQ(rig.server.requests("/p.jpg").size(), 1u) << "two loads of one address share one download";

    // The same frame again: from memory at once.
    const auto hit = rig.loader->cached(card);
    // cached() answers synchronously for the exact request; a different frame of the same address
    // misses, so memory entries depend on the frame and not on the address alone.
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, first->value->image);
    EXPECT_FALSE(rig.loader->cached({card.url, QSize(100, 150), card.scaling, card.cornerRadius}));

    // A new loader over the same folder (a later run) reads the bytes from disk.
    ASSERT_TRUE(vezl::test::waitUntil(
        [&] { return !QDir(rig.loader->cacheDirectory()).entryList(QDir::Files).isEmpty(); }));
    // The test first waits for the disk cache to hold a file and then replaces the loader, so the
    // new loader can only find the picture through the folder; the request count staying at 1
    // proves that it did.
    rig.loader = rig.make();
    const auto again = rig.load({card.url, QSize(100, 150), card.scaling, 0});
    EXPECT_EQ(again.failure, ImageLoader::Failure::none);
    EXPECT_EQ(rig.server.requests("/p.jpg").size(), 1u) << "the second run found the picture on disk";
    // Also once the new loader has looked through its folder, and for a picture it wrote itself.
    rig.loader = rig.make();
    // The second fresh loader gets 300 ms to look through its folder before it loads, which covers
    // finding the picture after that look rather than before it.
    vezl::test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.load({card.url, QSize(90, 135), card.scaling, 0}).failure, ImageLoader::Failure::none);
    rig.server.serve("/q.jpg", HttpAnswer::bytes(twoHalvesJpeg(), "image/jpeg"));
    EXPECT_EQ(rig.load({rig.url("/q.jpg"), QSize(90, 135), card.scaling, 0}).failure, ImageLoader::Failure::none);
    // Two files are now on disk: the earlier picture and q.jpg, written by this loader; the 80 x
    // 120 load of q.jpg must then succeed without asking the server again.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return QDir(rig.loader->cacheDirectory()).entryList(QDir::Files).size() == 2; }));
    EXPECT_EQ(rig.load({rig.url("/q.jpg"), QSize(80, 120), card.scaling, 0}).failure, ImageLoader::Failure::none);
    EXPECT_EQ(rig.server.requests("/p.jpg").size(), 1u) << "the picture on disk was found after the look";
    EXPECT_EQ(rig.server.requests("/q.jpg").size(), 1u);
    // The cache folder must not be readable by group or others.
    EXPECT_EQ(QFile(rig.loader->cacheDirectory()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

TEST(ImageLoader, ACancelledLoadEndsAtOnceWhileTheServerStillHoldsTheAnswer)
{
    Rig rig;
    auto gate = std::make_shared<vezl::test::HttpGate>();
    rig.server.serve("/slow.jpg", HttpAnswer::bytes(twoHalvesJpeg(), "image/jpeg").stallBeforeHead(gate));
    plat::CancelToken token;
    auto outcome = std::make_shared<vezl::test::Outcome<ImageLoader::Result>>();
    vezl::test::captureInto(rig.loader->load({rig.url("/slow.jpg"), QSize(10, 10), {}, 0}, token), outcome);
    ASSERT_TRUE(rig.server.waitForRequests("/slow.jpg", 1));
    // Cancelling while the server still holds the answer must end the task within 2 s with
    // CancellationError, not with a Result.
    token.cancel();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return outcome->done; }, std::chrono::seconds(2)));
    EXPECT_TRUE(outcome->threw<plat::CancellationError>());
    // The loader may go while nothing waits; the held answer is let go by the server's end.
    rig.loader.reset();
    gate->open();
}

} // namespace
