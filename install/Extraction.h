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

// Where extraction hands what it has read and checked, entry by entry in
// central-directory order: the stage's writer, or nowhere when a package's
// data is only tested. The calls are the writer's own.
class EntryDataSink {
 public:
  // A new file for the entry about to be read; false once the sink stopped.
  virtual bool QueueFile(const std::wstring& relativePath) = 0;
  // A buffer of kExtractBufferSize bytes for the next data; null once stopped.
  virtual unsigned char* DataBuffer() = 0;
  virtual void QueueData(std::size_t length) = 0;
  // The file's end; `flush` says its entry passed every check.
  virtual void QueueEnd(bool flush) = 0;

 protected:
  ~EntryDataSink() = default;
};

// The check an entry's data failed, with the figures behind it. Extraction
// reports only its message; the operator tool names the check and the entry.
enum class EntryDataFault : std::int32_t {
  None = 0,
  Unpositioned,      // result: the central directory could not be walked to the entry
  HeaderUnreadable,  // result: the local header could not be read
  HeadersDisagree,   // header: the local header's field that differs from the central one
  DataUnreadable,    // result: reading or inflating failed after `produced` bytes
  DataInDirectory,   // a directory entry that yields data
  TooMuchData,       // more than `expected` bytes
  UnconsumedBytes,   // the data ended after `consumed` of the `stored` compressed bytes
  DataDescriptor,    // no data descriptor that matches the central record
  TooLittleData,     // `produced` of `expected` bytes
  CrcMismatch,       // `crc` against the central `expectedCrc`
  CloseFailed,       // result
};

struct EntryDataCheck {
  EntryDataFault fault = EntryDataFault::None;
  std::size_t entryIndex = 0;  // in central-directory order
  ZipResult result = ZipResult::Ok;
  const char* header = nullptr;
  std::uint64_t produced = 0;
  std::uint64_t expected = 0;
  std::uint64_t consumed = 0;
  std::uint64_t stored = 0;
  std::uint32_t crc = 0;
  std::uint32_t expectedCrc = 0;
};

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
// end with the sink, whose latest file is the entry's (hasFile false for
// directory entries). The file is flushed only when every check passed.
// `check`, when given, gets the check that failed.
bool ExtractEntry(ZipArchive& archive, const ZipEntryInfo& info, EntryDataSink& sink, bool hasFile,
                  StopPoll& stop, std::wstring& message, EntryDataCheck* check = nullptr);

// Every entry read, inflated and checked as ExtractToStage checks it, with
// the same messages, and its data dropped: nothing is written. Progress is
// reported as Extracting, per buffer. Fails without a message on a stop
// request. `check`, when given, gets the entry and the check that failed.
bool TestArchiveData(ZipArchive& archive, const ZipInspection& inspection, HANDLE stopEvent,
                     ProgressCallbackFn progress, void* context, std::wstring& message,
                     EntryDataCheck* check = nullptr);
