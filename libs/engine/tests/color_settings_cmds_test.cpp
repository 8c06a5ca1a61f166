// "edit.colorSettings" and "edit.profileInfo" through dispatch.
#include <gtest/gtest.h>

#include "cms/builtin/builtin.hpp"
#include "compose/core/psblend.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {
namespace color_settings_cmds_test {

// A parse failure is only recorded, not fatal: the command then runs with a null value, so the
// caller still gets a reply or an error to look at. The text "null" reaches the command as that
// same null value without any failure.
std::expected<json::Value, EngineError> run(Session& s, std::string_view id, std::string_view params) {
  auto p = json::parse(params);
  EXPECT_TRUE(p) << params;
  return s.execute(id, p ? *p : json::Value());
}

TEST(ColorSettingsCmd, ParametersAndTheirRefusals) {
  const std::string pre = "invalid parameters for `edit.colorSettings`: ";
  const struct {
    const char* params;
    const char* key;   // a setting to look at afterwards
    const char* want;  // its JSON value, or the refusal
  } rows[] = {
      {R"({"reset": true, "bpc": false})", "bpc", "false"},
      {R"({"reset": "yes", "bpc": false})", nullptr, "`reset`: invalid type: string \"yes\", expected a boolean"},
      {R"({"policyRgb": "convertToWorking"})", "policyRgb", "\"convert\""},
      {R"({"policyGray": "preserveEmbedded"})", "policyGray", "\"preserve\""},
      {R"({"policyRgb": 1})", nullptr, "`policyRgb`: invalid type: integer `1`, expected a string"},
      {R"({"policyRgb": "Convert"})", nullptr, "`policyRgb` must be preserve|convert|off"},
      {R"({"policyCmyk": "x"})", nullptr, "`policyCmyk` must be preserve|convert|off"},
      {R"({"blendTextGamma": 2.2})", "blendTextGamma", "2.200000047683716"},
      {R"({"blendTextGamma": true})", "blendTextGamma", "1.4500000476837158"},
      {R"({"blendTextGamma": false})", "blendTextGamma", "1.0"},
      {R"({"blendTextGamma": 2.25})", nullptr, "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {R"({"blendTextGamma": "1.8"})", nullptr, "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {R"({"blendTextGamma": null})", nullptr, "`blendTextGamma` must be 1.0..2.2 or a bool"},
      {R"({"intent": "absolute colorimetric"})", "intent", "\"absolute\""},
      {R"({"intent": "vivid"})", nullptr, "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {R"({"workingGray": "srgb"})", nullptr, "working space `srgb` is Rgb, not Gray"},
      {R"({"workingRgb": "display-p3", "askOnMissing": true})", "workingRgb", "\"display-p3\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    // Each row gets its own session, so no row sees the settings an earlier one stored. The "bpc"
    // row, for instance, leaves nothing behind for the rows that follow.
    Session s;
    const ColorSettings before = s.color->settings;
    auto r = run(s, "edit.colorSettings", row.params);
    // A null key marks a row that must be refused, and want then holds the message without the
    // prefix that the refusals share.
    if (row.key == nullptr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), pre + row.want);
      // A refusal must leave the settings as they were, even when another parameter of the same
      // call is valid. The second row pairs a bad "reset" with a good "bpc": false, and neither
      // may take effect.
      EXPECT_EQ(s.color->settings, before);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    // The value is compared as written text. The gamma is held as a 32-bit float, so 2.2 comes
    // back as 2.200000047683716. A bool picks a preset instead: true gives 1.45 and false gives
    // 1.0.
    EXPECT_EQ(json::write_compact(*r->find("settings")->find(row.key)), row.want);
    EXPECT_EQ(*r->find("settings"), settings_json(s.color->settings));
  }
  // The text gamma is held by psblend and not by the sessions above, so the value left by the
  // gamma rows would otherwise carry over into later tests in this process.
  psblend::set_text_gamma(psblend::kDefaultTextGamma);
}

TEST(ColorSettingsCmd, ReplyAndRevision) {
  Session s;
  const std::uint64_t rev = s.prefs_revision;
  // Null parameters are accepted and turn the command into a plain query that returns the current
  // state.
  auto r = run(s, "edit.colorSettings", "null");
  ASSERT_TRUE(r);
  EXPECT_EQ(s.prefs_revision, rev);  // nothing changed
  // The reply gives the descriptions of the working profiles, while the settings store short ids
  // such as "srgb".
  EXPECT_EQ(*r->find("working"), *json::parse(R"~({"rgb": "sRGB IEC61966-2.1",
      "cmyk": "Brevanto Coated CMYK (synthetic, 300% TAC, medium GCR)", "gray": "sGray (sRGB tone curve, Brevanto)"})~"));
  EXPECT_EQ(*r->find("monitor"), json::Value("sRGB IEC61966-2.1"));
  EXPECT_EQ(*r->find("monitorDetected"), json::Value(false));
  // With no display known to the session, the monitor profile is sRGB, and the status names it a
  // fallback rather than a detected profile.
  EXPECT_EQ(*r->find("monitorStatus")->find("source"), json::Value("fallback"));
  EXPECT_EQ(*r->find("displays"), json::Value(json::Array{}));
  // The default for bpc is true, so this is a real change and moves the revision by exactly one.
  ASSERT_TRUE(run(s, "edit.colorSettings", R"({"bpc": false})"));
  EXPECT_EQ(s.prefs_revision, rev + 1);
  ASSERT_TRUE(run(s, "edit.colorSettings", R"({"bpc": false})"));
  EXPECT_EQ(s.prefs_revision, rev + 1);  // the same values again
  // The preferences see the change.
  EXPECT_EQ(*s.prefs_view().find("colorSettings")->find("bpc"), json::Value(false));
}

TEST(ProfileInfo, BuiltinsDocumentsAndPaths) {
  Session s;
  auto r = run(s, "edit.profileInfo", "{}");
  ASSERT_TRUE(r);
  // Without a document, a request that names no profile succeeds with a null profile. Asking for
  // "document" by name in the same state is an error, as checked below.
  EXPECT_EQ(*r->find("profile"), json::Value());
  // The size is asserted before element 9, the last of the ten, is read.
  ASSERT_EQ(r->find("builtins")->if_array()->size(), 10u);
  EXPECT_EQ((*r->find("builtins")->if_array())[9],
            *json::parse(R"~({"id": "coated-cmyk", "description": "Brevanto Coated CMYK (synthetic, 300% TAC, medium GCR)", "colorSpace": "Cmyk"})~"));
  EXPECT_EQ(run(s, "edit.profileInfo", R"({"profile": "document"})").error().message(), "no active document");
  r = run(s, "edit.profileInfo", R"({"profile": "srgb"})");
  ASSERT_TRUE(r);
  // This reference points into the value held by r, so it must not be used once r is assigned
  // again below.
  const json::Value& p = *r->find("profile");
  EXPECT_EQ(*p.find("intents"), *json::parse(R"(["perceptual", "relative", "saturation", "absolute"])"));
  EXPECT_EQ(*p.find("lut"), json::Value(false));
  EXPECT_EQ(*p.find("class"), json::Value("Display"));
  EXPECT_EQ(*p.find("colorSpace"), json::Value("Rgb"));
  EXPECT_EQ(*p.find("bytes"), json::Value(builtin::profile(builtin::Builtin::Srgb).to_bytes()->size()));
  // The "embedded" key is left out here altogether; it is not present with the value false.
  EXPECT_EQ(p.find("embedded"), nullptr);
  r = run(s, "edit.profileInfo", R"({"profile": "coated-cmyk"})");
  EXPECT_EQ(*r->find("profile")->find("description"), json::Value(builtin::kCoatedCmykName));
  EXPECT_EQ(*r->find("profile")->find("lut"), json::Value(true));

  Document d = Document::create("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  // The tag differs from the sRGB default, so the description below shows that the document's own
  // profile was read and not the fallback.
  d.icc_profile = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  s.add_document(std::move(d));
  // Adding the document also made it the active one: the same empty request that gave null before
  // now describes its profile.
  r = run(s, "edit.profileInfo", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->find("profile")->find("description"), json::Value("Display P3"));
  EXPECT_EQ(*r->find("profile")->find("embedded"), json::Value(true));
  r = run(s, "edit.profileInfo", R"({"profile": "document"})");
  // Naming "document" reaches the same document but is answered like any named profile, without
  // the "embedded" key.
  EXPECT_EQ(r->find("profile")->find("embedded"), nullptr);
  // Only the 32 characters up to and including the colon are compared: 20 for the opening words,
  // 11 for the quoted path and 1 for the colon. The reason that follows is left open.
  EXPECT_EQ(run(s, "edit.profileInfo", R"({"profile": "/dev/zero"})").error().message().substr(0, 32),
            "cannot read profile `/dev/zero`:");
}

}  // namespace color_settings_cmds_test
}  // namespace brevanto::color_cmds
