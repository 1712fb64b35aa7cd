// The one way the tests write a manifest document: a valid document by
// default, typed setters for what a scenario changes (the package's bytes give
// its size, SHA-256 and chunk digests), and raw member texts for the parser's
// refusal tables. Documents that are broken on purpose stay literal strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The chunk a manifest's digests are over and a ranged download fetches at
// a time: 32 MiB, written here rather than taken from the installer, so that
// a change of its chunk size shows in every test that means this size.
inline constexpr std::uint64_t kChunkBytes = 33554432;

// SHA-256 of the bytes, 64 lowercase hex digits.
std::string Sha256Of(const std::string& data);

// One SHA-256 per 32 MiB chunk of the bytes, the last one shorter.
std::vector<std::string> ChunkDigestsOf(const std::string& data);

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped.
std::string JsonString(const std::string& text);

class ManifestJson {
 public:
  // version "1.0", size 100, zip_name "game.zip", a SHA-256 of 64 'a',
  // url https://cdn.example.com/game.zip, no mirrors, launcher "Game.exe";
  // nothing optional.
  ManifestJson();

  // size and sha256 of the bytes, and their chunk_sha256 unless chunkDigests
  // is false.
  ManifestJson& Package(const std::string& bytes, bool chunkDigests = true);
  ManifestJson& Size(std::uint64_t size);
  ManifestJson& Sha256(const std::string& hex);
  ManifestJson& ChunkDigests(const std::vector<std::string>& hexes);
  ManifestJson& Version(const std::string& text);
  ManifestJson& ZipName(const std::string& name);
  ManifestJson& Url(const std::string& url);
  ManifestJson& Mirrors(const std::vector<std::string>& urls);
  // `url` first, then the rest as mirrors.
  ManifestJson& Sources(const std::vector<std::string>& urls);
  ManifestJson& Launcher(const std::string& path);
  ManifestJson& Connections(int count);
  ManifestJson& Discord(const std::string& url);
  ManifestJson& Line(const std::string& url);

  // Raw member texts: With replaces a member (or adds it at the end), Add
  // adds one even when the name is taken, Without removes the first of a name.
  ManifestJson& With(const std::string& key, const std::string& raw);
  ManifestJson& Add(const std::string& key, const std::string& raw);
  ManifestJson& Without(const std::string& key);

  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};
