// The open policy's reports and changes, and "color.profileMismatch".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/open_policy.hpp"
#include "engine/session/session.hpp"
#include "io/import.hpp"

namespace brevanto::color_cmds {
namespace open_policy_test {

namespace fs = std::filesystem;

// Text that does not parse fails the test and yields a null value, so the caller can go on.
// Comparing parsed values also makes the line breaks inside the raw strings irrelevant.
json::Value parse_json(std::string_view t) {
  auto v = json::parse(t);
  EXPECT_TRUE(v) << t;
  return v ? *v : json::Value();
}

// The profile is embedded as the built-in's own bytes, which lets the tests compare a document's
// profile with a built-in byte for byte. Without a built-in the document stays untagged.
Document tagged(ColorMode mode, SampleType depth, std::optional<builtin::Builtin> b) {
  Document d = Document::create("d", 4, 4, mode, depth);
  if (b) d.icc_profile = builtin::profile(*b).to_bytes();
  return d;
}

// Each case gets a fresh document because open_policy may change the one it is given, replacing,
// dropping or adding its profile.
TEST(OpenPolicy, ReportsForEachCase) {
  ColorState cs;
  Document lab = tagged(ColorMode::Lab, SampleType::U8, std::nullopt);
  // For Lab the report holds the action alone, with no working space and no policy.
  EXPECT_EQ(open_policy(cs, lab, false), parse_json(R"({"action": "kept"})"));

  Document untagged = tagged(ColorMode::Rgb, SampleType::U8, std::nullopt);
  // With sRGB as the working space, a missing profile is only reported; the document is not tagged
  // with it.
  EXPECT_EQ(open_policy(cs, untagged, false), parse_json(R"({"action": "untagged", "working": "sRGB IEC61966-2.1",
      "policy": "preserve", "ask": false, "missing": true})"));
  EXPECT_FALSE(untagged.icc_profile);

  Document p3 = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::DisplayP3);
  // Under "preserve" a mismatch changes nothing, yet "ask" is true so that the user can still
  // decide.
  EXPECT_EQ(open_policy(cs, p3, false), parse_json(R"({"action": "kept", "embedded": "Display P3",
      "working": "sRGB IEC61966-2.1", "mismatch": true, "policy": "preserve", "ask": true})"));

  // A CMYK document embedding an RGB profile is treated as missing.
  Document cmyk = tagged(ColorMode::Cmyk, SampleType::U8, builtin::Builtin::Srgb);
  EXPECT_EQ(*open_policy(cs, cmyk, false).find("action"), json::Value("untagged"));

  // A 32-bit document in linear sRGB: a mismatch, but nothing to do and nothing to ask.
  Document linear = tagged(ColorMode::Rgb, SampleType::F32, builtin::Builtin::LinearSrgb);
  json::Value r = open_policy(cs, linear, false);
  EXPECT_EQ(*r.find("mismatch"), json::Value(true));
  EXPECT_EQ(*r.find("action"), json::Value("kept"));
  // The key is left out altogether here, not set to false as for the untagged document above.
  EXPECT_EQ(r.find("ask"), nullptr);

  ColorState convert;
  // Converting happens during the call, even though the report still says to ask. Afterwards the
  // document carries the working space's profile.
  convert.settings.policy_rgb = Policy::Convert;
  Document p3c = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::DisplayP3);
  r = open_policy(convert, p3c, false);
  EXPECT_EQ(*r.find("action"), json::Value("converted"));
  EXPECT_EQ(*r.find("ask"), json::Value(true));
  EXPECT_EQ(*p3c.icc_profile, *builtin::profile(builtin::Builtin::Srgb).to_bytes());

  ColorState off;
  // With the policy off, the mismatching profile is removed and the document ends up untagged.
  off.settings.policy_rgb = Policy::Off;
  Document p3o = tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::DisplayP3);
  EXPECT_EQ(*open_policy(off, p3o, false).find("action"), json::Value("discarded"));
  EXPECT_FALSE(p3o.icc_profile);

  ColorState wide;
  // The policy is still the default; only the working space differs. That is enough for an
  // untagged document to be given the working profile, where the sRGB case above left it without
  // one.
  wide.settings.working_rgb = "display-p3";
  Document u2 = tagged(ColorMode::Rgb, SampleType::U8, std::nullopt);
  EXPECT_EQ(*open_policy(wide, u2, false).find("action"), json::Value("assigned"));
  EXPECT_EQ(*u2.icc_profile, *builtin::profile(builtin::Builtin::DisplayP3).to_bytes());
}

// EXIF ColorSpace read as exiftool reads it: a JPEG tagged sRGB (1) by exiftool, without an
// ICC profile, opens tagged with sRGB unless the preference says to ignore the tag.
TEST(OpenPolicy, ExifColorSpaceAsExiftoolReadsIt) {
  // One tool makes the JPEG and the other writes and reads its tag, so the test needs both.
  if (!fs::exists("/usr/bin/exiftool") || !fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "exiftool or ImageMagick missing";
  const fs::path dir = brevanto::testing::process_temp_dir() / "open_policy_exif";
  fs::create_directories(dir);
  const fs::path jpg = dir / "a.jpg";
  // Stripping removes other metadata, which leaves the tag written next as the color information
  // under test.
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "8x8", "xc:red", "-strip", jpg.string()}).status, 0);
  // With -n the value is given as a number, and -overwrite_original keeps exiftool from leaving a
  // backup beside the file.
  ASSERT_EQ(testing::run_tool({"/usr/bin/exiftool", "-q", "-overwrite_original", "-EXIF:ColorSpace=1", "-n", jpg.string()}).status, 0);
  // Reading the tag back first proves that the file holds it, so a later failure lies with the
  // import or the policy. -s3 prints the bare value, hence exactly "1" and a newline.
  const auto told = testing::run_tool({"/usr/bin/exiftool", "-s3", "-n", "-EXIF:ColorSpace", jpg.string()});
  ASSERT_EQ(told.out, "1\n");
  std::ifstream f(jpg, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration; the empty braces
  // make the end iterator.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  auto imported = io::import("a.jpg", bytes, {});
  ASSERT_TRUE(imported);
  // The import itself attaches no profile for the tag; sRGB only comes in when open_policy runs.
  ASSERT_FALSE(imported->document.icc_profile);
  ColorState cs;
  // Both calls work on their own copy, so the profile given by the first cannot reach the second.
  Document d = imported->document;
  EXPECT_EQ(open_policy(cs, d, false), parse_json(R"({"action": "kept", "embedded": "sRGB IEC61966-2.1",
      "working": "sRGB IEC61966-2.1", "mismatch": false, "policy": "preserve", "exif": true})"));
  // The last argument, true, ignores the tag, and the report equals that of a plain untagged
  // document.
  Document ignored = imported->document;
  EXPECT_EQ(open_policy(cs, ignored, true), parse_json(R"({"action": "untagged", "working": "sRGB IEC61966-2.1",
      "policy": "preserve", "ask": false, "missing": true})"));
}

// The program's own development (a raw file developed into ProPhoto RGB) is kept as it is
// under every policy and asks nothing, though its profile differs from the working space; a
// document whose profile does not parse or is of another family gets the ordinary policy.
TEST(OpenPolicy, TheProgramsOwnDevelopmentIsKeptWithoutAsking) {
  for (const char* policy : {"preserve", "convert", "off"}) {
    SCOPED_TRACE(policy);
    Session s;
    // The policy is set through the command, so the report below reads it from the session's own
    // color state.
    ASSERT_TRUE(s.execute("edit.colorSettings", parse_json(std::string(R"({"policyRgb": ")") + policy + R"("})")));
    Document developed = tagged(ColorMode::Rgb, SampleType::U16, builtin::Builtin::ProPhotoCompat);
    const auto before = developed.icc_profile;
    const json::Value report = own_profile_report(*s.color, developed, false);
    EXPECT_EQ(*report.find("action"), json::Value("kept"));
    EXPECT_EQ(*report.find("mismatch"), json::Value(true)) << "the report says what it found";
    // The report names the policy in force although it was not applied: "convert" does not convert
    // here and "off" does not discard.
    EXPECT_EQ(*report.find("policy"), json::Value(policy));
    EXPECT_EQ(report.find("ask"), nullptr);
    EXPECT_EQ(developed.icc_profile, before) << "the profile stays";
    // The same document read from a file is asked about, as the policy says.
    Document outside = tagged(ColorMode::Rgb, SampleType::U16, builtin::Builtin::ProPhotoCompat);
    // An identical document through open_policy does ask under all three policies, so the
    // difference comes from the function called and not from the pixels or the profile.
    EXPECT_EQ(*open_policy(*s.color, outside, false).find("ask"), json::Value(true));
  }
  ColorState cs;
  Document untagged = tagged(ColorMode::Rgb, SampleType::U16, std::nullopt);
  // With no profile to keep, the answer must be exactly the ordinary one.
  EXPECT_EQ(own_profile_report(cs, untagged, false), open_policy(cs, untagged, false));
}

// The actions run in order on one document: Display P3 is kept, converted to sRGB, discarded, then
// assigned again. Each expectation relies on the state left by the one before.
TEST(ProfileMismatch, Actions) {
  Session s;
  s.add_document(tagged(ColorMode::Rgb, SampleType::U8, builtin::Builtin::DisplayP3));
  const auto run = [&](std::string_view params) { return s.execute("color.profileMismatch", parse_json(params)); };
  // Without an action the profile is kept.
  EXPECT_EQ(*run("{}"), parse_json(R"({"action": "kept"})"));
  // Action names are case-sensitive, and the error lists the accepted main names.
  EXPECT_EQ(run(R"({"action": "Convert"})").error().message(),
            "invalid parameters for `color.profileMismatch`: unknown action `Convert` (preserve|convert|discard|assignWorking)");
  // "convertToWorking" works like "convert", though the error's list does not mention it; "off"
  // below stands for "discard" in the same way.
  EXPECT_EQ(*run(R"({"action": "convertToWorking"})"), parse_json(R"({"action": "converted", "profile": "sRGB IEC61966-2.1"})"));
  EXPECT_EQ(s.active_state()->history.current_label, "Convert to Working RGB");
  EXPECT_EQ(*run(R"({"action": "off"})"), parse_json(R"({"action": "discarded"})"));
  EXPECT_FALSE(s.active_state()->doc->icc_profile);
  // The document has no profile at this point, so this tags it with the working space. The step is
  // labelled as an assignment, not as a conversion.
  EXPECT_EQ(*run(R"({"action": "assignWorking"})"), parse_json(R"({"action": "assigned", "profile": "sRGB IEC61966-2.1"})"));
  EXPECT_EQ(s.active_state()->history.current_label, "Assign Profile");
  EXPECT_TRUE(s.active_state()->doc->icc_profile);
}

}  // namespace open_policy_test
}  // namespace brevanto::color_cmds
