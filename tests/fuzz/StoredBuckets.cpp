// The stores' JSON buckets (progress, watchlist, profiles, add-ons) on arbitrary bytes: what
// decodes must encode and decode again to the same number of entries.
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/ProfileRecord.h"
#include "app/Domain/ProgressEntry.h"
#include "app/Domain/StreamAddon.h"
#include "app/Domain/WatchlistEntry.h"

#include <cstdlib>

namespace {

template <typename T>
void roundTrip(const QByteArray& bytes)
{
    const auto map = vezl::ProfileSync::decode<T>(bytes);
    if (!map) return;
    QByteArray again;
    try {
        again = vezl::ProfileSync::encode(*map);
    } catch (const nlohmann::json::exception&) {
        return; // text that is not valid UTF-8 cannot be written back; the store skips that write
    }
    const auto back = vezl::ProfileSync::decode<T>(again);
    if (!back || back->size() != map->size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    roundTrip<vezl::ProgressEntry>(bytes);
    roundTrip<vezl::WatchlistEntry>(bytes);
    roundTrip<vezl::ProfileRecord>(bytes);
    roundTrip<vezl::StreamAddon>(bytes);
    return 0;
}
