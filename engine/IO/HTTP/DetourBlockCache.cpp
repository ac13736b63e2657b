/*
 * Serves reads from at most kMaxBlocks cached blocks, each keyed by offset / kBlockSize, while a
 * vector keeps the indices from least to most recently used. block() moves a hit to the back, and
 * insert() drops blocks from the front once the count passes the limit.
 */
#include "engine/IO/HTTP/DetourBlockCache.h"

#include <algorithm>
#include <cstring>

namespace brisen {

std::optional<int> DetourBlockCache::serveCached(uint8_t* dst, int maxLen, int64_t offset)
{
    if (maxLen <= 0 || offset < 0 || !dst) return std::nullopt;
    Block b = block(offset / kBlockSize);
    if (!b) return std::nullopt;
    // Offset 4194404 falls in block 1 at rel 100. A last block shorter than rel counts as a miss.
    const auto rel = static_cast<std::size_t>(offset % kBlockSize);
    if (rel >= b->size()) return std::nullopt;
    const std::size_t n = std::min(b->size() - rel, static_cast<std::size_t>(maxLen));
    std::memcpy(dst, b->data() + rel, n);
    return static_cast<int>(n);
}

DetourBlockCache::Block DetourBlockCache::block(int64_t index)
{
    std::lock_guard guard(lock_);
    auto it = blocks_.find(index);
    if (it == blocks_.end()) return nullptr;
    lru_.erase(std::find(lru_.begin(), lru_.end(), index));
    lru_.push_back(index);
    return it->second;
}

void DetourBlockCache::insert(int64_t index, Block data)
{
    std::lock_guard guard(lock_);
    if (!blocks_.contains(index)) lru_.push_back(index);
    blocks_[index] = std::move(data);
    while (lru_.size() > kMaxBlocks) {
        blocks_.erase(lru_.front());
        lru_.erase(lru_.begin());
    }
}

void DetourBlockCache::clear()
{
    std::lock_guard guard(lock_);
    blocks_.clear();
    lru_.clear();
}

std::size_t DetourBlockCache::count() const
{
    std::lock_guard guard(lock_);
    return blocks_.size();
}

} // namespace brisen
