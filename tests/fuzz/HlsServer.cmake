# The loopback HLS server's request reading: heads split off a byte stream, parsed and routed.
# The parser is built straight in, so the target does not pull in the rest of the engine.
vezl_fuzz(HlsRequest SOURCES HlsRequest.cpp ${PROJECT_SOURCE_DIR}/engine/Network/HLSRequest.cpp DEPS brisen_core)
