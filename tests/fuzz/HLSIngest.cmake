# Live HLS playlists from the network, through the ingest's playlist parser.
vezl_fuzz(HLSPlaylist SOURCES HLSPlaylist.cpp DEPS brisen_hlsingest)
