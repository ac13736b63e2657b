# Stremio add-on answers: stream lists, manifests and the addresses they carry.
vezl_fuzz(StremioAnswers SOURCES StremioAnswers.cpp DEPS vezl_app_streaming)
