// Resume record files. Anything damaged, foreign or inconsistent is ignored
// without a message (the download then starts over) and never deletes data.
#include "download/ResumeRecord.h"

#include <cstring>

#include "core/RecordFields.h"
#include "core/HeldFileRetry.h"
#include "download/DownloadMessages.h"
#include "net/TransferPredicates.h"
#include "net/MirrorProbe.h"
#include "net/Sha256Hasher.h"
#include "net/UrlRules.h"

namespace {

// Only the current form is ever written; the old one is still read, but it carries no partial byte
// counts, so every unverified chunk of an old record restarts from its first byte.
constexpr char kMagicCurrent[] = "MRD2";
constexpr char kMagicOld[] = "MRD1";
// The trailer is the body's SHA-256 as hex text, 64 characters appended after the body and checked
// before anything is parsed.
constexpr std::size_t kTrailerSize = 64;
constexpr std::uint32_t kMaxIdentityBytes = 512;
constexpr std::uint32_t kMaxOldTagBytes = 128;
constexpr std::uint32_t kMaxUrlBytes = 4096;
constexpr std::uint32_t kMaxEtagBytes = 1024;

// Parses a record whose trailer was already checked. False: unusable.
bool ParseRecord(const std::string& body, const std::string& identity, std::uint32_t chunkCount,
                 std::uint64_t size, ResumeRecord& record) {
  FieldReader reader(body.data(), body.size());
  std::string magic;
  if (!reader.Bytes(magic, 4)) return false;
  const bool old = magic == kMagicOld;
  if (!old && magic != kMagicCurrent) return false;

  std::string storedIdentity;
  if (old) {
    // The old form put a short tag before the identity inside field 2.
    std::string field;
    // The outer field holds the tag as its own length-prefixed field followed by the identity, so
    // its bound adds both maxima to the 4 bytes of the tag's length, which the substr below skips.
    if (!reader.Field(field, kMaxIdentityBytes + 4 + kMaxOldTagBytes)) return false;
    FieldReader inner(field.data(), field.size());
    std::string tag;
    if (!inner.Field(tag, kMaxOldTagBytes)) return false;
    storedIdentity = field.substr(4 + tag.size());
    if (storedIdentity.size() > kMaxIdentityBytes) return false;
  } else if (!reader.Field(storedIdentity, kMaxIdentityBytes)) {
    return false;
  }
  // A record written for another package identity is ignored.
  if (storedIdentity != identity) return false;

  ResumeRecord parsed;
  std::string states;
  // The states field must hold exactly one byte per chunk, so a record written for a package of
  // another size fails here.
  if (!reader.Field(parsed.sourceUrl, kMaxUrlBytes) ||
      !reader.Field(parsed.effectiveUrl, kMaxUrlBytes) ||
      !reader.Field(parsed.etag, kMaxEtagBytes) || !reader.Field(states, chunkCount) ||
      states.size() != chunkCount) {
    return false;
  }
  for (const char state : states) {
    if (state != kChunkPending && state != kChunkVerified) return false;
  }
  parsed.chunkStates = std::move(states);
  // Partial counts start at zero, which is all an old record gets.
  parsed.partialBytes.assign(chunkCount, 0);

  if (!old) {
    // Partial chunks can only be continued against the very same copy, which
    // only a strong entity tag at a valid address can pin down.
    const bool partialsTrusted =
        IsStrongEtag(parsed.etag) && IsValidHttpsUrl(parsed.effectiveUrl);
    for (std::uint32_t i = 0; i < chunkCount; ++i) {
      std::uint32_t partial = 0;
      if (!reader.U32(partial)) return false;
      // A partial count is accepted only on a pending chunk, only when the tag and address are
      // trusted, and only below the chunk's length, so a partial never amounts to a whole chunk;
      // one bad count rejects the entire record.
      if (partial != 0 &&
          (!partialsTrusted || parsed.chunkStates[i] != kChunkPending ||
           partial >= ChunkPlan::ChunkLength(size, i))) {
        return false;
      }
      parsed.partialBytes[i] = partial;
    }
  }
  // Leftover bytes make the record unusable; the caller's record is replaced only after every
  // check passed.
  if (!reader.AtEnd()) return false;
  record = std::move(parsed);
  return true;
}

// The same copy: the same entity tag from the same source, as the manifest
// lists it, wherever its redirects end today (a CDN may sign a new address
// for every request); or from the very address the bytes came from.
bool SameCopy(const std::string& sourceA, const std::string& effectiveA, const std::string& etagA,
              const std::string& sourceB, const std::string& effectiveB,
              const std::string& etagB) {
  // The entity tags must always match; then either the listed source or the final address must
  // match. Tags "A" from the same source with a new signed address match; tag "A" against tag "B"
  // never does.
  return etagA == etagB && (sourceA == sourceB || effectiveA == effectiveB);
}

}  // namespace

// Verified chunks count their full length, pending ones their stored prefix. With chunk 0 verified
// and 1000 bytes stored in chunk 1, this gives ChunkLength(size, 0) + 1000.
std::uint64_t CountDoneBytes(const ResumeRecord& record, std::uint64_t size) {
  std::uint64_t done = 0;
  for (std::uint32_t i = 0; i < record.chunkStates.size(); ++i) {
    done += record.chunkStates[i] == kChunkVerified ? ChunkPlan::ChunkLength(size, i)
                                                    : record.partialBytes[i];
  }
  return done;
}

// Also returns 0 when no chunk is pending, including for an empty record.
std::uint64_t FirstMissingOffset(const ResumeRecord& record) {
  for (std::uint32_t i = 0; i < record.chunkStates.size(); ++i) {
    if (record.chunkStates[i] == kChunkPending) {
      return ChunkPlan::ChunkStart(i) + record.partialBytes[i];
    }
  }
  return 0;
}

void ResetResumeRecord(ResumeRecord& record, std::uint32_t chunkCount) {
  record.chunkStates.assign(chunkCount, kChunkPending);
  record.partialBytes.assign(chunkCount, 0);
}

// Only a strong tag for the same copy lets stored partial chunks be continued; AdoptSource zeroes
// them otherwise.
bool RecordMatchesProbe(const ResumeRecord& record, const ProbeResult& probe) {
  return IsStrongEtag(record.etag) &&
         SameCopy(record.sourceUrl, record.effectiveUrl, record.etag, probe.mirrorUrl,
                  probe.effectiveUrl, probe.etag);
}

// The newer record wins only if it loses nothing. For every chunk it has not verified, the older
// must not have verified it either, and the newer prefix must be at least as long. A newer prefix
// of 500 bytes against an older 800 keeps the older record.
bool IsRecordMoreAdvanced(const ResumeRecord& older, const ResumeRecord& newer) {
  if (newer.empty()) return false;
  if (older.empty()) return true;
  if (!SameCopy(older.sourceUrl, older.effectiveUrl, older.etag, newer.sourceUrl,
                newer.effectiveUrl, newer.etag)) {
    return false;
  }
  if (older.chunkStates.size() != newer.chunkStates.size()) return false;
  for (std::size_t i = 0; i < newer.chunkStates.size(); ++i) {
    if (newer.chunkStates[i] == kChunkVerified) continue;
    if (older.chunkStates[i] == kChunkVerified || newer.partialBytes[i] < older.partialBytes[i]) {
      return false;
    }
  }
  return true;
}

// A partial count is written for every chunk, as zero where partialBytes is shorter than
// chunkStates, so the parser always finds one per chunk.
bool SerializeResumeRecord(const std::string& identity, const ResumeRecord& record,
                           std::string& bytes) {
  std::string body(kMagicCurrent, 4);
  PutField(body, identity);
  PutField(body, record.sourceUrl);
  PutField(body, record.effectiveUrl);
  PutField(body, record.etag);
  PutField(body, record.chunkStates);
  for (std::size_t i = 0; i < record.chunkStates.size(); ++i) {
    PutU32(body, i < record.partialBytes.size() ? record.partialBytes[i] : 0);
  }
  std::string trailer;
  if (!Sha256Hex(body, trailer)) return false;
  bytes = std::move(body);
  bytes += trailer;
  return true;
}

// A missing file or one of an impossible size yields an empty record and true. Only open, size and
// read failures return false with a message.
bool ReadResumeFile(const DownloadCache& cache, const wchar_t* fileName,
                    const Manifest& manifest, ResumeRecord& record, std::wstring& message) {
  record = ResumeRecord();
  UniqueHandle file;
  if (!OpenPlainFile(file, cache.PathOf(fileName), GENERIC_READ, OPEN_EXISTING)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    message = AppendWindowsError(kMsgRecordOpenFailed, error);
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    message = AppendWindowsError(kMsgRecordSizeFailed, GetLastError());
    return false;
  }
  if (size.QuadPart < static_cast<LONGLONG>(kMinRecordFileSize) ||
      size.QuadPart > static_cast<LONGLONG>(kMaxRecordFileSize)) {
    return true;
  }
  // The whole file is read in one call; a short read is reported as end of file.
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    message = AppendWindowsError(kMsgRecordReadFailed, GetLastError());
    return false;
  }
  if (read != bytes.size()) {
    message = AppendWindowsError(kMsgRecordReadFailed, ERROR_HANDLE_EOF);
    return false;
  }
  return DecodeResumeRecord(bytes, cache.identity, manifest.size, record, message);
}

bool DecodeResumeRecord(const std::string& bytes, const std::string& identity,
                        std::uint64_t size, ResumeRecord& record, std::wstring& message) {
  record = ResumeRecord();
  // Out-of-range input is ignored rather than reported, like any other damage.
  if (bytes.size() < kMinRecordFileSize || bytes.size() > kMaxRecordFileSize) return true;
  const std::string body = bytes.substr(0, bytes.size() - kTrailerSize);
  std::string computed;
  if (!Sha256Hex(body, computed)) {
    message = kMsgRecordVerifyHashFailed;
    return false;
  }
  // A wrong trailer means a torn or foreign file: ignored silently.
  if (computed != bytes.substr(body.size())) return true;
  // The parse result is not checked because ParseRecord assigns only on success, so a rejected
  // record leaves the empty one set above.
  ParseRecord(body, identity, ChunkPlan::ChunkCount(size), size, record);
  return true;
}

// Two files are read. The one under kProgressNewName is used only when IsRecordMoreAdvanced says
// so, and with promote it is renamed over the other so that later loads find it there.
bool LoadResumeRecord(const DownloadCache& cache, const Manifest& manifest, ResumeRecord& record,
                      std::wstring& message, bool promote) {
  ResumeRecord older;
  ResumeRecord newer;
  if (!ReadResumeFile(cache, kProgressDatName, manifest, older, message) ||
      !ReadResumeFile(cache, kProgressNewName, manifest, newer, message)) {
    return false;
  }
  if (IsRecordMoreAdvanced(older, newer)) {
    if (promote && !MoveFileExW(cache.PathOf(kProgressNewName).c_str(),
                                cache.PathOf(kProgressDatName).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      message = AppendWindowsError(kMsgRecordPromoteFailed, GetLastError());
      return false;
    }
    record = std::move(newer);
  } else {
    record = std::move(older);
  }
  return true;
}

bool SaveResumeRecord(const DownloadCache& cache, HANDLE packagePart, const ResumeRecord& record,
                      std::wstring& message) {
  // package.part is flushed first, so a saved record never credits bytes that are not yet on disk.
  if (!FlushFileBuffers(packagePart)) {
    message = AppendWindowsError(kMsgRecordFlushFailed, GetLastError());
    return false;
  }
  std::string bytes;
  if (!SerializeResumeRecord(cache.identity, record, bytes)) {
    message = kMsgRecordHashFailed;
    return false;
  }
  // No stop cuts this short: a pause keeps its progress through this save.
  const ReplaceResult replaced =
      ReplaceFileAtomically(cache.PathOf(kProgressDatName), cache.PathOf(kProgressNewName), bytes);
  // The failed step of the replacement chooses between the move and write messages.
  if (!replaced.ok()) {
    message = AppendWindowsError(
        replaced.step == ReplaceStep::Move ? kMsgRecordMoveFailed : kMsgRecordWriteFailed,
        replaced.error);
    return false;
  }
  return true;
}
