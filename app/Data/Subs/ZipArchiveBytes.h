#pragma once

#include <QByteArray>

#include <atomic>

namespace vezl {

// The bytes of one archive, shared by its listed members, with what is left of the archive's
// unpacking budget. A member read takes its possible output from the budget before it unpacks
// and gives back what it did not use, so concurrent reads cannot overdraw it.
class ZipArchiveBytes {
public:
    ZipArchiveBytes(QByteArray bytes, qint64 budget);

    const QByteArray& bytes() const { return bytes_; }

    // Takes up to `wanted` bytes from the budget; returns how many were granted (0 when spent).
    qint64 take(qint64 wanted);
    void giveBack(qint64 unused);

private:
    const QByteArray bytes_;
    std::atomic<qint64> remaining_;
};

} // namespace vezl
