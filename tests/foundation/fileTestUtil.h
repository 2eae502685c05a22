// Scratch folders and whole-file helpers for the file and settings tests.
// Each folder has a unique name, so that test programs may run in parallel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "foundation/utf.h"

namespace testfs {

namespace fs = std::filesystem;

// A path as the program passes it: UTF-16 units in a std::wstring.
inline std::wstring Units(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  std::wstring out;
  const std::string narrow = path.string();
  utf8To16(out, narrow.c_str(), narrow.size());
  return out;
#endif
}

// The path as UTF-8, as settings stores take it.
inline std::string Utf8(const fs::path& path) {
  std::string out;
  const std::wstring units = Units(path);
  utf16To8(out, units.c_str(), units.size());
  return out;
}

class TempDir {
public:
  TempDir() {
    static std::atomic<uint32_t> counter{0};
    std::random_device random;
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "orbilux-test-" + std::to_string(random()) + "-" +
                             std::to_string(tick) + "-" + std::to_string(counter++);
    path_ = fs::temp_directory_path() / name;
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testfs
