# Live HLS playlists from the network, through the ingest's playlist parser.
vezl_fuzz(HLSPlaylist SOURCES HLSPlaylist.cpp DEPS brisen_hlsingest)
# A live segment's leading bytes and its ID3 tag, through the classification.
vezl_fuzz(HLSPackedAudio SOURCES HLSPackedAudio.cpp DEPS brisen_hlsingest)
