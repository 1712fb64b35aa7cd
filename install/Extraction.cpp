// Extraction into the staging directory: directories first, then each entry
// through the reader into a new file, verified before it is flushed.
#include "install/Extraction.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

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

bool ExtractEntry(ZipArchive& archive, const ZipEntryInfo& info, HANDLE file, HANDLE stopEvent,
                  unsigned char* buffer, std::size_t bufferSize, std::uint64_t& done,
                  std::uint64_t total, ProgressCallbackFn progress, void* context,
                  std::wstring& message) {
  const ZipCentralEntry* central = archive.CurrentEntry();
  if (!central || archive.OpenEntry() != ZipResult::Ok) {
    message = kMsgReadZipEntryHeader;
    return false;
  }
  bool consistent = HeadersAgree(archive.LocalHeader(), *central, info);
  bool writeFailed = false;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  std::uint64_t written = 0;

  while (consistent && !IsStopRequested(stopEvent)) {
    std::size_t n = 0;
    if (archive.ReadEntryData(buffer, bufferSize, n) != ZipResult::Ok) {
      consistent = false;
      break;
    }
    if (n == 0) break;
    // A directory entry has nowhere to put data; that is a write failure
    // rather than a size mismatch, whatever size it claims.
    if (!file) {
      message = kMsgWriteStageFile;
      writeFailed = true;
      consistent = false;
      break;
    }
    // Data beyond the recorded size is refused before it reaches the disk.
    if (n > info.size - written) {
      consistent = false;
      break;
    }
    DWORD wrote = 0;
    if (!WriteFile(file, buffer, static_cast<DWORD>(n), &wrote, nullptr) || wrote != n) {
      message = kMsgWriteStageFile;
      writeFailed = true;
      consistent = false;
      break;
    }
    crc = static_cast<std::uint32_t>(crc32(crc, buffer, static_cast<uInt>(n)));
    written += n;
    done += n;
    ReportExtracting(progress, context, done, total);
  }
  // Bytes the decompressor never consumed could hide anything; the stored
  // size must be exactly what the deflate stream used.
  if (consistent && !IsStopRequested(stopEvent) &&
      archive.CompressedBytesConsumed() != central->compressedSize) {
    consistent = false;
  }
  if (consistent && !IsStopRequested(stopEvent) && (central->flags & kFlagDataDescriptor) != 0) {
    consistent = VerifyDataDescriptor(archive, archive.LocalHeader(), *central);
  }
  const ZipResult closed = archive.CloseEntry();
  if (IsStopRequested(stopEvent)) return false;
  if (consistent && closed == ZipResult::Ok && written == info.size && crc == central->crc32) {
    if (file && !FlushFileBuffers(file)) {
      message = kMsgFlushStageFile;
      return false;
    }
    return true;
  }
  if (!writeFailed) message = kMsgZipEntryCheckFailed;
  return false;
}

bool ExtractToStage(ZipArchive& archive, const ZipInspection& inspection, StageDirectory& stage,
                    HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                    std::wstring& message) {
  ReportExtracting(progress, context, 0, inspection.totalSize);
  for (const std::wstring& directory : inspection.directories) {
    if (IsStopRequested(stopEvent)) return false;
    if (!stage.CreateSubdirectory(directory)) {
      message = kMsgCreateStageSubdirectory;
      return false;
    }
  }

  std::vector<unsigned char> buffer(kExtractBufferSize);
  std::uint64_t done = 0;
  ZipResult position = archive.GoToFirstEntry();
  for (const ZipEntryInfo& info : inspection.entries) {
    if (IsStopRequested(stopEvent)) return false;
    if (position != ZipResult::Ok) {
      message = kMsgReadZipEntry;
      return false;
    }
    DirectoryChainLock parentLock;
    UniqueHandle file;
    if (!info.isDirectory) {
      file = stage.CreateEntryFile(info.name, parentLock);
      if (!file) {
        message = kMsgCreateStageFile;
        return false;
      }
    }
    if (!ExtractEntry(archive, info, file.get(), stopEvent, buffer.data(), buffer.size(), done,
                      inspection.totalSize, progress, context, message)) {
      return false;
    }
    position = archive.GoToNextEntry();
  }
  return position == ZipResult::EndOfList && done == inspection.totalSize;
}
