// The digests a manifest names, computed in one sequential pass.
#include "publish/PackageDigests.h"

#include <windows.h>

#include "core/ChunkPlan.h"
#include "core/UniqueHandles.h"
#include "download/DownloadMessages.h"
#include "net/Sha256Hasher.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

// The exact equality test for a chunk's end below relies on reads adding up to the chunk size
// without passing it, which this block size, dividing the chunk size, allows.
constexpr DWORD kHashBlockBytes = 1 << 20;  // divides the 32 MiB chunk size

int RefuseWithoutSha256() { return Refuse(kMsgSha256Unavailable, kPublishSha256Failed); }

}  // namespace

int DigestPackage(const std::wstring& path, PackageDigests& digests) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) {
    return InputError(CannotRead(path, GetLastError()));
  }
  CheckProgress progress(kPublishHashing);
  const HANDLE stop = OperatorStopEvent();
  std::vector<char> buffer(kHashBlockBytes);
  Sha256Hasher whole;
  Sha256Hasher chunk;
  std::uint64_t inChunk = 0;
  // Closes the current chunk: appends its hex digest to chunks, then resets the hasher and the
  // count for the next one. It returns false if no digest can be produced.
  auto endChunk = [&] {
    digests.chunks.emplace_back();
    if (!chunk.HexDigest(digests.chunks.back())) return false;
    chunk = Sha256Hasher();
    inChunk = 0;
    return true;
  };
  for (;;) {
    // Checked before every read, so a stop ends the pass within one block.
    if (IsStopRequested(stop)) return Interrupted();
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), kHashBlockBytes, &read, nullptr)) {
      return InputError(CannotRead(path, GetLastError()));
    }
    // A successful read of zero bytes is the end of the file.
    if (read == 0) break;
    if (!whole.Update(buffer.data(), read) || !chunk.Update(buffer.data(), read)) {
      return RefuseWithoutSha256();
    }
    digests.size += read;
    // Progress compares the bytes actually read against the size GetFileSizeEx gave at open.
    progress.Report(digests.size, static_cast<std::uint64_t>(size.QuadPart));
    inChunk += read;
    if (inChunk == ChunkPlan::ChunkSize && !endChunk()) return RefuseWithoutSha256();
  }
  progress.End();
  // A trailing partial chunk gets its own digest. For example, 40 MiB gives a 32 MiB chunk and an
  // 8 MiB one, while exactly 64 MiB gives two, with no empty third, since inChunk is then 0.
  if (inChunk > 0 && !endChunk()) return RefuseWithoutSha256();
  // An empty file has no digest to give; the parser then refuses its size.
  if (digests.size > 0 && !whole.HexDigest(digests.sha256)) return RefuseWithoutSha256();
  return ExitAccepted;
}
