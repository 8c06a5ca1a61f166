/*
 * Normalises tool ids, checks preset names, and turns presets into their stored JSON and back,
 * besides supplying the built-in list. read_list puts each name through checked_name, so loaded
 * names obey the same rules as any other caller's, but it skips a bad element where checked_name
 * reports an error.
 */
#include "engine/presets/tool_presets.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"

namespace brevanto::presets::tools {

// Works byte by byte, so non-ASCII text passes through unchanged. An id made of nothing but "tool"
// comes out empty.
std::string norm(std::string_view tool) {
  std::string out;
  for (char c : tool) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '_' || c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  while (out.ends_with("tool")) out.resize(out.size() - 4);
  return out;
}

std::expected<std::string, EngineError> checked_name(std::string_view name, std::string_view id) {
  const std::string_view t = utf8::trim_white_space(name);
  if (t.empty()) return std::unexpected(EngineError::invalid_params(id, "the preset name is empty"));
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
  // character: "é" is C3 A9 and counts once.
  const auto scalars = std::ranges::count_if(t, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  if (scalars > 255) return std::unexpected(EngineError::invalid_params(id, "preset names are at most 255 characters"));
  return std::string(t);
}

json::Value stored(const ToolPreset& p) {
  return json::Value(json::Object{{"name", json::Value(p.name)}, {"options", p.options}, {"tool", json::Value(p.tool)}});
}

std::vector<ToolPreset> read_list(const json::Value& v) {
  std::vector<ToolPreset> out;
  const json::Array* list = v.if_array();
  if (list == nullptr) return out;
  for (const json::Value& e : *list) {
    // Tests the presets kept so far, so skipped elements do not use up the limit.
    if (out.size() >= kMaxToolPresets) break;
    const json::Value *name = nullptr, *tool = nullptr, *options = nullptr;
    if (e.is_object()) {
      name = e.find("name");
      tool = e.find("tool");
      options = e.find("options");
    } else if (const json::Array* a = e.if_array(); a != nullptr && (a->size() == 2 || a->size() == 3)) {
      name = &(*a)[0];
      tool = &(*a)[1];
      options = a->size() == 3 ? &(*a)[2] : nullptr;
    }
    const std::string* n = name != nullptr ? name->if_string() : nullptr;
    const std::string* t = tool != nullptr ? tool->if_string() : nullptr;
    if (n == nullptr || t == nullptr || utf8::trim_white_space(*t).empty()) continue;
    // The error is dropped here, so the id it would carry does not matter.
    auto checked = checked_name(*n, "");
    // Compares trimmed names exactly, case included; the first of two equal names stays.
    if (!checked || std::ranges::find(out, *checked, &ToolPreset::name) != out.end()) continue;
    out.push_back({std::move(*checked), *t,
                   options != nullptr && options->is_object() ? *options : json::Value(json::Object{})});
  }
  return out;
}

std::vector<ToolPreset> builtin() {
  // Dereferences the parse result unchecked, so each text below must be valid JSON.
  auto options = [](std::string_view text) { return *json::parse(text); };
  return {
      {"Soft Round 100 px", "brush", options(R"({"brush":{"size":100,"hardness":0}})")},
      {"Hard Round 12 px", "brush", options(R"({"brush":{"size":12,"hardness":1}})")},
      {"Soft Eraser 60 px", "eraser", options(R"({"brush":{"size":60,"hardness":0}})")},
      {"Radial Gradient", "gradient", options(R"({"toolOptions":{"gradient_style":"radial"}})")},
      {"Clone Soft 40 px", "cloneStamp", options(R"({"brush":{"size":40,"hardness":0.2}})")},
  };
}

}  // namespace brevanto::presets::tools
