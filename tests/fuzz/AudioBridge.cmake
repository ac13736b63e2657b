# The audio bridge fed arbitrary packets of the codecs it re-encodes. Its sources are built
# straight in, so the target does not pull in the audio module's player host.
vezl_fuzz(AudioBridgeFeed SOURCES AudioBridgeFeed.cpp
          ${PROJECT_SOURCE_DIR}/engine/Audio/AudioBridge.cpp ${PROJECT_SOURCE_DIR}/engine/Audio/AudioBridge+Encoding.cpp
          ${PROJECT_SOURCE_DIR}/engine/Audio/AudioResampler.cpp ${PROJECT_SOURCE_DIR}/engine/Audio/AudioBridgePcmFormat.cpp
          DEPS brisen_demuxer)
