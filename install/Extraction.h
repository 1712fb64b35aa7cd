// Extraction of an inspected archive into the staging directory, with every
// entry checked against its headers, its length, its CRC-32 and its descriptor.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/WorkerJob.h"
#include "install/StageDirectory.h"
#include "install/StageFileWriter.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"

// The most data one read of the decompressor hands to one WriteFile.
inline constexpr std::size_t kExtractBufferSize = StageFileWriter::kBufferSize;

// Creates the inspection's directories, then writes every entry, in
// central-directory order, into new files of the stage: this thread reads,
// inflates and checks while helpers create, write, flush and close the files
// (StageFileWriter). Every file is flushed and closed when it returns true.
// Fails without a message on a stop request and when the entry count or byte
// total differs at the end.
bool ExtractToStage(ZipArchive& archive, const ZipInspection& inspection, StageDirectory& stage,
                    HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                    std::wstring& message);

// Reads the archive's current entry, verifies it and queues its data and its
// end with the writer, whose latest file is the entry's (hasFile false for
// directory entries). The file is flushed only when every check passed.
bool ExtractEntry(ZipArchive& archive, const ZipEntryInfo& info, StageFileWriter& writer,
                  bool hasFile, StopPoll& stop, std::wstring& message);
