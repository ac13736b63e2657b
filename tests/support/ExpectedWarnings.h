#pragma once
// In tests a warning is a failure: the test main's message handler fails the running test on
// every warning or critical message that no live ExpectedWarnings accepts. A test that provokes
// one on purpose says so for as long as the warning can arrive:
//
//     vezl::test::ExpectedWarnings expected({"vezl.subs.zip"});
//     ... code that logs a warning in that category ...
//     EXPECT_GT(expected.count(), 0);
//
// A pattern is a log category's name ("vezl.storage"), matched exactly, or, for messages that
// carry no category of their own (Qt's "default" category and Qt's internals), a piece of the
// message text. Declarations may nest and may be alive on several threads' behalf at once.
#include <QString>
#include <QStringList>

#include <atomic>

namespace vezl::test {

class ExpectedWarnings {
public:
    explicit ExpectedWarnings(QStringList patterns);
    ~ExpectedWarnings();
    ExpectedWarnings(const ExpectedWarnings&) = delete;
    ExpectedWarnings& operator=(const ExpectedWarnings&) = delete;

    // Warnings this declaration accepted so far.
    int count() const { return m_count.load(); }

    // For the test main's handler: whether a live declaration accepts the message; the first
    // that does counts it.
    static bool accept(const char* category, const QString& message);

    // Installs the handler that fails the running test on an unexpected warning and passes
    // every message on to Qt's own output. Called once by the test main.
    static void installFailingHandler();
    // Gives Qt's own output back. Called by the test main once the tests ran: a warning after
    // that (threads winding down while the process exits) must not reach GoogleTest, whose
    // state goes with the process's statics.
    static void uninstallFailingHandler();

private:
    bool matches(const char* category, const QString& message) const;

    QStringList m_patterns;
    std::atomic<int> m_count{0};
};

} // namespace vezl::test
