/*
 * Opens a source through the demuxer, picks its best video stream and, once one is found, creates
 * the output file exclusively inside the given folder. The stream's hvcC parameter sets are
 * written first. Each video packet then passes through the profile 8.1 converter, and its
 * length-prefixed units are written as Annex B with 4-byte start codes. The result counts the
 * packets seen and the accepted and rejected conversions.
 */
#include "engine/Video/Bitstream/DoviConvertProbe.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerError.h"
#include "engine/Video/Bitstream/DoviRpuConverter.h"
#include "engine/Video/Bitstream/HEVCParameterSets.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace brisen {

namespace {

// Owns one file descriptor and closes it on destruction; copying is deleted so the descriptor
// cannot be closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// An embedded NUL is refused too, since c_str would cut the name at it and open a different file.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

int createOutput(const std::filesystem::path& directory, const std::string& name)
{
    if (!isPlainName(name)) throw DoviConvertProbeError("DoviConvertProbe: the output name must be a plain file name");
    // The name is opened relative to this directory descriptor with O_EXCL and O_NOFOLLOW. An
    // existing file, or a symbolic link where the file would be, therefore makes openat fail
    // instead of being overwritten or followed; a new file gets mode 0600.
    const Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        throw DoviConvertProbeError("DoviConvertProbe: cannot open the output folder (errno " + std::to_string(errno) +
                                    ")");
    const int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DoviConvertProbeError("DoviConvertProbe: cannot create the output file (errno " + std::to_string(errno) +
                                    ")");
    return fd;
}

// Annex B output through one buffer, flushed as it fills.
class AnnexBWriter {
public:
    explicit AnnexBWriter(int fd)
        : fd_(fd)
    {
    }
    ~AnnexBWriter() { flush(); }

    // Each unit gets a 4-byte start code, and the buffer is written out once it holds at least 1
    // MiB.
    void unit(std::span<const uint8_t> nal)
    {
        static constexpr uint8_t startCode[4] = {0, 0, 0, 1};
        buffer_.insert(buffer_.end(), startCode, startCode + 4);
        buffer_.insert(buffer_.end(), nal.begin(), nal.end());
        if (buffer_.size() >= kFlushSize) flush();
    }

    // Every complete 4-byte length-prefixed unit of a packet.
    void packet(const AVPacket* p)
    {
        const auto size = size_t(p->size);
        // A unit of length zero, or one that runs past the packet, ends the scan and drops the
        // rest. For example, a 10-byte packet whose prefix says 6 yields bytes 4 to 9, and the
        // scan ends at offset 10.
        for (size_t o = 0; o + 4 <= size;) {
            const size_t len =
                size_t(p->data[o]) << 24 | size_t(p->data[o + 1]) << 16 | size_t(p->data[o + 2]) << 8 | p->data[o + 3];
            if (len == 0 || len > size - o - 4) return;
            unit({p->data + o + 4, len});
            o += 4 + len;
        }
    }

    // Partial writes resume where they stopped. The buffer is cleared even after a failed write,
    // so the unwritten bytes are dropped.
    void flush()
    {
        size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // a diagnostic file: a full disk ends the output, not the run
            done += size_t(n);
        }
        buffer_.clear();
    }

private:
    static constexpr size_t kFlushSize = 1 << 20;
    int fd_;
    std::vector<uint8_t> buffer_;
};

} // namespace

DoviConvertProbeResult DoviConvertProbe::run(const std::string& url,
                                             const std::map<std::string, std::string>& httpHeaders,
                                             const std::filesystem::path& outputDirectory,
                                             const std::string& outputName)
{
    DoviConvertProbeResult result;
    // The path is filled in even when no video stream is found and no file is made.
    result.outputPath = (outputDirectory / outputName).string();
    Demuxer demuxer;
    demuxer.setOpenProfile(DemuxerOpenProfile::standard());
    demuxer.open(url, httpHeaders);
    const int v = av_find_best_stream(demuxer.formatContext(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Returning before createOutput means a source without video leaves no file behind.
    if (v < 0) return result;
    result.videoStreamFound = true;
    const Descriptor out(createOutput(outputDirectory, outputName));
    // Declared after out, so it is destroyed, and does its final flush, before out closes the
    // descriptor.
    AnnexBWriter writer(out.get());
    const AVCodecParameters* par = demuxer.stream(v)->codecpar;
    // The extradata is read as an hvcC record, and each parameter set is written as its own unit
    // before any packet.
    if (par->extradata && par->extradata_size > 0)
        for (const auto& set : HEVCParameterSets::parseHVCCParameterSets({par->extradata, size_t(par->extradata_size)}))
            writer.unit(set);
    for (;;) {
        DemuxerPacket packet;
        try {
            packet = demuxer.readPacket();
        } catch (const DemuxerError&) {
            break; // a read error ends the probe like the end of the input
        }
        if (!packet) break;
        if (packet->stream_index != v) continue;
        result.packetsProcessed += 1;
        // A rejected packet is still written, unchanged, because the converter leaves it as it
        // came.
        if (DoviRpuConverter::convertPacketToProfile81(packet.get()))
            result.conversions += 1;
        else
            result.failures += 1;
        // A packet of four bytes or fewer cannot hold a length prefix and a unit.
        if (packet->size > 4) writer.packet(packet.get());
    }
    return result;
}

} // namespace brisen
