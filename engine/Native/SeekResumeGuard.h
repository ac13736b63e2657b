#pragma once

namespace brisen {

// One-shot claim shared by a seek's completion and its deadline task: the first caller of
// claim() gets true and proceeds, every later one gets false. Main thread only, hence no lock.
class SeekResumeGuard final {
public:
    bool claim()
    {
        if (claimed_) return false;
        claimed_ = true;
        return true;
    }
    bool isClaimed() const { return claimed_; }

private:
    bool claimed_ = false;
};

} // namespace brisen
