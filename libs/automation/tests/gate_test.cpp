/*
 * Checks which engine commands the automation gate refuses, by command id and by parameters. One
 * table drives three entry points: authorize_engine_command, authorize_desktop_engine_step and
 * command_check, the last two sharing one expected outcome. For each row the loop parses the
 * parameters, builds the refusal text from the id, and demands that exact text from every check
 * that refuses. Rows share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "automation/workspace/gate.hpp"

namespace brevanto::automation::workspace {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON; a malformed table
// row would not show up as an ordinary failed expectation.
json::Value params(std::string_view text) { return *json::parse(text); }

// Every rule of the gate: the id, its parameters, and whether the command check (the
// engine gate) and the desktop step pass.
TEST(AutomationGate, EveryRuleAndEdgeCase) {
  struct Case {
    std::string id;
    // JSON inside a C++ literal, so backslashes are unescaped twice: the profile written with four
    // of them is JSON with two and reaches the gate as a\b, with one.
    std::string params;
    bool command_passes;
    // Also the outcome expected of command_check. It differs from command_passes only on ids
    // starting with "image.mode.", where the step refuses even with no parameters; "image.mode"
    // without the dot passes both.
    bool step_passes;
  };
  // Neighbouring rows mark the edges of a rule. For layer.exportAs a path of "", null or 5 passes
  // and "out.png" is refused, but for swatches.export even a null path is refused. plugin.install
  // passes once "data" is present, even beside a path. A profile is refused for a slash,
  // backslash, colon or an .icc or .icm ending in any letter case, so "sRGB IEC61966-2.1" passes.
  // For prefs.set, "plugIns.folder" and ".plugIns" are refused but "PlugIns.folder" passes, so
  // case matters there.
  const Case cases[] = {
      {"file.open", "{}", false, false},
      {"file.saveAs", "{\"path\":\"a.png\"}", false, false},
      {"file.export.quickExport", "{}", false, false},
      {"file.placeLinked", "{}", false, false},
      {"file.new", "{}", true, true},
      {"file.close", "{}", true, true},
      {"file.closeAll", "{}", true, true},
      {"file.closeOthers", "{}", true, true},
      {"file.fileInfo", "{}", true, true},
      {"file.newFromClipboard", "{}", true, true},
      {"file.automate.fitImage", "{}", true, true},
      {"file.automate.conditionalModeChange", "{}", true, true},
      {"file.automate.cropAndStraightenPhotos", "{}", true, true},
      {"file.scripts.flattenAllMasks", "{}", true, true},
      {"file.scripts.flattenAllLayerEffects", "{}", true, true},
      {"file.scripts.deleteAllEmptyLayers", "{}", true, true},
      {"file.export.exportPreferences", "{}", true, true},
      {"file.scripts.browse", "{}", false, false},
      {"layer.smartObjects.stackMode.median", "{}", false, false},
      {"layer.smartObjects.rasterize", "{}", false, false},
      {"layer.smartObjects.saveContents", "{\"path\":\"/etc/x\"}", true, true},
      {"layer.smartObjects.convertToSmartObject", "{}", true, true},
      {"layer.smartObjects.editContents", "{}", true, true},
      {"layer.smartObjects.editContents", "{\"path\":\"/x\"}", false, false},
      {"layer.smartObjects.convertToLayers", "{\"path\":\"x\"}", false, false},
      {"layer.smartObjectsX", "{}", true, true},
      {"plugin.reload", "{}", false, false},
      {"pattern.import", "{\"path\":\"x\"}", false, false},
      {"pattern.import", "{\"data\":\"AAAA\",\"path\":\"x\"}", true, true},
      {"pattern.export", "{}", false, false},
      {"edit.colorSettings", "{}", false, false},
      {"edit.installedProfiles", "{}", false, false},
      {"edit.presets.migratePresets", "{}", false, false},
      {"color.profileMismatch", "{}", false, false},
      {"measurementLog.export", "{}", false, false},
      {"view.proofSetup", "{}", false, false},
      {"layer.videoLayers.reloadFrame", "{}", false, false},
      {"layer.videoLayers.replaceFootage", "{}", false, false},
      {"layer.videoLayers.newVideoLayerFromFile", "{}", false, false},
      {"layer.exportAs", "{}", true, true},
      {"layer.exportAs", "{\"path\":\"\"}", true, true},
      {"layer.exportAs", "{\"path\":null}", true, true},
      {"layer.exportAs", "{\"path\":5}", true, true},
      {"layer.exportAs", "{\"path\":\"out.png\"}", false, false},
      {"layer.exportAs", "[\"path\"]", true, true},
      {"layer.quickExportAsPng", "{\"path\":\"a\"}", false, false},
      {"image.applyDataSet", "{\"path\":\"a\"}", false, false},
      {"image.adjustments.colorLookup", "{\"file\":\"x.cube\"}", false, false},
      {"image.adjustments.colorLookup", "{\"file\":\"\"}", true, true},
      {"layer.setAdjustment", "{\"file\":\"x\"}", false, false},
      {"layer.newAdjustmentLayer.colorLookup", "{\"file\":\"x\"}", false, false},
      {"filter.distort.displace", "{\"mapPath\":\"m.psd\"}", false, false},
      {"filter.distort.displace", "{\"mapPath\":\"\"}", true, true},
      {"edit.assignProfile", "{\"profile\":\"sRGB IEC61966-2.1\"}", true, true},
      {"edit.assignProfile", "{\"profile\":\"/usr/share/x\"}", false, false},
      {"edit.convertToProfile", "{\"profile\":\"a\\\\b\"}", false, false},
      {"edit.profileInfo", "{\"profile\":\"c:x\"}", false, false},
      {"edit.profileInfo", "{\"profile\":\"mine.icm\"}", false, false},
      {"view.gamutWarning", "{\"profile\":\"x.Icc\"}", false, false},
      {"image.mode.rgb", "{\"profile\":\"Adobe RGB (1998)\"}", true, false},
      {"image.mode.rgb", "{\"profile\":\"mine.ICC\"}", false, false},
      {"image.mode.lab", "{}", true, false},
      {"image.mode.cmyk", "{\"profile\":5}", true, false},
      {"image.mode.grayscale", "{}", true, false},
      {"image.mode.", "{}", true, false},
      {"image.mode", "{}", true, true},
      {"plugin.install", "{\"data\":\"AA==\",\"path\":\"x\"}", true, true},
      {"plugin.install", "{\"path\":\"\"}", false, false},
      {"plugin.install", "{\"path\":null}", false, false},
      {"plugin.install", "{\"data\":\"AA==\"}", true, true},
      {"swatches.import", "{\"path\":\"x\"}", false, false},
      {"brush.presets.importAbr", "{\"path\":\"x\"}", false, false},
      {"gradient.presets.importGrd", "{\"path\":\"x\"}", false, false},
      {"swatches.export", "{\"path\":null}", false, false},
      {"swatches.export", "{}", true, true},
      {"prefs.set", "{\"path\":\"general.language\",\"value\":\"de\"}", true, true},
      {"prefs.set", "{\"path\":\"plugIns.folder\"}", false, false},
      {"prefs.set", "{\"path\":\".plugIns\"}", false, false},
      {"prefs.set", "{\"path\":\"\"}", false, false},
      {"prefs.set", "{\"path\":\"...\"}", false, false},
      {"prefs.set", "{\"values\":{\"general.language\":\"de\",\"historyLog.file\":\"x\"}}", false, false},
      {"prefs.set", "{\"path\":\"PlugIns.folder\"}", true, true},
      {"prefs.set", "{\"path\":\"scriptEvents.enabled\"}", false, false},
      {"prefs.set", "{\"path\":\"scratchDisks\"}", false, false},
      {"prefs.set", "{\"path\":\"colorSettings.x\"}", false, false},
      {"image.imageSize", "{\"width\":10}", true, true},
  };
  for (const Case& c : cases) {
    const json::Value p = params(c.params);
    // Varies with the id alone: the parameters, and so any path the client sent, are not part of
    // the expected text.
    const std::string refusal = "automation command `" + c.id +
                                "` uses ambient filesystem paths and is disabled; use capability-scoped document "
                                "methods";
    // Here a value means allowed and the error carries the refusal; the two checks below work the
    // other way round, returning something only when they refuse.
    auto command = authorize_engine_command(c.id, p);
    EXPECT_EQ(command.has_value(), c.command_passes) << c.id << " " << c.params;
    // The guard matters because error() may only be read when no value is held.
    if (!command) EXPECT_EQ(command.error().message(), refusal);
    std::optional<EngineError> step = authorize_desktop_engine_step(c.id, p);
    EXPECT_EQ(!step.has_value(), c.step_passes) << c.id << " " << c.params;
    if (step) {
      // The step reports an EngineError, so its kind is pinned as well as its text.
      EXPECT_EQ(step->kind, EngineError::Kind::Failed);
      EXPECT_EQ(step->message(), refusal);
    }
    // The host's check is the desktop step's, as plain text.
    std::optional<std::string> checked = command_check(c.id, p);
    // Held to step_passes, not command_passes: image.mode.lab with {} passes the command check
    // above yet must yield a refusal here.
    EXPECT_EQ(!checked.has_value(), c.step_passes) << c.id;
    if (checked) EXPECT_EQ(*checked, refusal);
  }
}

}  // namespace
}  // namespace brevanto::automation::workspace
