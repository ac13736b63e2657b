# The loopback HLS server's request reading: heads split off a byte stream, parsed and routed.
# The parser is built straight in, so the target does not pull in the rest of the engine.
vezl_fuzz(HlsRequest SOURCES HlsRequest.cpp ${PROJECT_SOURCE_DIR}/engine/Network/HLSRequest.cpp DEPS brisen_core)
# The HTTP readers' reading of ranged answers: Content-Range values against the offset asked for.
vezl_fuzz(HttpAnswerRanges SOURCES HttpAnswerRanges.cpp ${PROJECT_SOURCE_DIR}/engine/IO/HTTP/AnswerStart.cpp
          ${PROJECT_SOURCE_DIR}/engine/IO/HTTP/ContentRange.cpp DEPS brisen_core)
# The HTTP reader's reading of the clock a reconnect's answer starts at.
vezl_fuzz(HttpAnswerClock SOURCES HttpAnswerClock.cpp ${PROJECT_SOURCE_DIR}/engine/IO/HTTP/AnswerClock.cpp DEPS brisen_core)
