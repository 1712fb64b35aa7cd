// Recovery of what an interrupted run left in the install directory: staging
// folders of an extraction cut short, removed, and move-ins cut short, which
// the journal in their stage lets this run finish. Recovery only ever goes
// forward: it never moves anything out of the install directory, so nothing
// a player put there can be lost to it.
#pragma once

#include <windows.h>

#include <string>

#include "folder/PathUtils.h"

struct StageRecovery {
  // A staging folder without a journal could not be removed whole (held by
  // another program, or the removal was stopped): it goes on a later start.
  bool leftovers = false;
};

// Settles every staging folder directly inside the locked install directory,
// each claimed first (DirectoryChainLock::Claim) so that no other installer
// or program acts on it meanwhile:
// - without a journal (an interrupted extraction): removed; one another
//   program holds is left for a later start;
// - with a journal (an interrupted move-in): finished, whatever package it
//   belongs to: every item still in the stage is moved into place, the
//   shortcut made unless it exists, the install record written, then the
//   stage removed. An item already in place is left alone.
// Returns false with a message naming the stage when a move-in cannot be
// finished (an item in neither place, a stranger where an item must go, a
// damaged journal, a held stage): nothing was then moved or deleted outside
// the stage. False without a message on a stop request, which is looked at
// only before a move-in's first move and during a stage's removal.
bool RecoverInterruptedInstalls(const std::wstring& installDirectory, HANDLE stopEvent,
                                StageRecovery& result, std::wstring& message);

// Removes a claimed staging folder and everything in it, each folder's chain
// held while its entries go (the claim's lock follows the walk), never
// following a link (a link found inside is left, and with it the folders
// above it). Stops early on a stop request. True when nothing is left.
bool RemoveStageTree(const std::wstring& stagePath, DirectoryChainLock& claim, HANDLE stopEvent);

// Removes the staging folder a stopped install job left (its outcome's
// stoppedStage), claimed first as recovery claims one, and only while no
// move-in journal stands in it. True when it is gone; a folder another
// program holds is left for a later start's recovery.
bool RemoveStoppedStage(const std::wstring& stagePath);

// What a download job needs settled before it looks at a directory: the
// interrupted installs finished (above), and the download cache of the
// installed package, left by an install that could not remove it, removed
// through its own lock. Nothing to settle (no such directory, or one the
// download job will refuse on its own) is success. False with a message when
// a stage cannot be settled; false without one on a stop request.
bool SettleInstallDirectory(const std::wstring& installDirectory, HANDLE stopEvent,
                            std::wstring& message);
