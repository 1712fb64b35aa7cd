// The move-in journal: kept inside the stage while its top-level items are
// moved into the install directory, it says which items stand where and
// what identity each has there, so that a move-in cut short by a crash can be
// finished or undone by the next run, touching only what it can vouch for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ReservedNames.h"
#include "install/PathUtils.h"

struct JournalItem {
  std::wstring name;      // one top-level name, the same in the stage and the install directory
  bool inPlace = false;   // moved into the install directory
  FileIdentity identity;  // read where the item stands now (an identity can change with a move)
};

struct MoveJournal {
  std::wstring stagePath;             // the stage the journal lies in
  std::string packageSha256;          // the package the stage was extracted from
  std::wstring launcherRelativePath;  // where the shortcut points, inside the install directory
  std::wstring shortcutTemporaryName; // the desktop name a shortcut is written under first
  bool shortcutMade = false;
  std::vector<JournalItem> items;
};

// The bytes of a journal file: magic "MMJ1", the fields, and the SHA-256 of
// everything before it as 64 lowercase hex digits. False only when SHA-256
// is unavailable.
bool SerializeMoveJournal(const MoveJournal& journal, std::string& bytes);

// False for anything damaged, truncated, over a limit or naming anything but
// plain single names: a journal that cannot be trusted whole is not used.
bool ParseMoveJournal(const std::string& bytes, MoveJournal& journal);

// Writes the journal as a sibling, flushes it and moves it over the journal
// in the stage. On failure GetLastError() holds the reason.
bool SaveMoveJournal(const MoveJournal& journal);

enum class JournalState { Absent, Damaged, Loaded };

// Reads the journal of a stage. The sibling wins when it is whole: it can
// only be newer, since it is renamed over the journal once flushed. A
// journal written for another folder counts as damaged.
JournalState LoadMoveJournal(const std::wstring& stagePath, MoveJournal& journal);

// Deletes the journal and its sibling; true when neither is left.
bool DeleteMoveJournal(const std::wstring& stagePath);
