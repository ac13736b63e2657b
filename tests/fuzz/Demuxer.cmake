# The demuxer over arbitrary bytes (a custom byte source): open, query, read every packet.
vezl_fuzz(DemuxerRead SOURCES DemuxerRead.cpp DEPS brisen_demuxer)
