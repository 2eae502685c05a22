// A small JSON reader for checking the replay tool's output in tests.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Holds one parsed JSON value as a tagged record: kind says which of number, text, items or fields
// is meaningful. Parse builds it by recursive descent through Value, which dispatches on the first
// non-space character and calls Str for keys and strings. The accessors throw std::runtime_error
// on a wrong kind, a missing key or an out-of-range index, so a test fails with a message instead
// of reading a default.
struct Json {
  enum Kind { Null, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const {
    const auto it = fields.find(key);
    // On a non-object, fields is empty, so find already fails and the kind check only makes the
    // rule explicit.
    if (kind != Object || it == fields.end())
      throw std::runtime_error("no field " + key);
    return it->second;
  }
  const Json& operator[](size_t i) const {
    if (kind != Array || i >= items.size())
      throw std::runtime_error("no item " + std::to_string(i));
    return items[i];
  }
  bool Has(const std::string& key) const { return kind == Object && fields.count(key) != 0; }
  double Num() const {
    if (kind != Number)
      throw std::runtime_error("not a number");
    return number;
  }

  static Json Parse(std::string_view s) {
    size_t pos = 0;
    Json j = Value(s, pos);
    Space(s, pos);
    // Only whitespace may follow the value: "1 2" throws here after reading 1.
    if (pos != s.size())
      throw std::runtime_error("trailing text in JSON: " + std::string(s));
    return j;
  }

private:
  static void Space(std::string_view s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
      ++pos;
  }
  static void Expect(std::string_view s, size_t& pos, char c) {
    Space(s, pos);
    if (pos >= s.size() || s[pos] != c)
      throw std::runtime_error(std::string("expected ") + c + " in JSON: " + std::string(s));
    ++pos;
  }
  static std::string Str(std::string_view s, size_t& pos) {
    Expect(s, pos, '"');
    std::string out;
    // A backslash is dropped and the next character kept as it is, so \" gives a quote and \n
    // gives the letter n.
    while (pos < s.size() && s[pos] != '"') {
      if (s[pos] == '\\')
        ++pos;
      if (pos < s.size())
        out += s[pos++];
    }
    Expect(s, pos, '"');
    return out;
  }
  static Json Value(std::string_view s, size_t& pos) {
    Space(s, pos);
    if (pos >= s.size())
      throw std::runtime_error("empty JSON value");
    Json j;
    const char c = s[pos];
    if (c == '{') {
      j.kind = Object;
      ++pos;
      Space(s, pos);
      if (pos < s.size() && s[pos] == '}') {
        ++pos;
        return j;
      }
      for (;;) {
        std::string key = Str(s, pos);
        Expect(s, pos, ':');
        // A repeated key keeps the last value.
        j.fields[key] = Value(s, pos);
        Space(s, pos);
        if (pos < s.size() && s[pos] == ',') {
          ++pos;
          continue;
        }
        Expect(s, pos, '}');
        return j;
      }
    }
    if (c == '[') {
      j.kind = Array;
      ++pos;
      Space(s, pos);
      if (pos < s.size() && s[pos] == ']') {
        ++pos;
        return j;
      }
      for (;;) {
        j.items.push_back(Value(s, pos));
        Space(s, pos);
        if (pos < s.size() && s[pos] == ',') {
          ++pos;
          continue;
        }
        Expect(s, pos, ']');
        return j;
      }
    }
    if (c == '"') {
      j.kind = String;
      j.text = Str(s, pos);
      return j;
    }
    if (s.substr(pos, 4) == "null") {
      pos += 4;
      return j;
    }
    // The copy gives strtod a terminated string, since the view is not one. For "-19.6,", strtod
    // stops at the comma and pos advances by 5.
    const std::string rest(s.substr(pos, 64));
    char* end = nullptr;
    j.number = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str())
      throw std::runtime_error("bad JSON value: " + rest);
    j.kind = Number;
    pos += static_cast<size_t>(end - rest.c_str());
    return j;
  }
};
