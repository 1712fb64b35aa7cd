// The byte-level rules for entity tags, decimal numbers and Content-Range.
#include "net/TransferPredicates.h"

namespace {

// Tags longer than this are refused outright, whatever their bytes.
constexpr std::size_t kMaxEtagBytes = 1024;
// The largest signed 64-bit value, so every number that parses also fits in an int64_t.
constexpr std::uint64_t kMaxDecimal = 9223372036854775807ull;

bool StartsWithIgnoringAsciiCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsStrongEtag(const std::string& tag) {
  // The two-byte tag "" passes: with nothing between the quotes, the loop has no byte to check.
  if (tag.size() < 2 || tag.size() > kMaxEtagBytes) return false;
  if (tag.front() != '"' || tag.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < tag.size(); ++i) {
    const auto byte = static_cast<unsigned char>(tag[i]);
    if (byte < 0x21 || byte > 0x7E || byte == '"') return false;
  }
  return true;
}

bool ParseDecimal(const std::string& text, std::size_t& position, std::uint64_t& value) {
  std::size_t at = position;
  std::uint64_t result = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
    // Checked before multiplying, so the result never wraps. With result 922337203685477580, digit
    // 7 passes and gives the maximum exactly, while digit 8 fails because (max - 8) / 10 is
    // 922337203685477579.
    if (result > (kMaxDecimal - digit) / 10) return false;
    result = result * 10 + digit;
    ++at;
  }
  // No digit at `position` is refused: the end of the text, a sign or "*". `position` and `value`
  // stay untouched.
  if (at == position) return false;
  position = at;
  value = result;
  return true;
}

bool MatchesContentRange(const std::string& text, std::uint64_t start, std::uint64_t end,
                         std::uint64_t total) {
  // At least one byte must follow "bytes ". Only the text is lowercased before comparing, so
  // "Bytes " and "BYTES " also pass.
  if (text.size() < 7 || !StartsWithIgnoringAsciiCase(text, "bytes ")) return false;
  std::size_t at = 6;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length = 0;
  if (!ParseDecimal(text, at, first) || at >= text.size() || text[at++] != '-') return false;
  if (!ParseDecimal(text, at, last) || at >= text.size() || text[at++] != '/') return false;
  // Anything after TOTAL, such as a trailing space, stops `at` short of the end and fails.
  // Example: "bytes 0-99/1000" matches only start 0, end 99, total 1000.
  if (!ParseDecimal(text, at, length) || at != text.size()) return false;
  return first == start && last == end && length == total;
}
