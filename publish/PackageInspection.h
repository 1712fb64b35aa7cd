// The installer's ZIP inspection run on a package file, as the install job
// runs it, for package check, manifest check --package and manifest make.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/Manifest.h"
#include "publish/PublishSupport.h"

// Opens the package, then inspects it against the manifest's size and
// launcher with a fresh, empty temporary folder as the install directory and
// the stage path inside it, as the install job names it. Warns first about
// names that install garbled and archiver junk, whatever the verdict. Returns
// ExitAccepted with `details` saying what the install will create, or the
// exit code after printing why not.
int InspectPackageFile(const std::wstring& packagePath, const Manifest& manifest, HANDLE stop,
                       Findings& findings, std::vector<std::wstring>& details);
