// Manifest documents for the tests, member by member.
#include "tests/support/ManifestJson.h"

#include "net/Sha256Hasher.h"

std::string Sha256Of(const std::string& data) {
  std::string hex;
  Sha256Hex(data, hex);
  return hex;
}

// For example, 70 MiB of data gives digests for the chunks at 0, 32 MiB and 64 MiB, the last over
// 6 MiB, because substr stops at the end. Empty data gives no digests.
std::vector<std::string> ChunkDigestsOf(const std::string& data) {
  constexpr std::size_t kChunk = kChunkBytes;
  std::vector<std::string> digests;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    digests.push_back(Sha256Of(data.substr(at, kChunk)));
  }
  return digests;
}

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

namespace {

// {"a","b"} gives ["a","b"], and an empty list gives [].
std::string JsonArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? "," : "") + JsonString(texts[i]);
  return out + "]";
}

}  // namespace

ManifestJson::ManifestJson() {
  // Text writes members in this order, and members that are set later are appended after these.
  members_ = {{"version", JsonString("1.0")},
              {"size", "100"},
              {"zip_name", JsonString("game.zip")},
              {"sha256", JsonString(std::string(64, 'a'))},
              {"url", JsonString("https://cdn.example.com/game.zip")},
              {"mirrors", "[]"},
              {"launcher", JsonString("Game.exe")}};
}

ManifestJson& ManifestJson::Package(const std::string& bytes, bool chunkDigests) {
  // Package sets the size, then the digest. When chunkDigests is false, it removes any
  // chunk_sha256 an earlier call left.
  Size(bytes.size()).Sha256(Sha256Of(bytes));
  return chunkDigests ? ChunkDigests(ChunkDigestsOf(bytes)) : Without("chunk_sha256");
}

ManifestJson& ManifestJson::Size(std::uint64_t size) { return With("size", std::to_string(size)); }

ManifestJson& ManifestJson::Sha256(const std::string& hex) {
  return With("sha256", JsonString(hex));
}

ManifestJson& ManifestJson::ChunkDigests(const std::vector<std::string>& hexes) {
  return With("chunk_sha256", JsonArray(hexes));
}

ManifestJson& ManifestJson::Version(const std::string& text) {
  return With("version", JsonString(text));
}

ManifestJson& ManifestJson::ZipName(const std::string& name) {
  return With("zip_name", JsonString(name));
}

ManifestJson& ManifestJson::Url(const std::string& url) { return With("url", JsonString(url)); }

ManifestJson& ManifestJson::Mirrors(const std::vector<std::string>& urls) {
  return With("mirrors", JsonArray(urls));
}

ManifestJson& ManifestJson::Sources(const std::vector<std::string>& urls) {
  // An empty list gives url "" and mirrors [].
  Url(urls.empty() ? std::string() : urls.front());
  return Mirrors(urls.empty() ? urls : std::vector<std::string>(urls.begin() + 1, urls.end()));
}

ManifestJson& ManifestJson::Launcher(const std::string& path) {
  return With("launcher", JsonString(path));
}

ManifestJson& ManifestJson::Connections(int count) {
  return With("connections", std::to_string(count));
}

ManifestJson& ManifestJson::Discord(const std::string& url) {
  return With("discord", JsonString(url));
}

ManifestJson& ManifestJson::Line(const std::string& url) { return With("line", JsonString(url)); }

// A replaced member keeps its position, and only the first member with that name is changed.
ManifestJson& ManifestJson::With(const std::string& key, const std::string& raw) {
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = raw;
      return *this;
    }
  }
  return Add(key, raw);
}

// Duplicate names are kept, and Text writes each one, which makes documents with repeated keys
// possible.
ManifestJson& ManifestJson::Add(const std::string& key, const std::string& raw) {
  members_.emplace_back(key, raw);
  return *this;
}

ManifestJson& ManifestJson::Without(const std::string& key) {
  // Only the first match is erased, and the loop breaks at once, before the erased iterator could
  // be used again.
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      break;
    }
  }
  return *this;
}

std::string ManifestJson::Text() const {
  std::string text = "{";
  for (const auto& member : members_) {
    // A comma goes before every member but the first, since text is longer than "{" only after one
    // has been written. Keys are written without escaping, and no members give "{}".
    if (text.size() > 1) text += ",";
    text += "\"" + member.first + "\":" + member.second;
  }
  return text + "}";
}
