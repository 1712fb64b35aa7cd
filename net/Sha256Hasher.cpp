// SHA-256 on libgcrypt, which uses the CPU's SHA instructions; the rest of
// the installer sees only Sha256Hasher, so the library can be swapped.
#include "net/Sha256Hasher.h"

#include <gcrypt.h>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> gForcedUnavailable{false};

// libgcrypt must be initialised once, before any other call, from whichever
// thread hashes first. A function-local static is initialised exactly once.
bool LibraryReady() {
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready && !gForcedUnavailable.load();
}

}  // namespace

void SetSha256UnavailableForTesting(bool unavailable) { gForcedUnavailable = unavailable; }

Sha256Hasher::~Sha256Hasher() { Reset(); }

Sha256Hasher::Sha256Hasher(Sha256Hasher&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      finished_(std::exchange(other.finished_, false)) {}

Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, nullptr);
    finished_ = std::exchange(other.finished_, false);
  }
  return *this;
}

void Sha256Hasher::Reset() noexcept {
  if (handle_ != nullptr) gcry_md_close(handle_);
  handle_ = nullptr;
  finished_ = false;
}

bool Sha256Hasher::Update(const void* data, std::size_t length) {
  if (finished_ || !LibraryReady()) return false;
  if (handle_ == nullptr && gcry_md_open(&handle_, GCRY_MD_SHA256, 0) != 0) {
    handle_ = nullptr;
    return false;
  }
  if (length != 0) gcry_md_write(handle_, data, length);
  return true;
}

bool Sha256Hasher::HexDigest(std::string& out) {
  if (handle_ == nullptr || finished_) return false;
  const unsigned char* digest = gcry_md_read(handle_, GCRY_MD_SHA256);
  finished_ = true;
  if (digest == nullptr) return false;
  static const char kHex[] = "0123456789abcdef";
  std::string text(64, '0');
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  out = std::move(text);
  return true;
}

bool Sha256Hex(const std::string& data, std::string& out) {
  Sha256Hasher hasher;
  return hasher.Update(data.data(), data.size()) && hasher.HexDigest(out);
}
