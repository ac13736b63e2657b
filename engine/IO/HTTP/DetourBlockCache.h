#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brisen {

// A few aligned blocks of the resource fetched apart from the persistent connection (reads
// behind its window, typically an index lookup), least recently used evicted first.
// Thread-safe; the lock is held only for the bookkeeping, never while bytes are copied.
class DetourBlockCache {
public:
    using Block = std::shared_ptr<const std::vector<uint8_t>>;

    static constexpr int64_t kBlockSize = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxBlocks = 8;

    // Copies what the cached block holding `offset` has from there (at most `maxLen`);
    // nothing on a miss. A hit counts as a use.
    std::optional<int> serveCached(uint8_t* dst, int maxLen, int64_t offset);
    // The block, marked most recently used; null when absent.
    Block block(int64_t index);
    // Stores a block; a re-inserted index keeps its place in the order.
    void insert(int64_t index, Block data);
    void clear();
    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::map<int64_t, Block> blocks_;
    std::vector<int64_t> lru_; // least recently used first
};

} // namespace brisen
