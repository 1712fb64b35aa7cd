// The byte-level rules that response headers and resume records are judged
// by: strong entity tags, plain decimal numbers, and Content-Range values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A quoted tag of 2 to 1,024 bytes with only visible ASCII between the
// quotes. Weak tags (W/"...") never qualify: a byte-range resume needs a tag
// that changes whenever a single byte of the file does.
bool IsStrongEtag(const std::string& tag);

// Reads ASCII digits from `position` on. True when at least one digit was
// read without passing 9,223,372,036,854,775,807; `position` then points past
// the digits. On false, `position` and `value` are left as they were.
bool ParseDecimal(const std::string& text, std::size_t& position, std::uint64_t& value);

// "bytes START-END/TOTAL" naming exactly these three numbers; the "*" form
// and any extra space are refused.
bool MatchesContentRange(const std::string& text, std::uint64_t start, std::uint64_t end,
                         std::uint64_t total);
