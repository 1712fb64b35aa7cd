// Staging folders inside the install folder: which folders are stages, the
// stages a folder holds, and whether one holds a move-in journal (a move-in
// cut short, which only goes forward).
#pragma once

#include <string>
#include <vector>

#include "core/ReservedNames.h"

// Only folders named exactly so (a GUID in braces, upper-case hex, as the
// installer makes them) are taken for staging folders: a player's own
// ".mure-stage-backup" is never touched.
bool IsStageDirectoryName(const std::wstring& name);

// The full paths of the staging folders directly inside the install folder
// (plain folders of a stage's name; a link of that name is not ours).
std::vector<std::wstring> ListStageFolders(const std::wstring& installDirectory);

// Whether the stage holds a move-in journal, or might: only a journal that
// is certainly not there counts as absent.
bool HasMoveJournal(const std::wstring& stagePath);
