# Subtitle packets of every codec through the packet decoder (with its zlib, gzip and PGS
# repairs), and the texts through the ASS script builder and the WebVTT writer. Sources are
# built straight in, so the target does not pull in the platform's media layer.
vezl_fuzz(SubtitlePackets SOURCES SubtitlePackets.cpp
          ${PROJECT_SOURCE_DIR}/engine/Decoder/EmbeddedSubtitleDecoder.cpp
          ${PROJECT_SOURCE_DIR}/engine/Decoder/SubtitlePayloadInflater.cpp
          ${PROJECT_SOURCE_DIR}/engine/Subtitles/Cues/ASSScriptBuilder.cpp ${PROJECT_SOURCE_DIR}/engine/Subtitles/Cues/SubtitleRectText.cpp
          ${PROJECT_SOURCE_DIR}/engine/Subtitles/Cues/UnicodeTrim.cpp ${PROJECT_SOURCE_DIR}/engine/Subtitles/WebVTTBuilder.cpp
          ${PROJECT_SOURCE_DIR}/engine/Subtitles/MovTextSampleBuilder.cpp ${PROJECT_SOURCE_DIR}/engine/Subtitles/Cues/SubtitleCue.cpp
          DEPS brisen_core ZLIB::ZLIB)
