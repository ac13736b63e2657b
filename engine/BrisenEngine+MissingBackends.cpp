// The software and audio-only backends are not part of this build yet: a load that needs one
// fails with a clear error, and the hooks that would reach their hosts find none. This file
// goes when the backends' own files come.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/BrisenEngine.h"

#include <stdexcept>

namespace brisen {

namespace {

[[noreturn]] void throwMissing(const std::string& backend)
{
    throw std::runtime_error("the " + backend + " backend is not available in this build");
}

} // namespace

QCoro::Task<void> BrisenEngine::loadSoftware(std::string, HeaderMap, std::optional<double>, std::optional<int32_t>,
                                             bool, std::optional<double>, std::shared_ptr<Demuxer> preopenedDemuxer,
                                             std::uint64_t)
{
    if (preopenedDemuxer) closeDemuxerDetached(std::move(preopenedDemuxer));
    throwMissing("software");
    co_return;
}

QCoro::Task<void> BrisenEngine::loadAudioNative(std::string, std::optional<double>, HeaderMap, std::uint64_t)
{
    throwMissing("system-player audio");
    co_return;
}

QCoro::Task<void> BrisenEngine::loadAudio(std::string, HeaderMap, std::optional<double>, std::optional<int32_t>,
                                          std::shared_ptr<Demuxer> preopenedDemuxer, std::uint64_t)
{
    if (preopenedDemuxer) closeDemuxerDetached(std::move(preopenedDemuxer));
    throwMissing("audio");
    co_return;
}

void BrisenEngine::releaseSoftwareHost() { m_softwareHost.reset(); }

void BrisenEngine::releaseAudioHost() { m_audioHost.reset(); }

plat::VideoSurface* BrisenEngine::softwareDisplayLayer() const { return nullptr; }

TransportControllable* BrisenEngine::softwareTransport() const { return nullptr; }

TransportControllable* BrisenEngine::audioTransport() const { return nullptr; }

} // namespace brisen
