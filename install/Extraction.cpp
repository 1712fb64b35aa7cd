// Extraction into the staging directory: directories first, then each entry
// through the reader into a new file, verified before the writer flushes it.
#include "install/Extraction.h"

#include <memory>

#include "install/InstallMessages.h"

namespace {

void ReportExtracting(ProgressCallbackFn progress, void* context, std::uint64_t done,
                      std::uint64_t total) {
  if (!progress) return;
  ProgressState state;
  state.stage = Extracting;
  state.done = done;
  state.total = total;
  progress(state, context);
}

// The local header must describe the same entry as the central directory;
// a ZIP that says one thing to the index and another to the data is refused.
// Returns the first field that differs, or null.
const char* HeaderDifference(const ZipLocalHeader& local, const ZipCentralEntry& central,
                             const ZipEntryInfo& info) {
  if (local.name.empty() || local.name != central.name) return "name";
  if (!local.linkName.empty()) return "link name";
  if (local.flags != central.flags) return "flags";
  if (local.method != central.method) return "compression method";
  if ((central.flags & kFlagDataDescriptor) != 0) return nullptr;
  if (local.crc32 != central.crc32) return "CRC-32";
  if (local.compressedSize != central.compressedSize) return "compressed size";
  if (local.uncompressedSize != info.size) return "uncompressed size";
  return nullptr;
}

// The extraction's sink: the stage's writer.
class StageSink final : public EntryDataSink {
 public:
  explicit StageSink(StageFileWriter& writer) : writer_(writer) {}
  bool QueueFile(const std::wstring& relativePath) override {
    return writer_.QueueFile(relativePath);
  }
  unsigned char* DataBuffer() override { return writer_.DataBuffer(); }
  void QueueData(std::size_t length) override { writer_.QueueData(length); }
  void QueueEnd(bool flush) override { writer_.QueueEnd(flush); }

 private:
  StageFileWriter& writer_;
};

// The data test's sink: one buffer, refilled, and the progress a writer
// would report.
class DroppingSink final : public EntryDataSink {
 public:
  DroppingSink(ProgressCallbackFn progress, void* context, std::uint64_t total)
      : buffer_(new unsigned char[kExtractBufferSize]),
        progress_(progress),
        context_(context),
        total_(total) {}
  bool QueueFile(const std::wstring&) override { return true; }
  unsigned char* DataBuffer() override { return buffer_.get(); }
  void QueueData(std::size_t length) override {
    done_ += length;
    ReportExtracting(progress_, context_, done_, total_);
  }
  void QueueEnd(bool) override {}
  std::uint64_t Done() const { return done_; }

 private:
  std::unique_ptr<unsigned char[]> buffer_;
  ProgressCallbackFn progress_;
  void* context_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
};

}  // namespace

bool ExtractEntry(ZipArchive& archive, const ZipEntryInfo& info, EntryDataSink& sink, bool hasFile,
                  StopPoll& stop, std::wstring& message, EntryDataCheck* check) {
  EntryDataCheck unused;
  EntryDataCheck& noted = check != nullptr ? *check : unused;
  const ZipCentralEntry* central = archive.CurrentEntry();
  const ZipResult opened = central ? archive.OpenEntry() : ZipResult::NoEntry;
  if (opened != ZipResult::Ok) {
    noted.fault = EntryDataFault::HeaderUnreadable;
    noted.result = opened;
    message = kMsgReadZipEntryHeader;
    return false;
  }
  noted.header = HeaderDifference(archive.LocalHeader(), *central, info);
  bool consistent = noted.header == nullptr;
  if (!consistent) noted.fault = EntryDataFault::HeadersDisagree;
  bool writeFailed = false;
  std::uint64_t queued = 0;
  // After a whole buffer the stop is looked at directly: a large entry ends
  // within one buffer of a stop.
  bool wholeBuffer = false;

  while (consistent && !(wholeBuffer ? stop.RequestedNow() : stop.Requested())) {
    unsigned char* buffer = sink.DataBuffer();
    if (buffer == nullptr) {
      // The writer stopped at a failure of its own (which is reported in its
      // place) or at a stop request.
      archive.CloseEntry();
      return false;
    }
    std::size_t n = 0;
    const ZipResult read = archive.ReadEntryData(buffer, kExtractBufferSize, n);
    if (read != ZipResult::Ok) {
      noted = {EntryDataFault::DataUnreadable, noted.entryIndex, read};
      noted.produced = queued;
      consistent = false;
      break;
    }
    if (n == 0) break;
    // A directory entry has nowhere to put data; that is a write failure
    // rather than a size mismatch, whatever size it claims.
    if (!hasFile) {
      noted.fault = EntryDataFault::DataInDirectory;
      message = kMsgWriteStageFile;
      writeFailed = true;
      consistent = false;
      break;
    }
    // Data beyond the recorded size is refused before it reaches the disk.
    if (n > info.size - queued) {
      noted.fault = EntryDataFault::TooMuchData;
      noted.expected = info.size;
      consistent = false;
      break;
    }
    sink.QueueData(n);
    queued += n;
    wholeBuffer = n == kExtractBufferSize;
  }
  // Bytes the decompressor never consumed could hide anything; the stored
  // size must be exactly what the deflate stream used.
  if (consistent && !stop.Requested() &&
      archive.CompressedBytesConsumed() != central->compressedSize) {
    noted.fault = EntryDataFault::UnconsumedBytes;
    noted.consumed = archive.CompressedBytesConsumed();
    noted.stored = central->compressedSize;
    consistent = false;
  }
  if (consistent && !stop.Requested() && (central->flags & kFlagDataDescriptor) != 0) {
    consistent = VerifyDataDescriptor(archive, archive.LocalHeader(), *central);
    if (!consistent) noted.fault = EntryDataFault::DataDescriptor;
  }
  // Every byte the reader handed out was queued for the file (any other path
  // made the entry inconsistent), so the reader's running CRC is the CRC of
  // the file; a write that fails later is the writer's to report.
  const std::uint32_t crc = archive.DataCrc();
  const ZipResult closed = archive.CloseEntry();
  if (stop.Requested()) return false;
  const bool verified =
      consistent && closed == ZipResult::Ok && queued == info.size && crc == central->crc32;
  // The writer flushes the file after its data only when it passed.
  if (hasFile) sink.QueueEnd(verified);
  if (verified) return true;
  if (consistent) {
    if (queued != info.size) {
      noted.fault = EntryDataFault::TooLittleData;
      noted.produced = queued;
      noted.expected = info.size;
    } else if (crc != central->crc32) {
      noted.fault = EntryDataFault::CrcMismatch;
      noted.crc = crc;
      noted.expectedCrc = central->crc32;
    } else {
      noted.fault = EntryDataFault::CloseFailed;
      noted.result = closed;
    }
  }
  if (!writeFailed) message = kMsgZipEntryCheckFailed;
  return false;
}

namespace {

// The entries in central-directory order: each non-directory entry becomes a
// new file of the sink, its data and its end, queued with it.
bool ExtractEntries(ZipArchive& archive, const ZipInspection& inspection, EntryDataSink& sink,
                    StopPoll& stop, std::wstring& message, EntryDataCheck* check) {
  EntryDataCheck unused;
  EntryDataCheck& noted = check != nullptr ? *check : unused;
  ZipResult position = archive.GoToFirstEntry();
  for (std::size_t index = 0; index < inspection.entries.size(); ++index) {
    const ZipEntryInfo& info = inspection.entries[index];
    if (stop.Requested()) return false;
    noted.entryIndex = index;
    if (position != ZipResult::Ok) {
      noted.fault = EntryDataFault::Unpositioned;
      noted.result = position;
      message = kMsgReadZipEntry;
      return false;
    }
    // The writer creates the file, recording it in the stage first; a
    // writer that has stopped has its own reason, reported in Finish.
    if (!info.isDirectory && !sink.QueueFile(info.name)) return false;
    if (!ExtractEntry(archive, info, sink, !info.isDirectory, stop, message, &noted)) return false;
    position = archive.GoToNextEntry();
  }
  return position == ZipResult::EndOfList;
}

}  // namespace

bool ExtractToStage(ZipArchive& archive, const ZipInspection& inspection, StageDirectory& stage,
                    HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                    std::wstring& message) {
  ReportExtracting(progress, context, 0, inspection.totalSize);
  // Looked at before every directory, entry and buffer: for many small
  // files, looking at the event itself each time would cost more than them.
  StopPoll stop(stopEvent);
  // Follows the directories as they are created and is released when
  // extraction ends, before anything is moved.
  DirectoryChainLock parentLock;
  for (const std::wstring& directory : inspection.directories) {
    if (stop.Requested()) return false;
    if (!stage.CreateSubdirectory(directory, parentLock)) {
      message = kMsgCreateStageSubdirectory;
      return false;
    }
  }

  // Creates, writes, flushes and closes the files behind extraction, holding
  // the locks on their parents until it goes, before anything is moved.
  StageFileWriter writer(stage, stopEvent, progress, context, inspection.totalSize);
  writer.Start();
  StageSink sink(writer);
  const bool extracted = ExtractEntries(archive, inspection, sink, stop, message, nullptr);
  // The writer works behind extraction: a write or flush failure it met came
  // earlier in the archive than anything extraction met after it, so its
  // message is the one one thread doing both would have stopped with.
  std::wstring writeMessage;
  const bool written = writer.Finish(writeMessage);
  if (!writeMessage.empty()) message = writeMessage;
  return extracted && written && writer.Written() == inspection.totalSize;
}

bool TestArchiveData(ZipArchive& archive, const ZipInspection& inspection, HANDLE stopEvent,
                     ProgressCallbackFn progress, void* context, std::wstring& message,
                     EntryDataCheck* check) {
  ReportExtracting(progress, context, 0, inspection.totalSize);
  StopPoll stop(stopEvent);
  DroppingSink sink(progress, context, inspection.totalSize);
  return ExtractEntries(archive, inspection, sink, stop, message, check) &&
         sink.Done() == inspection.totalSize;
}
