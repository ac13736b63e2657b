# The catalogue repository's own wire record (genre ids of a title document).
vezl_fuzz(TmdbGenreIds SOURCES TmdbGenreIds.cpp DEPS vezl_app_tmdb)
