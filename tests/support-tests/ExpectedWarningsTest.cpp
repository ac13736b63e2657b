/*
 * Checks the ExpectedWarnings guard. A Qt warning or critical message that no live
 * ExpectedWarnings declared becomes a non-fatal gtest failure, even when it comes from another
 * thread. A declared pattern absorbs and counts messages whose category or text matches it.
 */
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <thread>

Q_LOGGING_CATEGORY(lcProbe, "vezl.test.probe")

using vezl::test::ExpectedWarnings;

TEST(ExpectedWarnings, AnUndeclaredWarningFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE(qWarning("stray warning"), "unexpected warning [default] stray warning");
    EXPECT_NONFATAL_FAILURE(qCWarning(lcProbe, "in a category"), "unexpected warning [vezl.test.probe]");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([] { qCritical("from a worker"); }).join(), "from a worker");
}

TEST(ExpectedWarnings, DeclaredWarningsAreCountedByCategoryOrText)
{
    ExpectedWarnings byCategory({QStringLiteral("vezl.test.probe")});
    {
        ExpectedWarnings byText({QStringLiteral("disk is full")});
        qCWarning(lcProbe) << "anything at all";
        qWarning("the disk is full");
        qInfo("information is no warning");
        // Only "the disk is full" counts here. The category message goes to byCategory, and qInfo
        // is below warning level, so no guard counts it.
        EXPECT_EQ(byText.count(), 1);
    }
    EXPECT_EQ(byCategory.count(), 1);
    EXPECT_NONFATAL_FAILURE(qWarning("the disk is full"), "disk is full"); // its declaration ended
}
