# The video and audio decoders fed arbitrary packets. Their sources are built straight in, so the
# target does not pull in the platform's media layer.
vezl_fuzz(DecoderPackets SOURCES DecoderPackets.cpp
          ${PROJECT_SOURCE_DIR}/engine/Decoder/SoftwareVideoDecoder.cpp ${PROJECT_SOURCE_DIR}/engine/Decoder/DeinterlaceFilter.cpp
          ${PROJECT_SOURCE_DIR}/engine/Decoder/VideoFrame.cpp ${PROJECT_SOURCE_DIR}/engine/Decoder/VideoFramePool.cpp
          ${PROJECT_SOURCE_DIR}/engine/Decoder/VideoDecoderError.cpp ${PROJECT_SOURCE_DIR}/engine/Decoder/AudioDecoder.cpp
          DEPS brisen_core)
