/*
 * Backs the test main's Qt message handler. Each ExpectedWarnings registers itself in a global
 * list for its lifetime, and failOnUnexpected asks accept() about every warning or critical
 * message. It adds a GoogleTest failure when none matches while a test is running. Every message,
 * matched or not, is then passed on to the handler installed before.
 */
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <QMessageLogContext>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vezl::test {

namespace {

std::mutex gMutex;
std::vector<ExpectedWarnings*> gLive; // guarded by gMutex
QtMessageHandler gQtOutput = nullptr;

bool isWarning(QtMsgType type) { return type == QtWarningMsg || type == QtCriticalMsg; }

void failOnUnexpected(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages without a category are matched as "default".
    const char* category = context.category ? context.category : "default";
    if (isWarning(type) && !ExpectedWarnings::accept(category, message) &&
        ::testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE() << "unexpected warning [" << category << "] " << message.toStdString()
                      << "\n(a test that expects it declares it with vezl::test::ExpectedWarnings)";
    }
    if (gQtOutput) gQtOutput(type, context, message);
}

} // namespace

ExpectedWarnings::ExpectedWarnings(QStringList patterns)
    : m_patterns(std::move(patterns))
{
    std::lock_guard lock(gMutex);
    gLive.push_back(this);
}

ExpectedWarnings::~ExpectedWarnings()
{
    std::lock_guard lock(gMutex);
    gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
}

bool ExpectedWarnings::matches(const char* category, const QString& message) const
{
    return std::any_of(m_patterns.begin(), m_patterns.end(), [&](const QString& pattern) {
        // A pattern matches a category name exactly, or any substring of the text whatever the
        // category.
        return pattern == QLatin1String(category) || message.contains(pattern);
    });
}

bool ExpectedWarnings::accept(const char* category, const QString& message)
{
    std::lock_guard lock(gMutex);
    // Searches the newest declaration first, so with nesting the innermost match gets the count.
    for (auto it = gLive.rbegin(); it != gLive.rend(); ++it) {
        if ((*it)->matches(category, message)) {
            ++(*it)->m_count;
            return true;
        }
    }
    return false;
}

void ExpectedWarnings::installFailingHandler() { gQtOutput = qInstallMessageHandler(failOnUnexpected); }

void ExpectedWarnings::uninstallFailingHandler() { qInstallMessageHandler(gQtOutput); }

} // namespace vezl::test
