// The operator tool's commands. Each takes the arguments after its command
// words and returns the process exit code (PublishExit).
#pragma once

#include <string>
#include <vector>

#include "core/Manifest.h"
#include "publish/PublishSupport.h"

using Arguments = std::vector<std::wstring>;

int RunManifestMake(const Arguments& arguments);
int RunManifestCheck(const Arguments& arguments);
int RunPackageCheck(const Arguments& arguments);
int RunMirrorsCheck(const Arguments& arguments);
int RunInstall(const Arguments& arguments);

// Reads a manifest file and runs the installer's parser on it, with the
// installer's size limit for the document; prints what the installer would
// pass over as warnings. Returns ExitAccepted, or the exit code after
// printing why not.
int LoadManifestFile(const std::wstring& path, Findings& findings, Manifest& manifest);
