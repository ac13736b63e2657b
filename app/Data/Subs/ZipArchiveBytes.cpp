/*
 * Holds one archive's bytes and an atomic unpacking budget that member reads draw from before
 * unpacking and refund afterwards.
 */
#include "app/Data/Subs/ZipArchiveBytes.h"

#include <algorithm>

namespace vezl {

ZipArchiveBytes::ZipArchiveBytes(QByteArray bytes, qint64 budget)
    : bytes_(std::move(bytes))
    , remaining_(budget)
{
}

qint64 ZipArchiveBytes::take(qint64 wanted)
{
    qint64 current = remaining_.load();
    qint64 granted = 0;
    // Clamps the request to what is left; a failed compare-exchange reloads current and retries,
    // so concurrent takers never push remaining_ below zero. E.g. 100 left and 300 wanted grants
    // 100.
    do {
        granted = std::clamp<qint64>(wanted, 0, current);
    } while (!remaining_.compare_exchange_weak(current, current - granted));
    return granted;
}

void ZipArchiveBytes::giveBack(qint64 unused)
{
    if (unused > 0) remaining_ += unused;
}

} // namespace vezl
