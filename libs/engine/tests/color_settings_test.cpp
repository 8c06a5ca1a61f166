// The colour settings' stored form and check, the profile-name resolvers, the byte-profile
// cache, and the profile files the resolvers read (regular files only, bounded, inside the
// read roots).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "compose/core/psblend.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {
namespace color_settings_test {

namespace fs = std::filesystem;

// Text that does not parse is recorded as a failure and replaced by null, so the calling test
// carries on to its own checks.
json::Value parse_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Success and failure are folded into one string, so a table row can hold either a profile
// description or "error: " and the message in the same column.
std::string description_of(const std::expected<SharedProfile, EngineError>& p) {
  return p ? (*p)->description : "error: " + p.error().message();
}

// A folder of its own under the test's temporary folder, emptied first.
std::string scratch(std::string_view name) {
  // The name keeps the folders of different tests apart. Emptying matters for a repeated run in
  // one process, because making a pipe or a link fails when its name is already taken.
  const fs::path dir = brevanto::testing::process_temp_dir() / ("color_settings_" + std::string(name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the file
// is complete before a test reads it.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The vector is returned by value, so a caller can wrap it in a buffer of its own, separate from
// the one the built-in profile returned.
std::vector<std::uint8_t> builtin_bytes(builtin::Builtin b) { return *builtin::profile(b).to_bytes(); }

TEST(ColorSettings, StoredFormRoundTripsWithEveryKey) {
  const ColorSettings d;
  json::Value v = settings_json(d);
  // The gamma is a 32-bit float, written as its exact widening.
  EXPECT_EQ(*v.find("blendTextGamma"), json::Value(static_cast<double>(1.45f)));
  // The gamma is taken out because the text 1.45 would parse to a different double than the
  // widened float. The remaining object is compared whole, so a missing key fails as well as an
  // extra one.
  v.if_object()->erase("blendTextGamma");
  EXPECT_EQ(v, parse_json(R"({"workingRgb": "srgb", "workingCmyk": "coated-cmyk", "workingGray": "sgray",
      "policyRgb": "preserve", "policyCmyk": "preserve", "policyGray": "preserve", "askOnMismatch": true,
      "askOnPaste": true, "askOnMissing": false, "intent": "relative", "bpc": true, "dither": true,
      "monitorProfile": "auto"})"));
  ColorSettings s;
  // These values differ from the defaults, so a field that is dropped on the way out or back shows
  // up in the comparison below.
  s.working_rgb = "display-p3";
  s.policy_cmyk = Policy::Convert;
  s.policy_gray = Policy::Off;
  s.ask_on_missing = true;
  s.blend_text_gamma = 2.0f;
  s.monitor_profile = "srgb";
  auto back = settings_from_json(settings_json(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  // Missing keys keep their defaults, unknown keys are ignored.
  back = settings_from_json(parse_json(R"({"policyRgb": "convert", "nope": [1]})"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->policy_rgb, Policy::Convert);
  EXPECT_EQ(back->working_cmyk, "coated-cmyk");
}

// One bad value refuses the whole object instead of falling back to that key's default. The last
// row shows that an array in place of the object is refused too.
TEST(ColorSettings, WrongTypesAndPolicyNamesFailTheWholeRead) {
  const struct {
    const char* json;
    const char* message;
  } rows[] = {
      {R"({"policyRgb": "keep"})", "unknown variant `keep`, expected one of `preserve`, `convert`, `off`"},
      {R"({"bpc": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"workingRgb": 5})", "invalid type: integer `5`, expected a string"},
      {R"([1])", "invalid type"},
  };
  for (const auto& row : rows) {
    auto r = settings_from_json(parse_json(row.json));
    ASSERT_FALSE(r) << row.json;
    // The expected text only has to occur somewhere in the error, so wording around it may change
    // without breaking the test.
    EXPECT_NE(r.error().find(row.message), std::string::npos) << r.error();
  }
}

// Names are matched by exact case for profiles but loosely for intents: "Auto" is looked up as a
// profile and refused, while "Relative Colorimetric" and "3" both pass. An empty monitor profile
// passes just as "auto" does.
TEST(ColorSettings, ValidationMessages) {
  const std::string dir = scratch("validation");
  const std::string cmyk_path = dir + "/press.icc";
  // A real CMYK file lets one path serve two rows. It passes as workingCmyk and fails as
  // workingRgb, because the colour space read from the profile decides, not the form of the name.
  write_file(cmyk_path, builtin_bytes(builtin::Builtin::CoatedCmyk));
  const std::string ids = "srgb, display-p3, adobe-rgb-compat, prophoto-compat, linear-srgb, rec2020, "
                          "gray-gamma-2.2, sgray, lab-d50, coated-cmyk";
  const struct {
    std::string key;
    std::string value;
    std::string message;  // empty: passes
  } rows[] = {
      {"workingRgb", "working", ""},
      {"workingRgb", "default", ""},
      {"workingRgb", "display-p3", ""},
      {"workingRgb", cmyk_path, "working space `" + cmyk_path + "` is Cmyk, not Rgb"},
      {"workingRgb", "nope", "unknown profile `nope` (built-ins: " + ids + ", or a path to an .icc file)"},
      {"workingCmyk", "working-rgb", "working space `working-rgb` is Rgb, not Cmyk"},
      {"workingCmyk", cmyk_path, ""},
      {"workingGray", "srgb", "working space `srgb` is Rgb, not Gray"},
      {"workingGray", "gray-gamma-2.2", ""},
      {"monitorProfile", "", ""},
      {"monitorProfile", "auto", ""},
      {"monitorProfile", "coated-cmyk", "monitor profile `coated-cmyk` is Cmyk, not RGB"},
      {"monitorProfile", "Auto", "unknown profile `Auto` (built-ins: " + ids + ", or a path to an .icc file)"},
      {"intent", "vivid", "unknown intent `vivid` (perceptual|relative|saturation|absolute)"},
      {"intent", "Relative Colorimetric", ""},
      {"intent", "3", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key + " = " + row.value);
    // Each row starts from the defaults and replaces one key, so a message can only come from that
    // setting.
    json::Value v = settings_json(ColorSettings{});
    (*v.if_object())[row.key] = json::Value(row.value);
    auto s = settings_from_json(v);
    // Reading succeeds even for the rows with unknown names. It checks types and policy names,
    // while profile names and intents are left to validate_settings.
    ASSERT_TRUE(s);
    // The result is an optional message, and an empty optional means the settings pass.
    const auto refused = validate_settings(*s);
    if (row.message.empty())
      EXPECT_FALSE(refused) << *refused;
    else
      EXPECT_EQ(refused.value_or(""), row.message);
  }
}

TEST(ColorSettings, TextGammaFollowsTheSettingsAsTheCompositorReadsIt) {
  // One session serves all rows in order. The last row has no gamma key and must bring back 1.45
  // rather than keep the 1.8 of the row before.
  Session s;
  const struct {
    const char* text;
    float gamma;
  } rows[] = {{R"({"colorSettings": {"blendTextGamma": 5.0}})", 2.2f},
              {R"({"colorSettings": {"blendTextGamma": 0.5}})", 1.0f},
              {R"({"colorSettings": {"blendTextGamma": 1.8}})", 1.8f},
              {R"({"colorSettings": {}})", 1.45f}};
  for (const auto& row : rows) {
    // Loaded preferences are clamped and not refused: 5.0 becomes 2.2 and 0.5 becomes 1.0. The
    // edit.colorSettings command, by contrast, rejects a value outside the range.
    ASSERT_TRUE(s.load_prefs_json(row.text)) << row.text;
    EXPECT_EQ(psblend::text_gamma(), row.gamma) << row.text;
  }
  ColorSettings nan;
  // NaN compares false with both ends of the range, so an ordinary clamp could pass it through.
  // The compositor must see the default of 1.45 instead.
  nan.blend_text_gamma = std::numeric_limits<float>::quiet_NaN();
  apply_text_gamma(nan);
  EXPECT_EQ(psblend::text_gamma(), 1.45f);
  // Setting the single preference by its dotted path must reach the compositor too, not only
  // loading a whole preferences text.
  ASSERT_TRUE(s.set_pref("colorSettings.blendTextGamma", json::Value(2.0)));
  EXPECT_EQ(psblend::text_gamma(), 2.0f);
  // The gamma outlives the session, so it is put back for the tests that run after this one.
  psblend::set_text_gamma(psblend::kDefaultTextGamma);
}

TEST(ProfileNames, EveryNameFormResolves) {
  // No profile is put on this document, so the name "document" has to fall back to the default of
  // its CMYK family.
  const Document cmyk = Document::create("c", 4, 4, ColorMode::Cmyk, SampleType::U8);
  Document tagged = Document::create("t", 4, 4, ColorMode::Rgb, SampleType::U8);
  tagged.icc_profile = builtin::profile(builtin::Builtin::Rec2020).to_bytes();
  const struct {
    std::string name;
    const Document* doc;
    // For "working" and "default" an explicit mode wins over the document's mode, and with neither
    // the result is RGB. The CMYK document with Grayscale therefore gives sGray, and without a
    // mode it gives the coated CMYK profile. A name such as "workingRgb" carries its own family
    // and ignores the document.
    std::optional<ColorMode> mode;
    std::string description;
  } rows[] = {
      {"working", nullptr, std::nullopt, "sRGB IEC61966-2.1"},
      {"default", &cmyk, std::nullopt, std::string(builtin::kCoatedCmykName)},
      {"working", &cmyk, ColorMode::Grayscale, "sGray (sRGB tone curve, Brevanto)"},
      {"workingCmyk", nullptr, std::nullopt, std::string(builtin::kCoatedCmykName)},
      {"working-gray", nullptr, std::nullopt, "sGray (sRGB tone curve, Brevanto)"},
      {"workingRgb", &cmyk, std::nullopt, "sRGB IEC61966-2.1"},
      {"document", &tagged, std::nullopt, "Rec. ITU-R BT.2020 (Brevanto)"},
      {"document", &cmyk, std::nullopt, std::string(builtin::kCoatedCmykName)},
      {"document", nullptr, std::nullopt, "error: no active document"},
      {"Working", nullptr, std::nullopt,
       "error: unknown profile `Working` (built-ins: srgb, display-p3, adobe-rgb-compat, prophoto-compat, "
       "linear-srgb, rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
      {"", nullptr, std::nullopt,
       "error: unknown profile `` (built-ins: srgb, display-p3, adobe-rgb-compat, prophoto-compat, "
       "linear-srgb, rec2020, gray-gamma-2.2, sgray, lab-d50, coated-cmyk, or a path to an .icc file)"},
  };
  for (const auto& row : rows) EXPECT_EQ(description_of(resolve_profile(row.name, row.doc, row.mode)), row.description) << row.name;
  // The ids and the enumerators must keep the same order, since one index is used for both. A
  // built-in inserted in only one of the lists would pair an id with the wrong description.
  for (std::size_t i = 0; i < builtin::kBuiltinCount; ++i) {
    const auto b = static_cast<builtin::Builtin>(i);
    EXPECT_EQ(description_of(resolve_profile(kBuiltinIds[i], nullptr, std::nullopt)), builtin::description(b));
  }
  // A resolution is a copy: the kept built-in is never handed out.
  auto p = resolve_profile("srgb", nullptr, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_NE(p->get(), &builtin::profile(builtin::Builtin::Srgb));
}

// ColorState::resolve reads the aliases from the user's settings, while the free resolve_profile
// has no settings and keeps to the built-in defaults. The same name "working" therefore gives
// Display P3 through one and sRGB through the other.
TEST(ProfileNames, WorkingAliasesMeanTheUsersSpacesOnlyInTheColourState) {
  ColorState cs;
  cs.settings.working_rgb = "display-p3";
  cs.settings.working_gray = "srgb";  // of another family: the built-in stands in
  EXPECT_EQ(description_of(cs.resolve("working", nullptr, std::nullopt)), "Display P3");
  EXPECT_EQ(description_of(resolve_profile("working", nullptr, std::nullopt)), "sRGB IEC61966-2.1");
  EXPECT_EQ(description_of(cs.resolve("working-rgb", nullptr, std::nullopt)), "Display P3");
  EXPECT_EQ(description_of(cs.resolve("workingGray", nullptr, std::nullopt)), "sGray (sRGB tone curve, Brevanto)");
  EXPECT_EQ(cs.working(ColorMode::Duotone)->description, "sGray (sRGB tone curve, Brevanto)");
  // The Lab mode gives the built-in Lab identity profile, although the settings hold no Lab
  // working space.
  EXPECT_EQ(cs.working(ColorMode::Lab)->description, "Lab D50 identity (Brevanto)");
  // A stored path may stop being readable after it was set. The working space then falls back to
  // the built-in of the same family, so a caller still gets a profile.
  cs.settings.working_cmyk = "/nonexistent/deleted.icc";
  EXPECT_EQ(cs.working(ColorMode::Cmyk)->description, builtin::kCoatedCmykName);
  EXPECT_EQ(description_of(cs.resolve("rec2020", nullptr, std::nullopt)), "Rec. ITU-R BT.2020 (Brevanto)");
}

// The test goes by the text alone, and none of these files needs to exist. A separator of either
// kind is enough, and so is an ending of .icc or .icm in either case. "a.icc2" fails because the
// extension must end the name, and "icc" because it has no dot.
TEST(ProfileNames, PathTest) {
  for (const char* p : {"a.icc", "A.ICM", "x/y", "x\\y", "/abs/profile"}) EXPECT_TRUE(is_profile_path(p)) << p;
  for (const char* p : {"a.icc2", "srgb", "icc", ""}) EXPECT_FALSE(is_profile_path(p)) << p;
}

TEST(ProfileNames, DocumentAndCompositeProfilesFallBackToTheFamilyDefault) {
  Document rgb_gray = Document::create("d", 2, 2, ColorMode::Rgb, SampleType::U8);
  // The profile itself is valid but describes grey, which does not fit an RGB document, so it is
  // passed over for the family default.
  rgb_gray.icc_profile = builtin::profile(builtin::Builtin::GrayGamma22).to_bytes();
  EXPECT_EQ(document_profile(rgb_gray)->description, "sRGB IEC61966-2.1");
  EXPECT_EQ(composite_profile(rgb_gray)->description, "sRGB IEC61966-2.1");
  Document garbage = rgb_gray;
  // Three bytes cannot be parsed as a profile. The fallback covers this case as well, and no error
  // reaches the caller.
  garbage.icc_profile = make_shared_bytes({1, 2, 3});
  EXPECT_EQ(document_profile(garbage)->description, "sRGB IEC61966-2.1");
  const Document gray = Document::create("g", 2, 2, ColorMode::Grayscale, SampleType::U8);
  EXPECT_EQ(document_profile(gray)->description, "sGray (sRGB tone curve, Brevanto)");
  // The composite of a grey document is described by an RGB profile. It is derived from the
  // document's grey profile with gray_as_rgb, so the tone curve stays that of sGray and is not
  // swapped for plain sRGB.
  const SharedProfile composite = composite_profile(gray);
  EXPECT_EQ(composite->color_space.kind, profile::ColorSpace::Kind::Rgb);
  EXPECT_EQ(*composite, *builtin::profile(builtin::Builtin::SGray).gray_as_rgb());
  Document cmyk = Document::create("c", 2, 2, ColorMode::Cmyk, SampleType::U8);
  cmyk.icc_profile = builtin::profile(builtin::Builtin::CoatedCmyk).to_bytes();
  // For CMYK the two functions part ways: the composite is sRGB although the document has a valid
  // CMYK profile, which document_profile still returns.
  EXPECT_EQ(composite_profile(cmyk)->description, "sRGB IEC61966-2.1");
  EXPECT_EQ(document_profile(cmyk)->description, builtin::kCoatedCmykName);
}

TEST(ProfileNames, ByteCacheKnowsABufferByItsOwnerNotItsAddress) {
  const std::vector<std::uint8_t> bytes = builtin_bytes(builtin::Builtin::DisplayP3);
  // The vector is copied into the buffer, because the same bytes are needed again for a second
  // buffer further down.
  SharedBytes a = make_shared_bytes(bytes);
  auto first = profile_from_bytes(a);
  ASSERT_TRUE(first);
  auto again = profile_from_bytes(a);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());  // a hit: the same parsed profile
  SharedBytes copy = a;                   // another holder of the same buffer hits too
  EXPECT_EQ(profile_from_bytes(copy)->get(), first->get());
  // The same content in another buffer is another entry.
  SharedBytes other = make_shared_bytes(bytes);
  auto other_profile = profile_from_bytes(other);
  ASSERT_TRUE(other_profile);
  EXPECT_NE(other_profile->get(), first->get());
  // Once the buffer is gone the entry goes, and a new buffer is never taken for it, even
  // at the freed buffer's address.
  const std::size_t held = bytes_cache_size();
  const void* address = a.get();
  // Both holders must let go. While either remains, the buffer stays allocated and its address
  // cannot be given out again.
  a.reset();
  copy.reset();
  bool reused = false;
  // The loop tries up to 64 times to be handed the freed address. Reuse is up to the allocator, so
  // it ends the loop early but is not itself asserted.
  for (int i = 0; i < 64 && !reused; ++i) {
    // Another profile's bytes are used on purpose: a stale entry found by address would return
    // Display P3, and the description check would catch it.
    SharedBytes fresh = make_shared_bytes(builtin_bytes(builtin::Builtin::Rec2020));
    reused = fresh.get() == address;
    auto p = profile_from_bytes(fresh);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)->description, "Rec. ITU-R BT.2020 (Brevanto)");
  }
  // Each buffer in the loop is released at the end of its pass, so up to 64 lookups must not leave
  // the cache larger than it was.
  EXPECT_LE(bytes_cache_size(), held);
  // A parse error is returned and nothing is kept.
  const std::size_t before = bytes_cache_size();
  EXPECT_FALSE(profile_from_bytes(make_shared_bytes({0, 1, 2})));
  // This is an upper bound and not an equality, so the check also holds if entries of released
  // buffers are dropped during the failed call.
  EXPECT_LE(bytes_cache_size(), before);
}

// Profile files: regular files only, checked on the file that is opened, at most 32 MiB,
// and inside the read roots when they are set; no read blocks or runs on.
TEST(ProfileNames, ProfileFilesAreBoundedRegularFilesInsideTheRoots) {
  const std::string dir = scratch("files");
  const std::string good = dir + "/good.icc";
  write_file(good, builtin_bytes(builtin::Builtin::AdobeRgbCompat));
  const std::string fifo = dir + "/pipe.icc";
  // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
  // writer, so the refusal has to come without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string to_zero = dir + "/zero.icc";
  // The device never reaches an end of file. The link gives it a harmless-looking .icc name, so a
  // check of the name or of the link itself would not be enough.
  fs::create_symlink("/dev/zero", to_zero);
  const std::string to_fifo = dir + "/link-to-pipe.icc";
  fs::create_symlink(fifo, to_fifo);
  const std::string to_good = dir + "/link.icc";
  fs::create_symlink(good, to_good);
  const std::string big = dir + "/big.icc";
  const std::string exact = dir + "/exact.icc";
  { std::ofstream(big, std::ios::binary); }
  { std::ofstream(exact, std::ios::binary); }
  // Resizing needs an existing file, hence the empty ones made just before. The added bytes read
  // as zeros, and this file ends up one byte over the limit.
  fs::resize_file(big, kMaxProfileBytes + 1);
  fs::resize_file(exact, kMaxProfileBytes);

  // True only for a failure whose message opens with the refused path in the caller's spelling.
  // For a link that is the name of the link, not its target.
  const auto starts = [](std::string_view name, const std::expected<SharedProfile, EngineError>& r) {
    return !r && r.error().message().starts_with("cannot read profile `" + std::string(name) + "`: ");
  };
  EXPECT_EQ(description_of(resolve_profile(good, nullptr, std::nullopt)), "Adobe RGB (1998)-compatible (Brevanto)");
  // Links are not refused as such. What counts is the file they lead to, so a link to a regular
  // file reads like the file itself.
  EXPECT_EQ(description_of(resolve_profile(to_good, nullptr, std::nullopt)), "Adobe RGB (1998)-compatible (Brevanto)");
  for (const std::string& refused : {fifo, to_zero, to_fifo, std::string("/dev/zero"), dir, big,
                                     dir + "/missing.icc"}) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = resolve_profile(refused, nullptr, std::nullopt);
    EXPECT_TRUE(starts(refused, r)) << refused << ": " << description_of(r);
    // The generous limit catches a read that runs on, as one through /dev/zero would, without
    // failing on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << refused;
  }
  EXPECT_NE(description_of(resolve_profile(big, nullptr, std::nullopt)).find("larger than 32 MiB"), std::string::npos);
  // Exactly 32 MiB is read; its zeros are no profile.
  auto r = resolve_profile(exact, nullptr, std::nullopt);
  // The different prefix tells the two stages apart: this file passes the size check and fails
  // only when its content is parsed.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("colour management: ")) << r.error().message();

  // Inside the roots the file reads; outside them every path gets the same refusal,
  // whether the file exists or not, and a link inside that points outside is outside.
  const std::string inner = dir + "/inner";
  fs::create_directories(inner);
  write_file(inner + "/in.icc", builtin_bytes(builtin::Builtin::DisplayP3));
  fs::create_symlink(good, inner + "/out-link.icc");
  // The calls above pass no roots and so are not confined to any folder. From here on the list is
  // handed over by pointer.
  const ReadRoots roots = std::vector<std::string>{inner};
  EXPECT_EQ(description_of(resolve_profile(inner + "/in.icc", nullptr, std::nullopt, &roots)), "Display P3");
  // The path through ".." begins with the text of the root yet leads out of it, so comparing
  // prefixes of the raw path would wrongly let it in.
  for (const std::string& outside :
       {good, dir + "/missing.icc", inner + "/out-link.icc", inner + "/../good.icc", std::string("/etc/passwd.icc")}) {
    auto o = resolve_profile(outside, nullptr, std::nullopt, &roots);
    ASSERT_FALSE(o) << outside;
    EXPECT_EQ(o.error().message(),
              "cannot read profile `" + outside + "`: it lies outside the folders files may be read from");
  }
  // An empty list is not the same as no list: it allows no folder at all, so even the file that
  // was read a moment ago is refused.
  const ReadRoots nowhere = std::vector<std::string>{};
  EXPECT_FALSE(resolve_profile(inner + "/in.icc", nullptr, std::nullopt, &nowhere));
}

}  // namespace color_settings_test
}  // namespace brevanto::color_cmds
