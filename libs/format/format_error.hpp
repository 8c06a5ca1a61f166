// The failure of the native .qvelt format: every failure of saving or loading a native
// bundle is one of these seven kinds, each shown behind its fixed prefix.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/json.hpp"
#include "format/store/io_error.hpp"

namespace brevanto {

class FormatError {
 public:
  enum class Kind : std::uint8_t {
    Corrupt,        // "corrupt .qvelt bundle: {}"
    Unsupported,    // "unsupported .qvelt feature: {}"
    NewerVersion,   // "bundle written by a newer version (format {}, this build reads up to {})"
    LimitExceeded,  // "limit exceeded: {}"
    NonFinite,      // "`{}` is NaN or infinite, which a .qvelt manifest cannot hold; ..."
    Io,             // "I/O: {}"
    Json,           // "manifest JSON: {}"
  };

  static FormatError Corrupt(std::string msg) { return {Kind::Corrupt, std::move(msg)}; }
  static FormatError Unsupported(std::string msg) { return {Kind::Unsupported, std::move(msg)}; }
  // A package whose format version `found` is above `supported`, the highest this build reads.
  static FormatError NewerVersion(std::uint32_t found, std::uint32_t supported) {
    return {Kind::NewerVersion, Version{found, supported}};
  }
  static FormatError LimitExceeded(std::string msg) {
    return {Kind::LimitExceeded, std::move(msg)};
  }
  // `path`: the location of the value, as the finite-number check reports it.
  static FormatError NonFinite(std::string path) { return {Kind::NonFinite, std::move(path)}; }
  // A failed system call (IoError::from_os) or any other I/O error.
  static FormatError Io(IoError e) { return {Kind::Io, std::move(e)}; }
  // An I/O error of kind Other with a message of the store's own ("compression worker
  // panicked").
  static FormatError Io(std::string msg) { return Io(IoError::other(std::move(msg))); }
  static FormatError Json(json::Error e) { return {Kind::Json, std::move(e)}; }
  // A JSON reader error without a position in a text.
  static FormatError Json(std::string msg) { return Json(json::Error{std::move(msg)}); }

  Kind kind() const { return kind_; }
  // Corrupt, Unsupported, LimitExceeded: the message; NonFinite: the location; empty for
  // the other kinds.
  const std::string& text() const;
  // NewerVersion: the format version found and the highest one this build reads; 0 for
  // the other kinds.
  std::uint32_t found() const;
  std::uint32_t supported() const;
  // Io: the I/O error; nullptr for the other kinds.
  const IoError* io() const { return std::get_if<IoError>(&payload_); }
  // Json: the reader's error; nullptr for the other kinds.
  const json::Error* json() const { return std::get_if<json::Error>(&payload_); }

  // The display text.
  std::string message() const;

  bool operator==(const FormatError&) const = default;

 private:
  struct Version {
    std::uint32_t found;
    std::uint32_t supported;
    bool operator==(const Version&) const = default;
  };
  using Payload = std::variant<std::string, Version, IoError, json::Error>;

  FormatError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace brevanto
