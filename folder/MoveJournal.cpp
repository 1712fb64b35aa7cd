// The move-in journal file. Its head is replaced atomically like the resume
// record; each step is one appended entry, so a move-in of n items costs n
// small flushed writes rather than n rewrites of the whole list. The reader
// trusts nothing it cannot check, because recovery moves what the journal
// names.
#include "folder/MoveJournal.h"

#include <windows.h>

#include "core/HeldFileRetry.h"
#include "core/Manifest.h"
#include "core/PlainFile.h"
#include "core/RecordFields.h"
#include "core/Utf8.h"
#include "folder/InstallRecord.h"
#include "folder/PathUtils.h"
#include "folder/StageFolders.h"
#include "net/Sha256Hasher.h"
#include "net/UrlRules.h"

namespace {

constexpr char kMagic[] = "MMJ2";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kDigestSize = 64;

enum EntryKind : std::uint32_t {
  kEntryItemState = 1,        // value: item index; name: the state as one digit
  kEntryShortcutPending = 2,  // name: the temporary desktop name
  kEntryShortcutMade = 3,
};

constexpr std::uint64_t kMaxHeadBytes = kMagicSize + 4 * 5 + kMaxRecordedNameBytes + 64 +
                                        kMaxVersionBytes + kMaxRecordedPathBytes +
                                        std::uint64_t{kMaxRecordedItems} *
                                            (4 + kMaxRecordedNameBytes) +
                                        kDigestSize;
constexpr std::uint64_t kMaxEntryBytes = 4 + 4 + 4 + kMaxRecordedNameBytes + kDigestSize;
// A run appends at most three entries an item and two for the shortcut, and
// every recovery first compacts what earlier runs appended: this bound is
// never reached by what the installer writes, and the reader accepts it all.
constexpr std::uint64_t kMaxEntries = 4 * std::uint64_t{kMaxRecordedItems} + 16;
constexpr std::uint64_t kMaxJournalBytes = kMaxHeadBytes + kMaxEntries * kMaxEntryBytes;

bool IsShortcutTemporaryName(const std::wstring& name) {
  const std::wstring prefix = kShortcutTemporaryPrefix;
  return IsValidNameComponent(name) && name.compare(0, prefix.size(), prefix) == 0 &&
         name.size() > prefix.size() + 4 && name.compare(name.size() - 4, 4, L".lnk") == 0;
}

// The stage's own name besides what the install record vouches for: a
// journal names the folder it belongs to.
bool IsHeadConsistent(const MoveJournal& journal) {
  return IsStageDirectoryName(journal.stageName) && IsRecordableInstall(RecordOfMoveIn(journal));
}

bool SerializeHead(const MoveJournal& journal, std::string& head, std::string& digest) {
  const InstallRecord game = RecordOfMoveIn(journal);
  if (!IsStageDirectoryName(journal.stageName) || !IsRecordableInstall(game)) return false;
  std::string body(kMagic, kMagicSize);
  PutField(body, WideToUtf8(journal.stageName));
  PutInstallFields(body, game);
  if (!Sha256Hex(body, digest)) return false;
  head = std::move(body);
  head += digest;
  return true;
}

// One entry: its kind, a value, a name, and the SHA-256 of the head's digest
// and the entry, so an entry cut short or copied from another journal is
// never taken for one of this journal's.
bool SerializeEntry(const std::string& headDigest, EntryKind kind, std::uint32_t value,
                    const std::wstring& name, std::string& entry) {
  std::string body;
  PutU32(body, kind);
  PutU32(body, value);
  PutField(body, WideToUtf8(name));
  std::string digest;
  if (!Sha256Hex(headDigest + body, digest)) return false;
  entry = std::move(body);
  entry += digest;
  return true;
}

// Applies one entry to the journal; false for an entry no writer makes.
bool ApplyEntry(MoveJournal& journal, std::uint32_t kind, std::uint32_t value,
                const std::wstring& name) {
  switch (kind) {
    case kEntryItemState:
      if (value >= journal.items.size() || name.size() != 1 || name[0] < L'0' || name[0] > L'2') {
        return false;
      }
      journal.states[value] = static_cast<JournalItemState>(name[0] - L'0');
      return true;
    case kEntryShortcutPending:
      if (!IsShortcutTemporaryName(name)) return false;
      journal.shortcutTemporaryName = name;
      return true;
    case kEntryShortcutMade:
      if (!name.empty()) return false;
      journal.shortcutMade = true;
      journal.shortcutTemporaryName.clear();
      return true;
    default:
      return false;
  }
}

std::wstring StateName(JournalItemState state) {
  return std::wstring(1, static_cast<wchar_t>(L'0' + static_cast<std::uint32_t>(state)));
}

// Writes the entry at the journal's length, drops whatever lay beyond it (an
// entry a crash cut short) and flushes; only then does the journal in memory
// take the entry.
bool AppendEntry(const std::wstring& stagePath, MoveJournal& journal, EntryKind kind,
                 std::uint32_t value, const std::wstring& name) {
  std::string entry;
  if (!SerializeEntry(journal.headDigest, kind, value, name, entry) ||
      journal.length + entry.size() > kMaxJournalBytes) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const std::wstring path = JoinPath(stagePath, kMoveJournalName);
  UniqueHandle file;
  // A scanner or viewer reading the journal may go on reading; one that
  // holds it in any other way is waited out.
  HeldFileWait wait;
  if (!RetryWhileHeld(wait, [&] {
        return OpenPlainFile(file, path, GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ);
      })) {
    return false;
  }
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(journal.length);
  DWORD written = 0;
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
      !WriteFile(file.get(), entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr)) {
    return false;
  }
  if (written != entry.size()) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (!SetEndOfFile(file.get()) || !FlushFileBuffers(file.get())) return false;
  ApplyEntry(journal, kind, value, name);
  journal.length += entry.size();
  return true;
}

}  // namespace

InstallRecord RecordOfMoveIn(const MoveJournal& journal) {
  InstallRecord record;
  record.packageSha256 = journal.packageSha256;
  record.version = journal.version;
  record.launcherRelativePath = journal.launcherRelativePath;
  record.items = journal.items;
  return record;
}

bool SerializeMoveJournal(MoveJournal& journal, std::string& bytes) {
  std::string out;
  std::string digest;
  if (!SerializeHead(journal, out, digest) || journal.states.size() != journal.items.size()) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::string entry;
  for (std::size_t i = 0; i < journal.states.size(); ++i) {
    if (journal.states[i] == JournalItemState::InStage) continue;
    if (!SerializeEntry(digest, kEntryItemState, static_cast<std::uint32_t>(i),
                        StateName(journal.states[i]), entry)) {
      return false;
    }
    out += entry;
  }
  if (!journal.shortcutTemporaryName.empty()) {
    if (!SerializeEntry(digest, kEntryShortcutPending, 0, journal.shortcutTemporaryName, entry)) {
      return false;
    }
    out += entry;
  }
  if (journal.shortcutMade) {
    if (!SerializeEntry(digest, kEntryShortcutMade, 0, std::wstring(), entry)) return false;
    out += entry;
  }
  journal.headDigest = digest;
  journal.length = out.size();
  bytes = std::move(out);
  return true;
}

bool ParseMoveJournal(const std::string& bytes, MoveJournal& journal) {
  if (bytes.size() > kMaxJournalBytes) return false;
  FieldReader reader(bytes.data(), bytes.size());
  std::string magic;
  MoveJournal parsed;
  InstallRecord game;
  if (!reader.Bytes(magic, kMagicSize) || magic != kMagic ||
      !reader.WideField(parsed.stageName, kMaxRecordedNameBytes) ||
      !ReadInstallFields(reader, game)) {
    return false;
  }
  parsed.packageSha256 = std::move(game.packageSha256);
  parsed.version = std::move(game.version);
  parsed.launcherRelativePath = std::move(game.launcherRelativePath);
  parsed.items = std::move(game.items);
  const std::size_t headBodySize = bytes.size() - reader.Left();
  std::string digest;
  if (!reader.Bytes(digest, kDigestSize) || !IsHeadConsistent(parsed)) return false;
  std::string computed;
  if (!Sha256Hex(bytes.substr(0, headBodySize), computed) || computed != digest) return false;
  parsed.headDigest = digest;
  parsed.states.assign(parsed.items.size(), JournalItemState::InStage);
  parsed.length = bytes.size() - reader.Left();

  // Entries until the first that is not whole and checked: only the last
  // write can have been cut short, and nothing after it was written.
  while (!reader.AtEnd()) {
    const std::size_t start = bytes.size() - reader.Left();
    std::uint32_t kind = 0, value = 0;
    std::wstring name;
    std::string entryDigest;
    if (!reader.U32(kind) || !reader.U32(value) ||
        !reader.WideField(name, kMaxRecordedNameBytes)) {
      break;
    }
    const std::size_t bodyEnd = bytes.size() - reader.Left();
    if (!reader.Bytes(entryDigest, kDigestSize) ||
        !Sha256Hex(digest + bytes.substr(start, bodyEnd - start), computed) ||
        computed != entryDigest) {
      break;
    }
    // A checked entry that makes no sense was written by no installer.
    if (!ApplyEntry(parsed, kind, value, name)) return false;
    parsed.length = bytes.size() - reader.Left();
  }
  journal = std::move(parsed);
  return true;
}

bool WriteMoveJournal(const std::wstring& stagePath, MoveJournal& journal) {
  MoveJournal written = journal;
  std::string bytes;
  if (!SerializeMoveJournal(written, bytes)) return false;
  const ReplaceResult replaced = ReplaceFileAtomically(
      JoinPath(stagePath, kMoveJournalName), JoinPath(stagePath, kMoveJournalNewName), bytes);
  if (!replaced.ok()) {
    SetLastError(replaced.error);
    return false;
  }
  journal = std::move(written);
  return true;
}

bool RecordItemState(const std::wstring& stagePath, MoveJournal& journal, std::size_t item,
                     JournalItemState state) {
  return AppendEntry(stagePath, journal, kEntryItemState, static_cast<std::uint32_t>(item),
                     StateName(state));
}

bool RecordShortcutPending(const std::wstring& stagePath, MoveJournal& journal,
                           const std::wstring& temporaryName) {
  return AppendEntry(stagePath, journal, kEntryShortcutPending, 0, temporaryName);
}

bool RecordShortcutMade(const std::wstring& stagePath, MoveJournal& journal) {
  return AppendEntry(stagePath, journal, kEntryShortcutMade, 0, std::wstring());
}

JournalState LoadMoveJournal(const std::wstring& stagePath, MoveJournal& journal) {
  std::string bytes;
  switch (ReadSmallFile(JoinPath(stagePath, kMoveJournalName), kMaxJournalBytes, bytes)) {
    case SmallFileRead::Absent: return JournalState::Absent;
    case SmallFileRead::Unreadable: return JournalState::Damaged;
    case SmallFileRead::Read: break;
  }
  MoveJournal parsed;
  if (!ParseMoveJournal(bytes, parsed)) return JournalState::Damaged;
  // Named by the folder's own name, so the journal still holds when the
  // drive letter or the install folder's name changed; a journal copied
  // into another stage folder does not.
  if (!SamePathIgnoringCase(parsed.stageName, LastComponent(stagePath))) return JournalState::Damaged;
  journal = std::move(parsed);
  return JournalState::Loaded;
}

bool DeleteMoveJournal(const std::wstring& stagePath) {
  HeldFileWait wait;
  return RetryWhileHeld(wait, [&] { return DeleteRegularFile(JoinPath(stagePath, kMoveJournalNewName)); }) &&
         RetryWhileHeld(wait, [&] { return DeleteRegularFile(JoinPath(stagePath, kMoveJournalName)); });
}
