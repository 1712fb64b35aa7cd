// Extraction into the staging directory: directories first, then each entry
// through the reader into a new file, verified before the writer flushes it.
#include "install/Extraction.h"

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
bool HeadersAgree(const ZipLocalHeader& local, const ZipCentralEntry& central,
                  const ZipEntryInfo& info) {
  if (local.name.empty() || !local.linkName.empty() || local.name != central.name ||
      local.flags != central.flags || local.method != central.method) {
    return false;
  }
  if ((central.flags & kFlagDataDescriptor) != 0) return true;
  return local.crc32 == central.crc32 && local.compressedSize == central.compressedSize &&
         local.uncompressedSize == info.size;
}

}  // namespace

bool ExtractEntry(ZipArchive& archive, const ZipEntryInfo& info, StageFileWriter& writer,
                  bool hasFile, StopPoll& stop, std::wstring& message) {
  const ZipCentralEntry* central = archive.CurrentEntry();
  if (!central || archive.OpenEntry() != ZipResult::Ok) {
    message = kMsgReadZipEntryHeader;
    return false;
  }
  bool consistent = HeadersAgree(archive.LocalHeader(), *central, info);
  bool writeFailed = false;
  std::uint64_t queued = 0;
  // After a whole buffer the stop is looked at directly: a large entry ends
  // within one buffer of a stop.
  bool wholeBuffer = false;

  while (consistent && !(wholeBuffer ? stop.RequestedNow() : stop.Requested())) {
    unsigned char* buffer = writer.DataBuffer();
    if (buffer == nullptr) {
      // The writer stopped at a failure of its own (which is reported in its
      // place) or at a stop request.
      archive.CloseEntry();
      return false;
    }
    std::size_t n = 0;
    if (archive.ReadEntryData(buffer, kExtractBufferSize, n) != ZipResult::Ok) {
      consistent = false;
      break;
    }
    if (n == 0) break;
    // A directory entry has nowhere to put data; that is a write failure
    // rather than a size mismatch, whatever size it claims.
    if (!hasFile) {
      message = kMsgWriteStageFile;
      writeFailed = true;
      consistent = false;
      break;
    }
    // Data beyond the recorded size is refused before it reaches the disk.
    if (n > info.size - queued) {
      consistent = false;
      break;
    }
    writer.QueueData(n);
    queued += n;
    wholeBuffer = n == kExtractBufferSize;
  }
  // Bytes the decompressor never consumed could hide anything; the stored
  // size must be exactly what the deflate stream used.
  if (consistent && !stop.Requested() &&
      archive.CompressedBytesConsumed() != central->compressedSize) {
    consistent = false;
  }
  if (consistent && !stop.Requested() && (central->flags & kFlagDataDescriptor) != 0) {
    consistent = VerifyDataDescriptor(archive, archive.LocalHeader(), *central);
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
  if (hasFile) writer.QueueEnd(verified);
  if (verified) return true;
  if (!writeFailed) message = kMsgZipEntryCheckFailed;
  return false;
}

namespace {

// The entries in central-directory order: each non-directory entry becomes a
// new file of the stage, its data and its end, queued with the writer.
bool ExtractEntries(ZipArchive& archive, const ZipInspection& inspection, StageFileWriter& writer,
                    StopPoll& stop, std::wstring& message) {
  ZipResult position = archive.GoToFirstEntry();
  for (const ZipEntryInfo& info : inspection.entries) {
    if (stop.Requested()) return false;
    if (position != ZipResult::Ok) {
      message = kMsgReadZipEntry;
      return false;
    }
    // The writer creates the file, recording it in the stage first; a
    // writer that has stopped has its own reason, reported in Finish.
    if (!info.isDirectory && !writer.QueueFile(info.name)) return false;
    if (!ExtractEntry(archive, info, writer, !info.isDirectory, stop, message)) return false;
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
  const bool extracted = ExtractEntries(archive, inspection, writer, stop, message);
  // The writer works behind extraction: a write or flush failure it met came
  // earlier in the archive than anything extraction met after it, so its
  // message is the one one thread doing both would have stopped with.
  std::wstring writeMessage;
  const bool written = writer.Finish(writeMessage);
  if (!writeMessage.empty()) message = writeMessage;
  return extracted && written && writer.Written() == inspection.totalSize;
}
