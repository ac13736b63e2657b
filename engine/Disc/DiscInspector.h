#pragma once

#include "engine/Disc/DiscInspection.h"
#include "engine/IO/IOReader.h"

#include <memory>
#include <string>

namespace brisen::DiscInspector {

// Examines the image behind `reader` (at any position; every step seeks). Never fails: errors
// are absorbed into the report. Leaves the reader open.
DiscInspection inspect(std::shared_ptr<IOReader> reader);

// Examines a local image file; `verbose` switches the UDF reader's diagnostic lines on for the
// call (and off afterwards, whatever they were). A file that cannot be opened gives the
// default report. This is what the engine's public inspectDisc does.
DiscInspection inspectDisc(const std::string& path, bool verbose);

} // namespace brisen::DiscInspector
