// Incremental SHA-256, the one integrity check of the installer: per chunk,
// per package, and for the resume record's trailer.
#pragma once

#include <cstddef>
#include <string>

struct gcry_md_handle;

class Sha256Hasher {
 public:
  Sha256Hasher() = default;
  ~Sha256Hasher();
  Sha256Hasher(Sha256Hasher&& other) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&& other) noexcept;
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  // Zero bytes count as an update. False when the hash cannot be computed.
  bool Update(const void* data, std::size_t length);

  // 64 lowercase hex digits. Ends the hash; false when nothing was ever
  // added, so an empty digest can never pass for a computed one.
  bool HexDigest(std::string& out);

 private:
  void Reset() noexcept;
  gcry_md_handle* handle_ = nullptr;
  bool finished_ = false;
};

// One-shot form: a fresh hasher, one update (also of 0 bytes), the digest.
bool Sha256Hex(const std::string& data, std::string& out);

// Exactly the 64 lowercase hex digits a digest is written as, in a narrow or
// a wide string (the wide form as it stands in a cache directory's name).
template <typename Char>
bool IsLowerHexDigest(const std::basic_string<Char>& text) {
  if (text.size() != 64) return false;
  for (const Char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Tests only: makes the library look impossible to initialise, as on a
// system whose crypto support is broken.
void SetSha256UnavailableForTesting(bool unavailable);
