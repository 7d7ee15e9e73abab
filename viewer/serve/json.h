// A small JSON writer for the API's answers: objects of strings, numbers,
// booleans and arrays, written in order. Strings are UTF-8; bytes that are
// not (a file name in some other encoding) come out as U+FFFD, so every
// answer is valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scsserve {

class Json {
 public:
  Json& Begin() { return Open('{'); }
  Json& End() { return Close('}'); }
  Json& BeginArray(std::string_view key) { return Key(key).Open('['); }
  Json& BeginArray() { return Item().Open('['); }
  Json& EndArray() { return Close(']'); }
  Json& BeginObject(std::string_view key) { return Key(key).Open('{'); }
  Json& BeginObject() { return Item().Open('{'); }

  Json& Field(std::string_view key, std::string_view value);
  Json& Field(std::string_view key, const char* value) {
    return Field(key, std::string_view(value));
  }
  Json& Field(std::string_view key, int64_t value);
  Json& Field(std::string_view key, int32_t value) { return Field(key, int64_t{value}); }
  Json& Field(std::string_view key, uint64_t value);
  Json& Field(std::string_view key, double value);
  Json& Field(std::string_view key, bool value);
  Json& Value(int64_t value);

  // The text, a newline at its end.
  std::string Text() const { return out_ + "\n"; }

  static void AppendString(std::string& out, std::string_view utf8);

 private:
  Json& Open(char c);
  Json& Close(char c);
  Json& Key(std::string_view key);
  Json& Item();

  std::string out_;
  bool first_ = true;
};

// {"error": "..."}
std::string ErrorJson(std::string_view message);

}  // namespace scsserve
