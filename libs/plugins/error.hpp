// The plug-in host's one error value and its one record of budgets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevanto::plugins {

// The kinds of failure, in this order, each shown behind its own fixed words.
enum class ErrorKind : std::uint8_t {
  InvalidModule,    // "not a valid plug-in module: {}"
  Abi,              // "plug-in ABI: {}"
  InvalidManifest,  // "plug-in manifest: {}"
  Trapped,          // "plug-in trapped: {}"
  BudgetExceeded,   // "plug-in exceeded its {}"
  InvalidParams,    // "plug-in parameters: {}"
  Failed,           // "plug-in failed: {}"
  NotInstalled,     // "no plug-in {} is installed", the id written as a quoted string
  Io,               // the message alone
};

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string text;

  // The text users see: the kind's words around the message.
  std::string message() const;
  bool operator==(const Error&) const = default;
};

// `s` in double quotes, with a backslash before a double quote or backslash and the
// usual backslash escapes for control characters.
std::string quoted(std::string_view s);

// The budgets of one plug-in. Every caller passes the defaults; a loaded plug-in keeps its
// own copy.
struct SandboxLimits {
  std::uint64_t max_module_bytes = 33554432;    // largest module, as file and as bytes
  std::uint64_t max_memory_bytes = 536870912;   // largest linear memory of an instance
  std::uint64_t band_bytes = 4194304;           // target size of one band's pixel data
  std::uint64_t fuel_per_call = 50000000;       // start function and each export call
  std::uint64_t fuel_per_sample = 4000;         // extra qv_filter fuel per float sample
  std::uint64_t max_call_depth = 1024;          // deepest call nesting; below 16 counts as 16
  std::uint64_t time_budget_ms = 60000;         // one load, or one whole filter run
  bool operator==(const SandboxLimits&) const = default;
};

}  // namespace brevanto::plugins
