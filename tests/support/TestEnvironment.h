// Small helpers shared by the test programs.
#pragma once

#include <string>

// Reads a whole file of the test data (host side prepared) into memory.
std::string ReadWholeFile(const std::wstring& path);
