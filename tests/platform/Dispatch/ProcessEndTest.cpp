// The end of a process that used the dispatch machinery. The system scheduler's timer thread
// wakes at least once a second and reads the system clock; left running, it ran timed work and
// read the clock while the process's statics were being destroyed, and processes aborted at exit
// ("pure virtual method called") now and then. The test runs this program again, in a child that
// schedules work due while its statics are destroyed, and ends as every program here ends.
#include "platform/Dispatch/Scheduler.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr const char* kProbeVariable = "VEZL_PROCESS_END_PROBE";

} // namespace

// Only in the child: see ProcessEnd.NoTimedWorkRunsWhileStaticsAreDestroyed.
TEST(ProcessEndProbe, ScheduleAndEnd)
{
    if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "run as a child by ProcessEnd";
    // Registered before anything of the dispatch layer exists, so it runs after its statics
    // are destroyed; the work falls due meanwhile.
    std::atexit([] { std::this_thread::sleep_for(1500ms); });
    plat::Scheduler::system().schedule(300ms, [] {
        constexpr char line[] = "timed work ran at exit\n";
        [[maybe_unused]] const auto written = ::write(2, line, sizeof line - 1);
    });
}

TEST(ProcessEnd, NoTimedWorkRunsWhileStaticsAreDestroyed)
{
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kProbeVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProcessEndProbe.ScheduleAndEnd"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("timed work ran at exit"), std::string::npos) << output;
    EXPECT_EQ(output.find("pure virtual"), std::string::npos) << output;
}
