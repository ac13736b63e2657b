// A player that stops leaves nothing of GStreamer behind: emptying it (the player closing, the
// program quitting) retires its pipeline and builds no other; the next item builds its own.
#include "tests/platform/Media/PlayerRig.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QUrl>

#include <atomic>

namespace {

// Counts the backend's "pipeline built" lines while it lives, passing every message on.
class PipelineBuilds {
public:
    PipelineBuilds()
    {
        s_count = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("vezl.media.debug=true"));
        s_previous = qInstallMessageHandler(&PipelineBuilds::handle);
    }
    ~PipelineBuilds()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int count() const { return s_count.load(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && qstrcmp(context.category, "vezl.media") == 0 &&
            message.startsWith(QStringLiteral("pipeline built")))
            ++s_count;
        if (s_previous) s_previous(type, context, message);
    }
    static inline std::atomic<int> s_count{0};
    static inline QtMessageHandler s_previous = nullptr;
};

std::string fileUrl(const char* fixture)
{
    return QUrl::fromLocalFile(QString::fromStdString(vezl::test::mediaFixture(fixture).string()))
        .toString()
        .toStdString();
}

} // namespace

TEST(SystemPlayerStop, AnEmptiedPlayerBuildsNoPipelineUntilItsNextItem)
{
    const std::string url = fileUrl("h264-aac-10s.mp4");
    vezl::test::PlayerRig rig;
    PipelineBuilds builds;
    rig.load(url);
    rig.player->play();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.readyCount > 0 && rig.player->currentTime() > 0.2; }));
    const int beforeStop = builds.count();

    rig.player->pause();
    rig.player->replaceCurrentItem(nullptr);
    EXPECT_EQ(builds.count(), beforeStop) << "a pipeline was built for no item";

    rig.load(url);
    rig.player->play();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.readyCount > 0 && rig.player->currentTime() > 0.2; }));
    EXPECT_EQ(builds.count(), beforeStop + 1);

    rig.player.reset();
    EXPECT_EQ(builds.count(), beforeStop + 1) << "a pipeline was built as the player went";
}
