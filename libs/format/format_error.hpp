// The failure of the native .qvelt format: every failure of saving or loading a native
// bundle is one of these seven kinds, each shown with its fixed text.
#pragma once

#include <cstdint>
#include <string>

namespace brevanto {

class FormatError {
 public:
  enum class Kind : std::uint8_t {
    Corrupt,       // "corrupt .qvelt bundle: {}"
    Unsupported,   // "unsupported .qvelt feature: {}"
    NewerVersion,  // "bundle written by a newer version (format {}, this build reads up to {})"
    Limit,         // "limit exceeded: {}"
    NonFinite,     // "`{}` is NaN or infinite, which a .qvelt manifest cannot hold; ..."
    Io,            // "I/O: {}"
    Json,          // "manifest JSON: {}"
  };

  static FormatError Corrupt(std::string msg) { return {Kind::Corrupt, std::move(msg)}; }
  static FormatError Unsupported(std::string msg) { return {Kind::Unsupported, std::move(msg)}; }
  static FormatError NewerVersion(std::uint32_t found, std::uint32_t max) {
    FormatError e{Kind::NewerVersion, {}};
    e.found_ = found;
    e.max_ = max;
    return e;
  }
  static FormatError Limit(std::string msg) { return {Kind::Limit, std::move(msg)}; }
  // `path`: the location of the value, as the finite-number check reports it.
  static FormatError NonFinite(std::string path) { return {Kind::NonFinite, std::move(path)}; }
  static FormatError Io(std::string msg) { return {Kind::Io, std::move(msg)}; }
  static FormatError Json(std::string msg) { return {Kind::Json, std::move(msg)}; }

  Kind kind() const { return kind_; }
  // The message, or for NonFinite the location; empty for NewerVersion.
  const std::string& text() const { return text_; }
  // NewerVersion: the format version found and the highest one this build reads.
  std::uint32_t found() const { return found_; }
  std::uint32_t max() const { return max_; }

  // The display text.
  std::string message() const;

  bool operator==(const FormatError&) const = default;

 private:
  FormatError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::uint32_t found_ = 0;
  std::uint32_t max_ = 0;
};

}  // namespace brevanto
