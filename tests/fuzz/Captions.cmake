# Arbitrary closed-caption packets through the cc_data parser and the line-21 caption decoder.
vezl_fuzz(CaptionData SOURCES CaptionData.cpp ${PROJECT_SOURCE_DIR}/engine/Decoder/CCDataParser.cpp
          ${PROJECT_SOURCE_DIR}/engine/Decoder/CEA608Decoder.cpp DEPS brisen_core)
