// Finding staging folders and their journals, by name alone: what a journal
// says is read by folder/MoveJournal.
#include "folder/StageFolders.h"

#include <windows.h>

#include "folder/PathUtils.h"

bool IsStageDirectoryName(const std::wstring& name) {
  const std::wstring prefix = kStageDirectoryPrefix;
  // The exact-length test comes first, so every index read by the loop below stays inside the
  // name.
  if (name.size() != kStageDirectoryNameLength || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < kGuidTextLength; ++i) {
    const wchar_t c = name[prefix.size() + i];
    // Only upper-case hex passes, so a GUID written in lower case is not taken for a stage.
    const bool hex = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
    // Index 0 is the opening brace; eight hex digits after it put the first hyphen at index 9,
    // then 14, 19 and 24.
    const bool ok = i == 0                                      ? c == L'{'
                    : i == kGuidTextLength - 1                  ? c == L'}'
                    : (i == 9 || i == 14 || i == 19 || i == 24) ? c == L'-'
                                                                : hex;
    if (!ok) return false;
  }
  return true;
}

std::vector<std::wstring> ListStageFolders(const std::wstring& installDirectory) {
  std::vector<std::wstring> stages;
  for (const FolderEntry& entry : ListFolderEntries(installDirectory)) {
    // Masking both bits and comparing with the directory bit alone drops a junction or folder
    // link, which carries the reparse-point bit too.
    if ((entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY &&
        IsStageDirectoryName(entry.name)) {
      stages.push_back(JoinPath(installDirectory, entry.name));
    }
  }
  return stages;
}

bool HasMoveJournal(const std::wstring& stagePath) {
  // An unreadable journal path still counts as present.
  return !IsPathAbsent(JoinPath(stagePath, kMoveJournalName));
}
