// Names inside an install directory that belong to the installer: its
// staging folders and the move-in journal kept inside one. Both the download
// side (which must see an interrupted move-in before calling a game
// installed) and the install side use them.
#pragma once

#include <cstddef>
#include <string>

// ".mure-stage-" followed by a GUID in braces: one extraction's staging folder.
inline constexpr wchar_t kStageDirectoryPrefix[] = L".mure-stage-";
inline constexpr std::size_t kStageDirectoryNameLength = 12 + 38;

// Inside a stage: present from just before the first move of the move-in
// until the stage is given up. The name carries the stage prefix, which no
// archive item may use, so it can never meet an extracted item.
inline constexpr wchar_t kMoveJournalName[] = L".mure-stage-journal";
inline constexpr wchar_t kMoveJournalNewName[] = L".mure-stage-journal.new";

// Only folders named exactly so (a GUID in braces, upper-case hex, as the
// installer makes them) are taken for staging folders: a player's own
// ".mure-stage-backup" is never touched.
inline bool IsStageDirectoryName(const std::wstring& name) {
  const std::wstring prefix = kStageDirectoryPrefix;
  if (name.size() != kStageDirectoryNameLength || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < 38; ++i) {
    const wchar_t c = name[prefix.size() + i];
    const bool hex = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
    const bool ok = i == 0                                      ? c == L'{'
                    : i == 37                                   ? c == L'}'
                    : (i == 9 || i == 14 || i == 19 || i == 24) ? c == L'-'
                                                                : hex;
    if (!ok) return false;
  }
  return true;
}
