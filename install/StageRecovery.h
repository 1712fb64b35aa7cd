// Recovery of what an interrupted run left in the install directory: staging
// folders of an extraction cut short, and move-ins cut short, which the
// journal in their stage lets this run finish or undo.
#pragma once

#include <windows.h>

#include <string>

struct StageRecovery {
  // A move-in of the package being installed was completed (now or by the
  // run that left the stage): the game stands complete with its shortcut.
  bool finishedThisPackage = false;
  std::wstring launcherPath;
  // A staging folder without a journal could not be removed whole.
  bool leftovers = false;
};

// Settles every staging folder directly inside the locked install directory,
// except those another running installer holds:
// - without a journal (an interrupted extraction): removed;
// - with a journal (an interrupted move-in): finished when it belongs to the
//   package being installed and every item is where the journal says or one
//   step further with the identity it records, otherwise undone for every
//   item the journal vouches for; then removed.
// Nothing the journal cannot vouch for is moved, replaced or deleted in the
// install directory. False on a stop request (no message), or with a message
// naming the stage when a move-in can be neither finished nor undone, or its
// journal is damaged: that stage stays as it is.
bool RecoverInterruptedInstalls(const std::wstring& installDirectory,
                                const std::string& packageSha256, HANDLE stopEvent,
                                StageRecovery& result, std::wstring& message);

// Removes a staging folder and everything in it, each folder's chain held
// while its entries go, never following a link (a link found inside is left,
// and with it the folders above it). Stops early on a stop request. True
// when nothing is left.
bool RemoveStageTree(const std::wstring& stagePath, HANDLE stopEvent);
