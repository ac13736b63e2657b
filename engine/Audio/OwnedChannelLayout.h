#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <utility>

namespace brisen {

// A channel layout value that uninitialises what it holds (a custom layout's map) when it goes.
class OwnedChannelLayout {
public:
    OwnedChannelLayout() = default;
    ~OwnedChannelLayout() { av_channel_layout_uninit(&layout_); }
    OwnedChannelLayout(const OwnedChannelLayout&) = delete;
    OwnedChannelLayout& operator=(const OwnedChannelLayout&) = delete;

    // FFmpeg's result of copying `other` in; on failure the layout is left empty.
    int assign(const AVChannelLayout& other)
    {
        av_channel_layout_uninit(&layout_);
        return av_channel_layout_copy(&layout_, &other);
    }
    void reset() { av_channel_layout_uninit(&layout_); }
    void swap(OwnedChannelLayout& other) noexcept { std::swap(layout_, other.layout_); }
    const AVChannelLayout& get() const { return layout_; }
    const AVChannelLayout* operator->() const { return &layout_; }

private:
    AVChannelLayout layout_{};
};

} // namespace brisen
