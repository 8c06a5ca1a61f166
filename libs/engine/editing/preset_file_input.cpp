/*
 * Turns an importer's "path" and "data" parameters into file bytes plus a stem taken from the file
 * name. file_bytes checks the type of path first, then decodes data if it is given, and only
 * otherwise reads the named file. The name helpers work on the text alone and split at "/" only.
 */
#include "engine/editing/preset_file_input.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"

namespace brevanto::preset_import {

namespace {

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// "a/b.tar.gz" gives "gz", ".hidden" gives nothing, and "name." gives an empty extension rather
// than none. The result is a view into the caller's text and must not outlive it.
std::optional<std::string_view> extension(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.find_last_of('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// "a/b.tar.gz" gives "b.tar", and ".hidden" is kept whole because its only dot leads the name.
std::string stem(std::string_view path) {
  const std::string_view name = last_component(path);
  if (name == ".." || name == ".") return {};
  const std::size_t dot = name.find_last_of('.');
  return utf8::decode_lossy(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::optional<EngineError> path_type_refusal(const std::optional<json::Value>& path, std::string_view id,
                                             std::string_view description) {
  if (!path || path->is_null() || path->is_string()) return std::nullopt;
  return EngineError::invalid_params(id, "`path` must be a string (" + std::string(description) + ")");
}

std::expected<FileInput, EngineError> file_bytes(const file_cmds::ReadRoots& roots, const std::optional<json::Value>& path,
                                                 const std::optional<json::Value>& data, std::string_view id,
                                                 std::string_view description) {
  // A path of another type is refused even when data, which wins, is given.
  if (auto refusal = path_type_refusal(path, id, description)) return std::unexpected(std::move(*refusal));
  // A JSON null given as data is refused here as not being a string, whereas a null path counts as
  // absent.
  if (data) {
    const std::string* text = data->if_string();
    if (text == nullptr) return std::unexpected(EngineError::invalid_params(id, "`data` must be a base64 string"));
    // The limit is tested before decoding, so oversized text is never expanded. 512 MiB takes
    // 178956971 groups of four characters, or 715827884, which just passes.
    if (text->size() >= kMaxDataText) return std::unexpected(EngineError::invalid_params(id, "`data` is too large"));
    auto bytes = base64::decode(*text);
    if (!bytes) return std::unexpected(EngineError::invalid_params(id, "`data` is not valid base64"));
    return FileInput{std::move(*bytes), {}};
  }
  const std::string* p = path ? path->if_string() : nullptr;
  // A path of nothing but white space counts as not given; any other is passed on untrimmed.
  if (p != nullptr && !utf8::trim_white_space(*p).empty()) {
    auto bytes = file_cmds::read_input_file(roots, *p, kMaxFileBytes);
    if (!bytes) return std::unexpected(EngineError::failed(*p + ": " + bytes.error()));
    return FileInput{std::move(*bytes), stem(*p)};
  }
  return std::unexpected(
      EngineError::invalid_params(id, "give `path` (" + std::string(description) + ") or `data` (base64)"));
}

}  // namespace brevanto::preset_import
