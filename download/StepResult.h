// The result of every step of the download engine.
#pragma once

#include <cstdint>

enum StepResult : std::int32_t {
  SourceFailed = 0,  // this source failed or its bytes did not match; another may work
  LocalError = 1,    // file, disk, crypto or record failure: the job ends
  Stopped = 2,       // the stop event was seen; everything secured stays on disk
  Completed = 3,
};
