// The move-in journal: kept inside the stage while its top-level items are
// moved into the install directory. Its head, written once before the first
// move, names the package, the launcher and every item; each step of the
// move-in is then appended and flushed as one small entry. A move-in cut
// short by a crash is finished from it by the next run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ReservedNames.h"
#include "folder/InstallRecord.h"

// Where one item of the journal stands, as the entries appended so far say.
enum class JournalItemState : std::uint32_t {
  InStage = 0,    // not moved yet, or moved back by a rollback
  Moved = 1,      // renamed into the install directory
  Abandoned = 2,  // a rollback found another object at its destination: that one is not ours
};

struct MoveJournal {
  // The head.
  std::wstring stageName;             // the stage folder's own name: the journal moves with it
  std::string packageSha256;          // the package the stage was extracted from
  std::string version;                // its version, for the install record
  std::wstring launcherRelativePath;  // where the shortcut points, inside the install directory
  std::vector<std::wstring> items;    // the top-level names, in the order they are moved

  // What the entries say.
  std::vector<JournalItemState> states;  // one per item
  std::wstring shortcutTemporaryName;    // a shortcut is being written under this desktop name
  bool shortcutMade = false;

  // Where the next entry goes: the end of what was read or written whole.
  std::uint64_t length = 0;
  std::string headDigest;  // chains every entry to this journal's head
};

// The game the move-in installs, as its install record will name it.
InstallRecord RecordOfMoveIn(const MoveJournal& journal);

// The bytes of the journal as one head followed by the entries that restate
// its present state: what a new journal, or a compacted one, holds. False
// when a field is over its limit or SHA-256 is unavailable, so that what is
// written can always be read back.
bool SerializeMoveJournal(MoveJournal& journal, std::string& bytes);

// The head must be whole and checked; entries are read up to the first one
// that is not whole (a crash while appending), and everything from there on
// is ignored. False for a damaged head or anything over a limit or naming
// anything but plain names inside the install directory.
bool ParseMoveJournal(const std::string& bytes, MoveJournal& journal);

// Writes the journal whole as a sibling, flushes it and moves it over the
// journal in the stage: before the first move, and when a recovery compacts
// what earlier runs appended. On failure GetLastError() holds the reason.
bool WriteMoveJournal(const std::wstring& stagePath, MoveJournal& journal);

// Append one entry at the journal's length and flush it. On failure
// GetLastError() holds the reason and the journal in memory is unchanged.
bool RecordItemState(const std::wstring& stagePath, MoveJournal& journal, std::size_t item,
                     JournalItemState state);
bool RecordShortcutPending(const std::wstring& stagePath, MoveJournal& journal,
                           const std::wstring& temporaryName);
bool RecordShortcutMade(const std::wstring& stagePath, MoveJournal& journal);

enum class JournalState { Absent, Damaged, Loaded };

// Reads the journal of a stage. A sibling without a journal is a first
// write cut short (nothing had been moved); beside a journal it is a
// compaction cut short, and the journal stands. A journal that names another
// stage folder counts as damaged.
JournalState LoadMoveJournal(const std::wstring& stagePath, MoveJournal& journal);

// Deletes the journal's sibling, then the journal; true when neither is left.
bool DeleteMoveJournal(const std::wstring& stagePath);

// The longest path the journal uses inside a stage is the stage path, a
// backslash and this name.
inline constexpr std::size_t kLongestJournalNameLength =
    sizeof kMoveJournalNewName / sizeof kMoveJournalNewName[0] - 1;
