/*
 * Decides from a command id and its parameters alone whether an automation client may run an
 * engine command. authorize_engine_command tests the two family allowlists, then the list of
 * refused ids, then the parameter rules, and the first hit ends in the one refusal text. An id
 * that no list or rule matches is let through, so a new command outside the two families that
 * takes a path needs an entry here. The other two entry points build on that check, one adding the
 * mode changes and the next turning its answer into plain text. The tables are constants, and
 * nothing is remembered between calls.
 */
#include "automation/workspace/gate.hpp"

#include <array>

#include "base/unicode_case.hpp"
#include "engine/commands/pref_cmds/prefs_cmds.hpp"

namespace brevanto::automation::workspace {

namespace {

// Exceptions within the "file." family, matched by whole id and case-sensitively: a new file
// command stays refused until it is listed here. The size in the type has to follow the entries,
// since too large a number would pad the array with empty ids.
constexpr std::array<std::string_view, 13> kAllowedFile{
    "file.new", "file.close", "file.closeAll", "file.closeOthers", "file.fileInfo", "file.newFromClipboard",
    "file.automate.fitImage", "file.automate.conditionalModeChange", "file.automate.cropAndStraightenPhotos",
    "file.scripts.flattenAllMasks", "file.scripts.flattenAllLayerEffects", "file.scripts.deleteAllEmptyLayers",
    "file.export.exportPreferences"};

constexpr std::array<std::string_view, 4> kAllowedSmart{
    "layer.smartObjects.editContents", "layer.smartObjects.saveContents", "layer.smartObjects.convertToLayers",
    "layer.smartObjects.convertToSmartObject"};

// Refused whatever their parameters. None of these ids lies in the two families above, so one
// taken off this list would pass the gate.
constexpr std::array<std::string_view, 11> kRefused{
    "plugin.reload", "pattern.export", "edit.colorSettings", "edit.installedProfiles",
    "edit.presets.migratePresets", "color.profileMismatch", "measurementLog.export", "view.proofSetup",
    "layer.videoLayers.reloadFrame", "layer.videoLayers.replaceFootage", "layer.videoLayers.newVideoLayerFromFile"};

enum class Rule : std::uint8_t { PathKey, ProfileName, BytesNotPath, NoPath, NoAmbientPreference };

struct ParamRule {
  std::string_view id;
  Rule rule;
  std::string_view key;
};

constexpr ParamRule kParamRules[] = {
    {"layer.exportAs", Rule::PathKey, "path"},
    {"layer.quickExportAsPng", Rule::PathKey, "path"},
    {"image.applyDataSet", Rule::PathKey, "path"},
    {"layer.smartObjects.editContents", Rule::PathKey, "path"},
    {"layer.smartObjects.convertToLayers", Rule::PathKey, "path"},
    {"image.adjustments.colorLookup", Rule::PathKey, "file"},
    {"layer.setAdjustment", Rule::PathKey, "file"},
    {"layer.newAdjustmentLayer.colorLookup", Rule::PathKey, "file"},
    {"filter.distort.displace", Rule::PathKey, "mapPath"},
    {"edit.assignProfile", Rule::ProfileName, "profile"},
    {"edit.convertToProfile", Rule::ProfileName, "profile"},
    {"edit.profileInfo", Rule::ProfileName, "profile"},
    {"image.mode.rgb", Rule::ProfileName, "profile"},
    {"image.mode.lab", Rule::ProfileName, "profile"},
    {"image.mode.cmyk", Rule::ProfileName, "profile"},
    {"image.mode.grayscale", Rule::ProfileName, "profile"},
    {"view.gamutWarning", Rule::ProfileName, "profile"},
    {"plugin.install", Rule::BytesNotPath, "path"},
    {"swatches.import", Rule::BytesNotPath, "path"},
    {"brush.presets.importAbr", Rule::BytesNotPath, "path"},
    {"gradient.presets.importGrd", Rule::BytesNotPath, "path"},
    {"pattern.import", Rule::BytesNotPath, "path"},
    {"swatches.export", Rule::NoPath, "path"},
    {"prefs.set", Rule::NoAmbientPreference, "path"},
};

template <std::size_t N>
bool among(std::string_view id, const std::array<std::string_view, N>& list) {
  for (std::string_view x : list)
    if (x == id) return true;
  return false;
}

// The length test must come first: with a shorter `s` the subtraction would wrap around and substr
// would throw.
bool ends_with_icase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && unicode::ascii_equal_ignoring_case(s.substr(s.size() - suffix.size()), suffix);
}

// Tells a profile's file path from its plain name by the text alone: "sRGB" counts as a name,
// while "icc/a", "C:a" and "a.ICC" count as files.
bool profile_names_file(std::string_view p) {
  return p.find('/') != std::string_view::npos || p.find('\\') != std::string_view::npos ||
         p.find(':') != std::string_view::npos || ends_with_icase(p, ".icc") || ends_with_icase(p, ".icm");
}

// True means refuse. `v` is null when the parameter is absent, and under every rule an absent key
// on its own refuses nothing.
bool refused_by(const ParamRule& r, const json::Object& params) {
  const auto member = params.find(r.key);
  const json::Value* v = member != params.end() ? &member->second : nullptr;
  switch (r.rule) {
    // An empty string or a value that is not a string does not trip this rule.
    case Rule::PathKey: return v != nullptr && v->if_string() != nullptr && !v->if_string()->empty();
    case Rule::ProfileName: return v != nullptr && v->if_string() != nullptr && profile_names_file(*v->if_string());
    // The path is tolerated only beside a "data" member, whose presence alone is tested, not its
    // content.
    case Rule::BytesNotPath: return v != nullptr && params.find("data") == params.end();
    case Rule::NoPath: return v != nullptr;
    // Preferences arrive in two shapes: one named by "path", or several as the keys of a "values"
    // object. A single ambient key refuses the whole command.
    case Rule::NoAmbientPreference: {
      if (v != nullptr && v->if_string() != nullptr && prefs::preference_uses_ambient_filesystem(*v->if_string()))
        return true;
      const auto values = params.find("values");
      if (values != params.end())
        if (const json::Object* o = values->second.if_object())
          for (const auto& [key, _] : *o)
            if (prefs::preference_uses_ambient_filesystem(key)) return true;
      return false;
    }
  }
  // Every enumerator returns inside the switch, so only a value outside the enum gets here.
  return false;
}

AutomationError refusal(std::string_view id) {
  return AutomationError::Rejected("automation command `" + std::string(id) +
                                   "` uses ambient filesystem paths and is disabled; use capability-scoped "
                                   "document methods");
}

}  // namespace

std::expected<void, AutomationError> authorize_engine_command(std::string_view id, const json::Value& params) {
  if (id.starts_with("file.") && !among(id, kAllowedFile)) return std::unexpected(refusal(id));
  if (id.starts_with("layer.smartObjects.") && !among(id, kAllowedSmart)) return std::unexpected(refusal(id));
  if (among(id, kRefused)) return std::unexpected(refusal(id));
  // Static, so that the reference below stays valid when the parameters are not an object; the
  // parameter rules then find no keys.
  static const json::Object kEmpty;
  const json::Object& object = params.if_object() != nullptr ? *params.if_object() : kEmpty;
  for (const ParamRule& r : kParamRules)
    if (r.id == id && refused_by(r, object)) return std::unexpected(refusal(id));
  return {};
}

std::optional<EngineError> authorize_desktop_engine_step(std::string_view id, const json::Value& params) {
  if (auto ok = authorize_engine_command(id, params); !ok) return EngineError::failed(ok.error().message());
  // Reached by mode changes that passed the rules above, such as "image.mode.rgb" without a
  // profile; here the id alone is enough to refuse.
  if (id.size() >= 11 && id.starts_with("image.mode.")) return EngineError::failed(refusal(id).message());
  return std::nullopt;
}

// An empty optional means the command may run, so callers must not read a missing value as a
// failure.
std::optional<std::string> command_check(std::string_view id, const json::Value& params) {
  if (auto refused = authorize_desktop_engine_step(id, params)) return refused->message();
  return std::nullopt;
}

}  // namespace brevanto::automation::workspace
