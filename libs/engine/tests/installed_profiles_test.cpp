// The installed-profile scan: which files are candidates, the caps (three levels, 1,000
// files, 32 MiB per file, regular files only), the order, the ten-second cache on a fake
// clock, the command's filters, and Debian's installed profiles against lcms2.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/utf8.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "engine/commands/color/installed_profiles.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/session/session.hpp"

namespace brevanto::installed_profiles {
namespace installed_profiles_test {

namespace fs = std::filesystem;

// Fills temporary folders with real profiles, broken files, links and pipes, and checks what the
// scan makes of them. `collect` gathers candidate paths, `scan` returns those that can be read as
// profiles, `InstalledCache` reuses a scan for a while, and `list_from` filters a finished list by
// the command's parameters. Each test that writes files calls `scratch` first, which deletes what
// an earlier run left under that name, and then fills the folder with `put`. The last test reads
// the system's own profile folder and compares the descriptions with those of lcms2.
std::string scratch(std::string_view name) {
  const fs::path dir = brevanto::testing::process_temp_dir() / ("installed_profiles_" + std::string(name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// Writes a built-in profile, creating parent folders as needed and replacing a file already there.
// A `pad_to` above the profile's size extends the file with zeros to exactly that many bytes; a
// smaller one, such as the default 0, changes nothing.
void put(const std::string& path, builtin::Builtin b, std::size_t pad_to = 0) {
  fs::create_directories(fs::path(path).parent_path());
  std::vector<std::uint8_t> bytes = *builtin::profile(b).to_bytes();
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out the buffered bytes, so the resize starts from the whole profile on disk.
  f.close();
  if (pad_to > bytes.size()) fs::resize_file(path, pad_to);
}

// A set drops the order, so tests using this check only which files were found. The order has a
// test of its own.
std::set<std::string> paths_of(const std::vector<InstalledProfile>& list) {
  std::set<std::string> out;
  for (const auto& p : list) out.insert(p.path);
  return out;
}

TEST(InstalledProfiles, CandidatesDepthAndSpecialFiles) {
  const std::string d = scratch("candidates");
  put(d + "/a.icc", builtin::Builtin::Srgb);
  put(d + "/B.ICM", builtin::Builtin::DisplayP3);
  put(d + "/c.icc.bak", builtin::Builtin::Srgb);
  // A name that is nothing but the extension has no stem, and it does not count as a candidate.
  put(d + "/.icc", builtin::Builtin::Srgb);
  // The third folder level below the root is still entered. The fourth, on the next line, is not.
  put(d + "/1/2/3/deep3.icc", builtin::Builtin::Rec2020);
  put(d + "/1/2/3/4/deep4.icc", builtin::Builtin::Rec2020);
  // The profile is overwritten with plain text right after this, which leaves a file with a
  // fitting name whose content does not parse.
  put(d + "/not-a-profile.icc", builtin::Builtin::Srgb);
  { std::ofstream(d + "/not-a-profile.icc") << "plain text"; }
  // Opening a pipe for reading blocks until something opens it for writing, so a scan that simply
  // opened this file would hang.
  ASSERT_EQ(::mkfifo((d + "/pipe.icc").c_str(), 0600), 0);
  // This device delivers zeros without end, so reading up to the end of the file would never
  // finish.
  fs::create_symlink("/dev/zero", d + "/zero.icc");
  fs::create_symlink(d + "/pipe.icc", d + "/pipe-link.icc");
  // A link to a regular file is accepted and listed under its own path.
  fs::create_symlink(d + "/a.icc", d + "/alias.icc");
  fs::create_directories(d + "/linked-folder-target");
  put(d + "/linked-folder-target/in-linked.icc", builtin::Builtin::Srgb);
  fs::create_directory_symlink(d + "/linked-folder-target", d + "/1/folder-link");  // not entered
  // One byte over the limit, so this profile is missing from the scan although its content is
  // valid.
  put(d + "/big.icc", builtin::Builtin::ProPhotoCompat, color_cmds::kMaxProfileBytes + 1);

  std::vector<std::string> files;
  collect(d, 0, files);
  const std::set<std::string> names(files.begin(), files.end());
  EXPECT_TRUE(names.count(d + "/B.ICM"));
  EXPECT_TRUE(names.count(d + "/1/2/3/deep3.icc"));
  EXPECT_FALSE(names.count(d + "/1/2/3/4/deep4.icc"));
  EXPECT_FALSE(names.count(d + "/c.icc.bak"));
  EXPECT_FALSE(names.count(d + "/.icc"));
  EXPECT_TRUE(names.count(d + "/zero.icc"));  // a candidate, refused when read

  const auto t0 = std::chrono::steady_clock::now();
  const auto list = scan({d});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  // Both a.icc and alias.icc appear although they are the same file, so repeats are judged by path
  // and not by content. The profile in the linked folder appears once, under its real path.
  EXPECT_EQ(paths_of(list), (std::set<std::string>{d + "/a.icc", d + "/B.ICM", d + "/1/2/3/deep3.icc",
                                                    d + "/alias.icc", d + "/linked-folder-target/in-linked.icc"}));
}

TEST(InstalledProfiles, ThirtyTwoMebibytesIsTheLargestFileRead) {
  const std::string d = scratch("size");
  // A profile followed by zeros up to the limit parses (its header gives its length).
  put(d + "/exact.icc", builtin::Builtin::DisplayP3, color_cmds::kMaxProfileBytes);
  // Same profile and same padding as exact.icc, but one byte longer, so size alone separates the
  // two.
  put(d + "/over.icc", builtin::Builtin::DisplayP3, color_cmds::kMaxProfileBytes + 1);
  // Read in one call: a stream iterator at -O0 took nine tenths of the test on 32 MiB.
  const auto bytes =
      brevanto::testing::read_file_bytes<std::vector<std::uint8_t>>(d + "/exact.icc");
  // Parses the padded file without the scan first. If exact.icc is then missing from the list, the
  // size limit is the cause and not the zeros.
  ASSERT_TRUE(profile::Profile::parse(bytes)) << "a profile followed by zeros up to the limit does not parse";
  EXPECT_EQ(paths_of(scan({d})), (std::set<std::string>{d + "/exact.icc"}));
}

TEST(InstalledProfiles, AThousandCandidatesAtMost) {
  const std::string d = scratch("many");
  put(d + "/0000.icc", builtin::Builtin::Srgb);
  for (int i = 1; i < 1100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.icc", i);
    // Hard links give 1,100 regular files, numbered 0000 to 1099, while only one profile is
    // written.
    fs::create_hard_link(d + "/0000.icc", d + name);
  }
  std::vector<std::string> files;
  collect(d, 0, files);
  // The limit counts what is already in the caller's vector, so it holds over several calls and
  // not for each one.
  EXPECT_EQ(files.size(), 1000u);
  collect(d, 0, files);  // a full list takes no more
  EXPECT_EQ(files.size(), 1000u);
}

TEST(InstalledProfiles, SortedByDescriptionThenPathWithoutRepeats) {
  const std::string d = scratch("order");
  put(d + "/z.icc", builtin::Builtin::Srgb);      // "sRGB IEC61966-2.1"
  put(d + "/b/p3.icc", builtin::Builtin::DisplayP3);  // "Display P3"
  put(d + "/a/p3.icc", builtin::Builtin::DisplayP3);
  const auto list = scan({d, d});  // the same folder twice: every file once
  ASSERT_EQ(list.size(), 3u);
  // The files were created in the opposite order. Both P3 profiles have the same description, so
  // the path decides between them, and "Display P3" comes before "sRGB".
  EXPECT_EQ(list[0].path, d + "/a/p3.icc");
  EXPECT_EQ(list[1].path, d + "/b/p3.icc");
  EXPECT_EQ(list[2].path, d + "/z.icc");
  EXPECT_EQ(list[0].description, "Display P3");
  EXPECT_EQ(class_name(list[0].class_), "display");
  EXPECT_EQ(space_name(list[0].color_space), "rgb");
}

TEST(InstalledProfiles, TheTenSecondCacheOnAFakeClock) {
  const std::string d = scratch("cache");
  put(d + "/a.icc", builtin::Builtin::Srgb);
  // Starting an hour after the clock's zero leaves room for the step back of 60 seconds below.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The clock captures `now` by reference, so each change to it below is the time the cache reads
  // next.
  InstalledCache cache([&] { return now; }, [&] { return std::vector<std::string>{d}; });
  EXPECT_EQ(cache.installed().size(), 1u);
  EXPECT_EQ(cache.scans(), 1u);
  // Added after the first scan: as long as the count stays 1, the answer comes from the cache.
  put(d + "/b.icc", builtin::Builtin::DisplayP3);
  now += std::chrono::seconds(5);
  EXPECT_EQ(cache.installed().size(), 1u);  // from the cache
  now += std::chrono::milliseconds(4999);
  EXPECT_EQ(cache.installed().size(), 1u);  // 9.999 s: whole seconds 9
  EXPECT_EQ(cache.scans(), 1u);
  now -= std::chrono::seconds(60);  // a clock reading earlier than the scan: the cache
  EXPECT_EQ(cache.installed().size(), 1u);
  // Measured from the scan: 9.999 - 60 + 71 = 20.999 seconds, past the ten-second limit, so the
  // folder is read again and b.icc shows up.
  now += std::chrono::seconds(71);
  EXPECT_EQ(cache.installed().size(), 2u);
  EXPECT_EQ(cache.scans(), 2u);
}

TEST(InstalledProfiles, CommandFiltersAndRefusals) {
  // The list is made by hand and passed in, so these paths need not exist on disk.
  const std::vector<InstalledProfile> list{
      {"/p/a.icc", "A", profile::ProfileClass::of(profile::ProfileClass::Kind::Display),
       profile::ColorSpace::of(profile::ColorSpace::Kind::Rgb)},
      {"/p/b.icc", "B", profile::ProfileClass::of(profile::ProfileClass::Kind::Output),
       profile::ColorSpace::of(profile::ColorSpace::Kind::Cmyk)},
      {"/p/c.icc", "C", profile::ProfileClass::of(profile::ProfileClass::Kind::Display),
       profile::ColorSpace::of(profile::ColorSpace::Kind::Gray)},
  };
  // Returns either the number of profiles left or the error message, so one table covers both
  // accepted and refused parameters. Text that does not parse as JSON would count as null
  // parameters.
  const auto count = [&](std::string_view params) -> std::string {
    auto v = json::parse(params);
    auto r = list_from(list, v ? *v : json::Value());
    if (!r) return r.error().message();
    return std::to_string(r->find("profiles")->if_array()->size());
  };
  const std::string pre = "invalid parameters for `edit.installedProfiles`: ";
  const struct {
    const char* params;
    std::string want;
  } rows[] = {
      {"null", "3"},
      {"{}", "3"},
      {R"({"class": null})", "3"},
      {R"({"class": "display"})", "2"},
      {R"({"class": "display", "colorSpace": "rgb"})", "1"},
      {R"({"colorSpace": "cmyk"})", "1"},
      {R"({"class": "Display"})",
       pre + "class is any|input|display|output|deviceLink|colorSpace|abstract|namedColor, not \"Display\""},
      {R"({"colorSpace": 3})", pre + "colorSpace is any|rgb|cmyk|gray, not 3"},
      {R"({"class": 1, "colorSpace": 3})",
       pre + "class is any|input|display|output|deviceLink|colorSpace|abstract|namedColor, not 1"},
  };
  // Null parameters, an empty object and a null class all mean no filter and give 3. "display"
  // leaves A and C, and adding "rgb" leaves A. Names are matched by case, so "Display" is refused.
  // With two bad values the message names only the class, which is checked first.
  for (const auto& row : rows) EXPECT_EQ(count(row.params), row.want) << row.params;
  auto r = list_from(list, json::Value());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r->find("profiles")->if_array())[0],
            json::Value(json::Object{{"path", json::Value("/p/a.icc")}, {"description", json::Value("A")},
                                     {"class", json::Value("display")}, {"colorSpace", json::Value("rgb")}}));
  const std::size_t dirs = r->find("dirs")->if_array()->size();
  // The number of folders is not fixed, so the test accepts a range and pins only the first entry.
  EXPECT_TRUE(dirs >= 2 && dirs <= 4) << dirs;
  EXPECT_EQ((*r->find("dirs")->if_array())[0], json::Value("/usr/share/color/icc"));
  // Through the registry.
  Session s;
  auto through = s.execute("edit.installedProfiles", json::Value(json::Object{{"class", json::Value("x")}}));
  ASSERT_FALSE(through);
}

// What Debian's icc-profiles-free and colord-data install, against lcms2's own reading.
TEST(InstalledProfiles, DebianProfilesWithLcmsDescriptions) {
  std::map<std::string, std::string> lcms;
  for (const char* root : {"/usr/share/color/icc"}) {
    // With an error code instead of exceptions, a missing folder just ends the loop and leaves the
    // map empty.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string p = it->path().string();
      // Only these four spellings are taken. That is enough, since the comparison below runs from
      // this map to the scan and not the other way.
      if (!it->is_regular_file() || !(p.ends_with(".icc") || p.ends_with(".icm") || p.ends_with(".ICC") ||
                                      p.ends_with(".ICM")))
        continue;
      cmsHPROFILE h = cmsOpenProfileFromFile(p.c_str(), "r");
      // A file lcms2 cannot open sets no expectation for the scan.
      if (h == nullptr) continue;
      wchar_t wide[512] = {};
      // The buffer size is given in bytes, not characters, hence sizeof. A result of 0 means there
      // is no description, and the text then stays empty.
      const cmsUInt32Number n = cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", wide, sizeof wide);
      cmsCloseProfile(h);
      std::string text;
      // Each wide character is taken as one whole code point, which holds where wchar_t has 32
      // bits, as on Linux.
      for (std::size_t i = 0; n > 0 && i < 511 && wide[i] != 0; ++i) utf8::append(text, static_cast<char32_t>(wide[i]));
      lcms[p] = std::string(utf8::trim_white_space(text));
    }
  }
  // With an empty map the loop below would pass without comparing anything, so fewer than ten
  // readable profiles count as packages not installed.
  if (lcms.size() < 10) BREVANTO_TOOL_MISSING() << "Debian's ICC profile packages are not installed";
  std::map<std::string, std::string> ours;
  // Uses the same root text as the walk above, so the paths match as strings.
  for (const InstalledProfile& p : scan({"/usr/share/color/icc"})) ours[p.path] = p.description;
  for (const auto& [path, description] : lcms) {
    ASSERT_TRUE(ours.count(path)) << path;
    // Where lcms2 has no description, only the presence of the file is required.
    if (!description.empty()) {
      // The assertion above has already found the path, so this lookup does not insert an empty
      // entry.
      EXPECT_EQ(ours[path], description) << path;
    }
  }
}

}  // namespace installed_profiles_test
}  // namespace brevanto::installed_profiles
