# The remux core's parsers of outside bytes: Dolby Vision RPUs, and the muxer output's box router.
vezl_fuzz(DolbyVisionRpu SOURCES DolbyVisionRpu.cpp DEPS brisen_dovi)
vezl_fuzz(FragmentSplitter SOURCES FragmentSplitter.cpp ${PROJECT_SOURCE_DIR}/engine/Video/Muxing/FragmentSplitter.cpp
          DEPS brisen_core)
