// JSON values of the operator tool's --json answers, written with RapidJSON.
#include "publish/Json.h"

#include "core/Utf8.h"
#include "rapidjson/prettywriter.h"
#include "rapidjson/stringbuffer.h"

Json Json::Bool(bool value) {
  Json json(Kind::Bool);
  json.flag_ = value;
  return json;
}

Json Json::Number(std::uint64_t value) {
  Json json(Kind::Number);
  json.number_ = value;
  return json;
}

// The wide text becomes UTF-8 first, so Text and Utf8 make the same kind of value and are written
// alike.
Json Json::Text(const std::wstring& text) { return Utf8(WideToUtf8(text)); }

Json Json::Utf8(const std::string& text) {
  Json json(Kind::Text);
  json.text_ = text;
  return json;
}

// Empty text gives null, so an absent message appears as null in the answer rather than as "".
Json Json::TextOrNull(const std::wstring& text) { return text.empty() ? Null() : Text(text); }

Json& Json::Push(Json value) {
  items_.push_back(std::move(value));
  return *this;
}

// Members keep the order of their first Set; setting "a", "b", then "a" again replaces a's value
// in place and writes a, b. The search for the key is linear.
Json& Json::Set(const std::string& key, Json value) {
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(key, std::move(value));
  return *this;
}

const Json* Json::Find(const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// Goes through Set, so a key in both objects takes the other object's value but keeps its position
// here.
void Json::Merge(const Json& object) {
  for (const auto& member : object.members_) Set(member.first, member.second);
}

template <typename Writer>
void Json::WriteTo(Writer& writer) const {
  switch (kind_) {
    case Kind::Null:
      writer.Null();
      break;
    case Kind::Bool:
      writer.Bool(flag_);
      break;
    case Kind::Number:
      writer.Uint64(number_);
      break;
    case Kind::Text:
      // The length is passed explicitly, so the text need not end at a zero byte.
      writer.String(text_.data(), static_cast<rapidjson::SizeType>(text_.size()));
      break;
    case Kind::Array:
      writer.StartArray();
      for (const Json& item : items_) item.WriteTo(writer);
      writer.EndArray();
      break;
    case Kind::Object:
      writer.StartObject();
      for (const auto& [key, value] : members_) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        value.WriteTo(writer);
      }
      writer.EndObject();
      break;
  }
}

// Indented by two spaces; arrays and objects recurse through WriteTo.
std::string Json::Serialize() const {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  WriteTo(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}
