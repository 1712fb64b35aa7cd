// Starts the real talvoria-publish.exe (T:\talvoria-publish.exe) the way an
// operator's shell does and collects what it prints.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct PublishRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;  // standard output, UTF-8
  std::string err;  // standard error, UTF-8
};

// Runs the tool with these arguments (each quoted for the command line).
PublishRun RunPublish(const std::vector<std::wstring>& arguments);

// Lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// UTF-8 of a wide message, to compare with the tool's output.
std::string Utf8(const std::wstring& text);
