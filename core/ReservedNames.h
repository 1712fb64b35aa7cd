// Names that belong to the installer: inside an install directory its
// download caches, its staging folders, the move-in journal kept inside one
// and the record of the installed game; on the desktop its shortcut being
// written. Kept here, below the name rules (net/UrlRules) that refuse them
// to archives and typed folders; what the installer keeps under them is
// laid out by folder/.
#pragma once

#include <cstddef>
#include <string>

// ".mure-installer-" followed by the package's SHA-256: its download cache.
inline constexpr wchar_t kCacheDirectoryPrefix[] = L".mure-installer-";

// ".mure-stage-" followed by a GUID in braces: one extraction's staging folder.
inline constexpr wchar_t kStageDirectoryPrefix[] = L".mure-stage-";
inline constexpr std::size_t kGuidTextLength = 38;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
inline constexpr std::size_t kStageDirectoryNameLength =
    sizeof kStageDirectoryPrefix / sizeof kStageDirectoryPrefix[0] - 1 + kGuidTextLength;

// Inside a stage: present from just before the first move of the move-in
// until the stage is given up. The name carries the stage prefix, which no
// archive item may use, so it can never meet an extracted item.
inline constexpr wchar_t kMoveJournalName[] = L".mure-stage-journal";
inline constexpr wchar_t kMoveJournalNewName[] = L".mure-stage-journal.new";

// Directly inside an install directory: the installer's account of the game
// it installed there (package, version, launcher and the top-level items it
// created), replaced whole through its sibling. The cache prefix it carries
// keeps every archive item and install-directory name from meeting it, and
// the suffix keeps it from ever looking like a cache (64 hex digits).
inline constexpr wchar_t kInstallRecordName[] = L".mure-installer-record";
inline constexpr wchar_t kInstallRecordNewName[] = L".mure-installer-record.new";

// No archive item and no install-directory component may begin with these
// (compared ignoring case): the installer would take it for its own.
inline constexpr const wchar_t* kReservedInstallPrefixes[] = {kCacheDirectoryPrefix,
                                                              kStageDirectoryPrefix};

// ".mure-link-" + GUID + ".lnk": a desktop shortcut while it is written,
// renamed to its own name only once complete.
inline constexpr wchar_t kShortcutTemporaryPrefix[] = L".mure-link-";
