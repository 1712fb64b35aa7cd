// Extraction of an inspected archive into the staging directory, with every
// entry checked against its headers, its length, its CRC-32 and its descriptor.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/WorkerJob.h"
#include "install/StageDirectory.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"

// One buffer carries every entry's data from the decompressor to WriteFile.
inline constexpr std::size_t kExtractBufferSize = 256 * 1024;

// Creates the inspection's directories, then writes every entry, in
// central-directory order, into new files of the stage. Fails without a
// message on a stop request and when the entry count or byte total differs
// at the end.
bool ExtractToStage(ZipArchive& archive, const ZipInspection& inspection, StageDirectory& stage,
                    HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                    std::wstring& message);

// Reads the archive's current entry into the file (none for directory
// entries), verifies it and flushes the file. done counts the bytes written
// for all entries so far.
bool ExtractEntry(ZipArchive& archive, const ZipEntryInfo& info, HANDLE file, HANDLE stopEvent,
                  unsigned char* buffer, std::size_t bufferSize, std::uint64_t& done,
                  std::uint64_t total, ProgressCallbackFn progress, void* context,
                  std::wstring& message);
