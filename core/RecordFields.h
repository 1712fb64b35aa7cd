// The little-endian, length-prefixed fields of the installer's own small
// record files (the resume record, the move-in journal, the install record),
// written and read the same way so that a damaged length can never reach
// past the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Utf8.h"

inline void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline void PutField(std::string& out, const std::string& field) {
  PutU32(out, static_cast<std::uint32_t>(field.size()));
  out += field;
}

// Reads fields front to back; any read past the end or past a field's limit
// fails, and the caller then treats the whole record as unusable.
class FieldReader {
 public:
  FieldReader(const char* data, std::size_t size) : data_(data), left_(size) {}

  bool U32(std::uint32_t& value) {
    if (left_ < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data_);
    value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    Skip(4);
    return true;
  }

  bool Field(std::string& field, std::uint32_t limit) {
    std::uint32_t length = 0;
    if (!U32(length) || length > limit || length > left_) return false;
    field.assign(data_, length);
    Skip(length);
    return true;
  }

  // A field of UTF-8 text, read as UTF-16; bytes that are not UTF-8 fail.
  bool WideField(std::wstring& field, std::uint32_t limit) {
    std::string bytes;
    if (!Field(bytes, limit)) return false;
    field = Utf8ToWide(bytes);
    return !field.empty() || bytes.empty();
  }

  bool Bytes(std::string& out, std::size_t count) {
    if (count > left_) return false;
    out.assign(data_, count);
    Skip(count);
    return true;
  }

  bool AtEnd() const { return left_ == 0; }
  std::size_t Left() const { return left_; }

 private:
  void Skip(std::size_t n) {
    data_ += n;
    left_ -= n;
  }
  const char* data_;
  std::size_t left_;
};
