#pragma once

#include "app/Data/Subs/SubtitleCue.h"

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable failure messages for Qt strings and cues in GoogleTest assertions.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << "0x" << bytes.left(64).toHex().toStdString() << (bytes.size() > 64 ? "..." : "") << " (" << bytes.size()
        << " bytes)";
}

namespace vezl {
inline void PrintTo(const SubtitleCue& cue, std::ostream* os)
{
    *os << "{" << cue.startMs << ", " << cue.endMs << ", \"" << cue.text.toStdString() << "\"}";
}
} // namespace vezl
