// The installer's ZIP inspection and the extraction's data test run on a
// package file, as the install job runs them, for package check, manifest
// check --package and manifest make.
#pragma once

#include <windows.h>

#include <string>

#include "core/Manifest.h"
#include "publish/PublishSupport.h"

// The folder path lengths are judged against: the installer's default
// folder on a player's machine with one drive, the shortest it proposes.
std::wstring PlayersDefaultFolder();

// Opens the package and inspects it against the manifest's size and
// launcher, for an install into PlayersDefaultFolder() (whose contents on
// this machine do not matter), then reads, inflates and checks every
// entry's data as the extraction does, writing nothing. Warns first about
// names that install garbled and archiver junk, whatever the verdict.
// Returns ExitAccepted with `facts` saying what the install will create and
// how near the path limit it comes, or the exit code after printing why not.
int InspectPackageFile(const std::wstring& packagePath, const Manifest& manifest, HANDLE stop,
                       Findings& findings, Facts& facts);
