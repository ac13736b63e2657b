// Track lists, tags, cover art, fonts and the stream-level operations of an opened source.
#include "engine/Demuxer/Demuxer.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/MediaFixtures.h"

using namespace brisen;
using namespace vezl::test;

namespace {

// Every test here inherits the leak check: the number of outstanding packets when the test ends
// must equal the number when it began.
class DemuxerTracks : public PacketBalancedTest { };

TEST_F(DemuxerTracks, ArabicEnglishAndUntaggedAudioWithTextSubtitles)
{
    Demuxer demuxer;
    demuxer.open(mediaFixture("arabic-english-und.mkv").string());
    // Track ids are stream indices: stream 0 is the video, streams 1 to 3 are the audio tracks, 4
    // and 5 the subtitles, and the calls below show that index 6 is already past the end.
    const auto audio = demuxer.audioTrackInfos();
    ASSERT_EQ(audio.size(), 3u);
    struct Want {
        int id;
        std::optional<std::string> language;
        std::string name;
        bool isDefault;
    };
    // Matroska's "und" is no language at all: the track is named by its index.
    const std::vector<Want> want = {
        {1, "ara", "ARA (aac)", false}, {2, "eng", "ENG (aac)", true}, {3, std::nullopt, "Track 3 (aac)", false}};
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(audio[i].id, want[i].id);
        EXPECT_EQ(audio[i].language, want[i].language);
        EXPECT_EQ(audio[i].name, want[i].name);
        EXPECT_EQ(audio[i].codec, "aac");
        EXPECT_EQ(audio[i].channels, 2);
        EXPECT_EQ(audio[i].isDefault, want[i].isDefault);
        EXPECT_FALSE(audio[i].isAtmos);
        EXPECT_FALSE(audio[i].isExternal);
        // No audio track carries an ASS header; only the styled subtitle track below does.
        EXPECT_FALSE(audio[i].assHeader);
    }

    const auto subtitles = demuxer.subtitleTrackInfos();
    ASSERT_EQ(subtitles.size(), 2u);
    EXPECT_EQ(subtitles[0].id, 4);
    // The name of the first decoder FFmpeg registers for the codec.
    EXPECT_EQ(subtitles[0].codec, "srt");
    EXPECT_EQ(subtitles[0].name, "ARA (srt)");
    // The first subtitle track is expected to come out forced, while its channel count stays 0
    // because subtitles have none.
    EXPECT_TRUE(subtitles[0].isForced);
    EXPECT_EQ(subtitles[0].channels, 0);
    EXPECT_FALSE(subtitles[0].assHeader);
    EXPECT_EQ(subtitles[1].codec, "ssa");
    ASSERT_TRUE(subtitles[1].assHeader);
    // An rfind starting at 0 can only match at 0, so this checks that the header begins with the
    // section name.
    EXPECT_EQ(subtitles[1].assHeader->rfind("[Script Info]", 0), 0u);
    EXPECT_NE(subtitles[1].assHeader->find("Style: Default,DejaVu Sans"), std::string::npos);
    // The header must not contain a NUL character, so a terminator byte must not have been counted
    // into its length.
    EXPECT_EQ(subtitles[1].assHeader->find('\0'), std::string::npos);

    // The first audio stream by type is stream 1, right after the video at index 0.
    EXPECT_EQ(demuxer.firstAudioStreamIndexByType(), 1);
    EXPECT_TRUE(demuxer.isVideoStream(0));
    EXPECT_FALSE(demuxer.isVideoStream(1));
    EXPECT_FALSE(demuxer.isVideoStream(6));
    // Out-of-range indices such as 6 and -1 give false or nullptr here rather than failing.
    EXPECT_FALSE(demuxer.isVideoStream(-1));
    EXPECT_NE(demuxer.stream(5), nullptr);
    EXPECT_EQ(demuxer.stream(6), nullptr);
    EXPECT_EQ(demuxer.stream(-1), nullptr);
    EXPECT_FALSE(demuxer.streamCodecUnresolved(0));
    // An index with no stream counts as unresolved, so callers get true for both a missing stream
    // and an unknown codec.
    EXPECT_TRUE(demuxer.streamCodecUnresolved(6));
}

TEST_F(DemuxerTracks, TitlesFlagsAndChannelsFromTheMultiTrackFile)
{
    Demuxer demuxer;
    demuxer.open(mediaFixture("multi-audio-subs.mkv").string());
    const auto audio = demuxer.audioTrackInfos();
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(audio[1].name, "GER (ac3)");
    EXPECT_EQ(audio[1].channels, 6);
    EXPECT_EQ(audio[2].name, "Commentary");
    EXPECT_EQ(audio[2].codec, "eac3");
    EXPECT_TRUE(audio[2].isCommentary);
    // Whatever the codec, isAtmos stays false for this E-AC-3 commentary track.
    EXPECT_FALSE(audio[2].isAtmos) << "FFmpeg 5.1 does not report Atmos";
    const auto subtitles = demuxer.subtitleTrackInfos();
    ASSERT_EQ(subtitles.size(), 2u);
    EXPECT_EQ(subtitles[1].name, "Styled");
    EXPECT_EQ(subtitles[1].language, "ara");
}

TEST_F(DemuxerTracks, DiscardingStreamsDeliversOnlyTheKeptOnes)
{
    Demuxer demuxer;
    demuxer.open(mediaFixture("arabic-english-und.mkv").string());
    // Only streams 0 and 2 are kept: the video and the second audio track.
    demuxer.discardAllStreamsExcept({0, 2});
    // Packets that stream analysis already buffered are dropped by the seek.
    demuxer.seek(0);
    const auto counts = packetsPerStream(demuxer);
    EXPECT_GT(counts.at(0), 0);
    EXPECT_GT(counts.at(2), 0);
    // Exactly two keys prove that no packet of streams 1, 3, 4 or 5 came through after the seek.
    EXPECT_EQ(counts.size(), 2u);
}

TEST_F(DemuxerTracks, TagsAndCoverArt)
{
    Demuxer tagged;
    tagged.open(mediaFixture("aac.m4a").string());
    const auto metadata = tagged.mediaMetadata();
    EXPECT_EQ(metadata.title, "Fixture Tone");
    EXPECT_EQ(metadata.artist, "Vezl Tests");
    // A file with tags but no embedded picture leaves artworkData empty.
    EXPECT_FALSE(metadata.artworkData);

    Demuxer cover;
    cover.open(mediaFixture("aac-cover.m4a").string());
    const auto withCover = cover.mediaMetadata();
    ASSERT_TRUE(withCover.artworkData);
    ASSERT_GT(withCover.artworkData->size(), 8u);
    // Bytes 1 to 3 of a PNG signature spell PNG, which shows that the picture's bytes come through
    // unchanged.
    EXPECT_EQ((*withCover.artworkData)[1], 'P');
    EXPECT_EQ((*withCover.artworkData)[2], 'N');
    EXPECT_EQ((*withCover.artworkData)[3], 'G');
    // The cover is stored as a stream in the container, yet it must appear neither as a track nor
    // as video.
    EXPECT_TRUE(cover.audioTrackInfos().size() == 1u) << "the cover is no track";
    for (unsigned i = 0; i < cover.formatContext()->nb_streams; ++i)
        EXPECT_FALSE(cover.isVideoStream(static_cast<int32_t>(i))) << "cover art is no video stream";
}

// Attachments with varied names and types: fonts by type, or by extension under no real type.
TEST_F(DemuxerTracks, FontAttachmentsAreRecognisedByTypeOrByExtension)
{
    // The folder is emptied and recreated, so files from an earlier run cannot leak into this one.
    const auto folder = scratchFolder("fonts");
    struct Attachment {
        std::string file, mimetype;
        bool isFont;
    };
    // The cases are: a generic type with a font extension in capitals counts as a font; a real
    // image type beats a .ttf extension; plain text is no font; and a font type counts even on a
    // .bin file.
    const std::vector<Attachment> attachments = {{"Arial.TTF", "application/octet-stream", true},
                                                 {"picture.ttf", "image/png", false},
                                                 {"Serif.otf", "font/otf", true},
                                                 {"notes.txt", "text/plain", false},
                                                 {"blob.bin", "application/x-truetype-font", true}};
    // One ffmpeg run encodes a one-second test pattern and attaches every file. The
    // -metadata:s:t:i option sets the mimetype of the i-th attachment stream.
    std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:duration=1 -c:v libx264 -preset ultrafast";
    for (size_t i = 0; i < attachments.size(); ++i) {
        writeText(folder / attachments[i].file, "font bytes " + std::to_string(i));
        command += " -attach " + shellQuoted((folder / attachments[i].file).string()) +
            " -metadata:s:t:" + std::to_string(i) + " mimetype=" + attachments[i].mimetype;
    }
    // Redirecting stderr puts ffmpeg's messages into the captured output, and commandOutput throws
    // if the encode exits nonzero.
    commandOutput(command + " " + shellQuoted((folder / "fonts.mkv").string()) + " 2>&1");

    Demuxer demuxer;
    demuxer.open((folder / "fonts.mkv").string());
    std::vector<FontAttachment> want;
    for (size_t i = 0; i < attachments.size(); ++i) {
        if (!attachments[i].isFont) continue;
        // The expected bytes are rebuilt exactly as writeText wrote them, for each font in
        // attachment order.
        const std::string bytes = "font bytes " + std::to_string(i);
        want.push_back(
            {attachments[i].file, attachments[i].mimetype, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    // The comparison needs the same fonts in the same order, with equal names, mimetypes and data.
    EXPECT_EQ(demuxer.fontAttachmentInfos(), want);
}

} // namespace
