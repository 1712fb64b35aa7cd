// The installer's ZIP inspection run on a package file, as the install job
// runs it, for package check and manifest make.
#pragma once

#include <windows.h>

#include <string>

#include "core/Manifest.h"

// Opens the package, then inspects it against the manifest's size and
// launcher with a fresh, empty temporary folder as the install directory and
// the stage path inside it, as the install job names it. Returns
// ExitAccepted, after one warning line per name not marked as UTF-8 that
// will install with characters beyond ASCII, or the exit code after
// printing why not.
int InspectPackageFile(const std::wstring& packagePath, const Manifest& manifest, HANDLE stop);
