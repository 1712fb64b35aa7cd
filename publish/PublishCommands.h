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
int RunManifestDigests(const Arguments& arguments);
int RunPackageCheck(const Arguments& arguments);
int RunMirrorsCheck(const Arguments& arguments);
int RunInstall(const Arguments& arguments);

// True for a MANIFEST argument that is an https:// address, not a file.
bool IsManifestAddress(const std::wstring& source);

// Reads a manifest file, or fetches the document at its https:// address
// as the installer fetches it (with `trust`), and runs the installer's
// parser on it, with the installer's size limit for the document; prints
// what the installer would pass over as warnings. Returns ExitAccepted, or
// the exit code after printing why not.
int LoadManifest(const std::wstring& source, const curl_blob& trust, Findings& findings,
                 Manifest& manifest);
