/*
 * Reads a named fixture from the source tree's tmdb fixture folder; if the file cannot be opened,
 * it records a non-fatal test failure and returns empty bytes.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace vezl::test {

// A hand-written catalogue document from tests/fixtures/tmdb.
inline QByteArray tmdbFixture(const char* name)
{
    QFile file(QStringLiteral(VEZL_SOURCE_DIR "/tests/fixtures/tmdb/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

} // namespace vezl::test
