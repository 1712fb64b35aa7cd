// manifest check and manifest make: the installer's parser on a manifest file, and a
// package's manifest, written only once that parser and the ZIP inspection accept it.
#include "publish/PublishCommands.h"

#include <cstdint>
#include <vector>

#include "core/ChunkPlan.h"
#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "net/HttpsTransfer.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "net/Sha256Hasher.h"
#include "publish/PackageInspection.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"
#include "rapidjson/prettywriter.h"
#include "rapidjson/stringbuffer.h"

namespace {

// The installer's parser on a document no longer than its fetch accepts.
int ParseAsInstaller(const std::string& body, Manifest& manifest) {
  std::wstring message;
  if (!ParseManifest(body, manifest, message)) {
    PrintLine(message);
    return ExitRefused;
  }
  return ExitAccepted;
}

// What the installer would say of a document longer than that.
int RefuseOversizedDocument() {
  PrintLine(kMsgFetchBadResponse);
  return ExitRefused;
}

constexpr DWORD kHashBlockBytes = 1 << 20;  // divides the 32 MiB chunk size

struct PackageDigests {
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<std::string> chunks;  // one per 32 MiB chunk, in order
};

int RefuseWithoutSha256() {
  PrintLine(kMsgSha256Unavailable);
  return ExitRefused;
}

// Size, SHA-256 and per-chunk SHA-256 of the package in one pass.
int DigestPackage(const std::wstring& path, PackageDigests& digests) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return InputError(kPublishCannotRead + path + WindowsErrorSuffix(GetLastError()));
  std::vector<char> buffer(kHashBlockBytes);
  Sha256Hasher whole;
  Sha256Hasher chunk;
  std::uint64_t inChunk = 0;
  auto endChunk = [&] {
    digests.chunks.emplace_back();
    if (!chunk.HexDigest(digests.chunks.back())) return false;
    chunk = Sha256Hasher();
    inChunk = 0;
    return true;
  };
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), kHashBlockBytes, &read, nullptr)) {
      return InputError(kPublishCannotRead + path + WindowsErrorSuffix(GetLastError()));
    }
    if (read == 0) break;
    if (!whole.Update(buffer.data(), read) || !chunk.Update(buffer.data(), read)) {
      return RefuseWithoutSha256();
    }
    digests.size += read;
    inChunk += read;
    if (inChunk == ChunkPlan::ChunkSize && !endChunk()) return RefuseWithoutSha256();
  }
  if (inChunk > 0 && !endChunk()) return RefuseWithoutSha256();
  // An empty file has no digest to give; the parser then refuses its size.
  if (digests.size > 0 && !whole.HexDigest(digests.sha256)) return RefuseWithoutSha256();
  return ExitAccepted;
}

// The file name of a path given with either separator.
std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A whole number of up to 18 digits, so that it fits any JSON reader.
bool ParseWholeNumber(const std::wstring& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const wchar_t ch : text) {
    if (ch < L'0' || ch > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(ch - L'0');
  }
  return true;
}

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void WriteString(JsonWriter& writer, const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void WriteMember(JsonWriter& writer, const char* key, const std::wstring& text) {
  writer.Key(key);
  WriteString(writer, text);
}

// What manifest make was asked for. Every text has a UTF-8 form.
struct MakeRequest {
  ParsedArguments parsed;
  std::uint64_t connections = 0;  // when --connections is given

  const std::wstring& packagePath() const { return parsed.positional[0]; }
};

// The options of manifest make. Returns ExitAccepted, or the exit code of a
// usage error.
int ParseMakeRequest(const Arguments& arguments, MakeRequest& request) {
  // name, takes a value, repeatable, required
  const std::vector<OptionSpec> specs = {
      {L"--url", true, false, true},          {L"--mirror", true, true, false},
      {L"--launcher", true, false, true},     {L"--version", true, false, true},
      {L"--discord", true, false, false},     {L"--line", true, false, false},
      {L"--connections", true, false, false}, {L"--no-chunk-digests", false, false, false},
      {L"--out", true, false, true},
  };
  ParsedArguments& parsed = request.parsed;
  std::wstring error;
  if (!ParseArguments(arguments, specs, 1, parsed, error)) return UsageError(error);
  // The manifest is UTF-8: a text that has no UTF-8 form must not turn empty.
  for (const auto& option : parsed.options) {
    for (const std::wstring& value : option.second) {
      if (!value.empty() && WideToUtf8(value).empty()) return UsageError(kPublishNotUtf16);
    }
  }
  if (parsed.Has(L"--connections") &&
      !ParseWholeNumber(parsed.Value(L"--connections"), request.connections)) {
    return UsageError(kPublishBadNumber + parsed.Value(L"--connections"));
  }
  return ExitAccepted;
}

// The document, its members in the order the installer checks them.
std::string ComposeManifest(const MakeRequest& request, const PackageDigests& digests) {
  const ParsedArguments& parsed = request.parsed;
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  WriteMember(writer, "version", parsed.Value(L"--version"));
  WriteMember(writer, "zip_name", FileNameOf(request.packagePath()));
  writer.Key("size");
  writer.Uint64(digests.size);
  writer.Key("sha256");
  writer.String(digests.sha256.c_str());
  WriteMember(writer, "url", parsed.Value(L"--url"));
  writer.Key("mirrors");
  writer.StartArray();
  if (parsed.Has(L"--mirror")) {
    for (const std::wstring& mirror : parsed.options.at(L"--mirror")) WriteString(writer, mirror);
  }
  writer.EndArray();
  WriteMember(writer, "launcher", parsed.Value(L"--launcher"));
  if (parsed.Has(L"--discord")) WriteMember(writer, "discord", parsed.Value(L"--discord"));
  if (parsed.Has(L"--line")) WriteMember(writer, "line", parsed.Value(L"--line"));
  if (parsed.Has(L"--connections")) {
    writer.Key("connections");
    writer.Uint64(request.connections);
  }
  if (!parsed.Has(L"--no-chunk-digests")) {
    writer.Key("chunk_sha256");
    writer.StartArray();
    for (const std::string& chunk : digests.chunks) writer.String(chunk.c_str());
    writer.EndArray();
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// What the installer will make of the document, then of the package under it.
int CheckAsInstaller(const std::string& document, const std::wstring& packagePath) {
  if (document.size() > kDocumentBodyLimit) return RefuseOversizedDocument();
  Manifest manifest;
  const int parsed = ParseAsInstaller(document, manifest);
  if (parsed != ExitAccepted) return parsed;
  return InspectPackageFile(packagePath, manifest, OperatorStopEvent());
}

// Writes beside the target, flushes, and moves over it, so that a reader of
// the manifest never sees half of it.
bool WriteFileAtomically(const std::wstring& path, const std::string& bytes, DWORD& error) {
  const std::wstring temporary = path + L".publish-new";
  {
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get())) {
      error = GetLastError();
      file.reset();
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int LoadManifestFile(const std::wstring& path, Manifest& manifest) {
  std::string body;
  bool tooLarge = false;
  std::wstring error;
  if (!ReadBoundedFile(path, kDocumentBodyLimit, body, tooLarge, error)) {
    // The installer would never see more of it than its fetch accepts.
    return tooLarge ? RefuseOversizedDocument() : InputError(error);
  }
  return ParseAsInstaller(body, manifest);
}

int RunManifestCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {}, 1, parsed, error)) return UsageError(error);
  Manifest manifest;
  const int loaded = LoadManifestFile(parsed.positional[0], manifest);
  if (loaded != ExitAccepted) return loaded;
  PrintLine(kPublishOk);
  return ExitAccepted;
}

int RunManifestMake(const Arguments& arguments) {
  MakeRequest request;
  const int parsed = ParseMakeRequest(arguments, request);
  if (parsed != ExitAccepted) return parsed;

  PackageDigests digests;
  const int digested = DigestPackage(request.packagePath(), digests);
  if (digested != ExitAccepted) return digested;

  const std::string document = ComposeManifest(request, digests);
  const int checked = CheckAsInstaller(document, request.packagePath());
  if (checked != ExitAccepted) return checked;

  const std::wstring outPath = request.parsed.Value(L"--out");
  DWORD writeError = 0;
  if (!WriteFileAtomically(outPath, document, writeError)) {
    return InputError(kPublishCannotWrite + outPath + WindowsErrorSuffix(writeError));
  }
  PrintLine(kPublishOk);
  return ExitAccepted;
}
