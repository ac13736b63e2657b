# M3U channel lists from the network, through the parser and the curation.
vezl_fuzz(M3uPlaylist SOURCES M3uPlaylist.cpp DEPS vezl_app_livetv)
