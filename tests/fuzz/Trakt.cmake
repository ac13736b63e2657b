# Trakt answers, stored sync state and token bytes, and the strict date reader.
vezl_fuzz(TraktWire SOURCES TraktWire.cpp DEPS vezl_app_trakt)
