// A JSON value built up by the operator tool's commands for --json: the same
// facts as their text, as one object a release script can read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Json {
 public:
  static Json Null() { return Json(Kind::Null); }
  static Json Bool(bool value);
  static Json Number(std::uint64_t value);
  static Json Text(const std::wstring& text);
  static Json Utf8(const std::string& text);  // must be UTF-8
  static Json Array() { return Json(Kind::Array); }
  static Json Object() { return Json(Kind::Object); }
  // A text, or null when it is empty.
  static Json TextOrNull(const std::wstring& text);

  Json() = default;

  // Appends to an array.
  Json& Push(Json value);
  // Sets an object's member, replacing one of the same key.
  Json& Set(const std::string& key, Json value);
  // An object's member; null when absent.
  const Json* Find(const std::string& key) const;
  // The members of another object, each set here.
  void Merge(const Json& object);

  bool IsNull() const { return kind_ == Kind::Null; }

  // Indented, UTF-8, no line end after it.
  std::string Serialize() const;

 private:
  enum class Kind { Null, Bool, Number, Text, Array, Object };
  explicit Json(Kind kind) : kind_(kind) {}
  template <typename Writer>
  void WriteTo(Writer& writer) const;

  Kind kind_ = Kind::Null;
  bool flag_ = false;
  std::uint64_t number_ = 0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};
