# Dubbed-catalogue answers from the companion service.
vezl_fuzz(DubbedCatalog SOURCES DubbedCatalog.cpp DEPS vezl_app_streaming)
