/*
 * Checks how the paste sheet's model turns typed text into a playable address. The static parse
 * maps each text to either a normalized QUrl or one Refusal reason. A model instance keeps
 * canPlay, message and playRequested in step with the text last set. Results are compared as
 * std::variant, so a case passes only when both the alternative and its value match.
 */
#include "app/Screens/Shell/ResolveSheetModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using vezl::ResolveSheetModel;
using Refusal = ResolveSheetModel::Refusal;

TEST(ResolveSheetModel, AcceptsWebLinksAndLocalFilesOnly)
{
    // Each row pairs raw input with the single outcome parse must give: either the normalized URL
    // or the refusal kind.
    struct Case {
        const char* text;
        std::variant<QUrl, Refusal> expected;
    };
    // Web links come back trimmed with a lowercased scheme. File links and bare absolute paths
    // come back as local-file URLs with dot segments resolved, so /tmp/../etc becomes /etc.
    // Whitespace-only text counts as empty, not as a missing scheme.
    const Case cases[] = {
        {"https://cdn.example/movie.mkv", QUrl("https://cdn.example/movie.mkv")},
        {"  http://cdn.example/live.m3u8?token=a%20b \n", QUrl("http://cdn.example/live.m3u8?token=a%20b")},
        {"HTTPS://cdn.example/a", QUrl("https://cdn.example/a")},
        {"https://cdn.example/stream", QUrl("https://cdn.example/stream")}, // no extension needed
        {"file:///home/u/Videos/a.mp4", QUrl::fromLocalFile("/home/u/Videos/a.mp4")},
        {"FILE://localhost/tmp/b.mkv", QUrl::fromLocalFile("/tmp/b.mkv")},
        {"/media/disk/film one.mkv", QUrl::fromLocalFile("/media/disk/film one.mkv")},
        {"/tmp/../etc/x.ts", QUrl::fromLocalFile("/etc/x.ts")},
        {"", Refusal::empty},
        {"   \n\t", Refusal::empty},
        {"cdn.example/movie.mkv", Refusal::noScheme},
        {"movie.mkv", Refusal::noScheme},
        {"ftp://cdn.example/a.mkv", Refusal::unsupportedScheme},
        {"data:video/mp4;base64,AAAA", Refusal::unsupportedScheme},
        {"concat:/a.ts", Refusal::unsupportedScheme},
        {"pipe:0", Refusal::unsupportedScheme},
        {"javascript:alert(1)", Refusal::unsupportedScheme},
        {"https:///nohost", Refusal::noHost},
        {"file://server.example/share/a.mkv", Refusal::remoteFile},
        {"http://exa mple.com/", Refusal::notALink},
    };
    for (const Case& c : cases) {
        const auto parsed = ResolveSheetModel::parse(QString::fromUtf8(c.text));
        // The streamed text names the failing case, since the comparison alone reports only the
        // values.
        EXPECT_EQ(parsed, c.expected) << c.text;
    }
}

TEST(ResolveSheetModel, RefusalsCarryAnArabicMessageAndPlayOnlyALink)
{
    ResolveSheetModel model;
    QSignalSpy played(&model, &ResolveSheetModel::playRequested);
    // A fresh model has no text, so it refuses to play yet shows no message.
    EXPECT_FALSE(model.canPlay());
    EXPECT_TRUE(model.message().isEmpty()); // an empty field says nothing

    model.setUrlText("ftp://cdn.example/a.mkv");
    EXPECT_FALSE(model.canPlay());
    // A refusal fills the message with text containing this fixed phrase; the streamed message
    // shows what was produced instead.
    EXPECT_TRUE(model.message().contains(QString::fromUtf8("لا تُقبل"))) << model.message().toStdString();
    model.play(); // Return with a refused text: nothing
    EXPECT_EQ(played.count(), 0);

    // The spaces and the newline are trimmed before parsing, so this text is accepted and the
    // message clears.
    model.setUrlText(" https://cdn.example/a.mkv\n");
    EXPECT_TRUE(model.canPlay());
    EXPECT_TRUE(model.message().isEmpty());
    model.play();
    ASSERT_EQ(played.count(), 1);
    // The signal's first argument carries the trimmed URL, not the raw text.
    EXPECT_EQ(played.at(0).at(0).toUrl(), QUrl("https://cdn.example/a.mkv"));

    // Every refusal except empty must have a message; empty is left out because an empty field
    // says nothing.
    for (Refusal r :
         {Refusal::notALink, Refusal::noScheme, Refusal::unsupportedScheme, Refusal::noHost, Refusal::remoteFile}) {
        EXPECT_FALSE(ResolveSheetModel::describe(r).isEmpty());
    }
}
