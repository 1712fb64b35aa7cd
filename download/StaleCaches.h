// Release day: the download cache of a package that the manifest no longer
// names (a download paused, or verified but not installed, before a new
// release came out) would otherwise stay in the install directory for ever,
// up to a whole package's size.
#pragma once

#include <string>

// ".mure-installer-" followed by 64 lowercase hexadecimal digits: the only
// names a download cache is ever given (the install record, which shares the
// prefix, never matches).
bool IsCacheDirectoryName(const std::wstring& name);

// Removes every download cache directly inside the install directory but the
// one of `currentSha256`, when no other installer holds it (its owner.lock
// opens without sharing), it carries the installer's identity and it holds
// nothing but the cache's own files. Anything else is left exactly as it is;
// a cache that cannot go now is tried again by the next download job.
void RemoveStaleCaches(const std::wstring& installDirectory, const std::string& currentSha256);
