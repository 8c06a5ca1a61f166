// The Save for Web form's captions, default names and chosen-path parameters; the
// download time against Python's exact ceiling over random sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/testing/run_tool.hpp"
#include "interface/files/file_ui/web_form.hpp"

namespace brevanto::interface {
namespace web_form_test {

namespace wf = dialogs::web_form;

TEST(WebForm, CaptionsSizesAndDownloadTimes) {
  // Sizes count in units of 1024: 300000 / 1024 = 292.97 shows as 293K, and 300000 × 8 / 56600 =
  // 42.4 seconds goes up to 43.
  EXPECT_EQ(wf::size_line("jpg", 300000), "JPG  293K");
  EXPECT_EQ(wf::time_line(300000, std::nullopt), "43 sec @ 56.6 Kbps");
  EXPECT_EQ(wf::time_line(1, 256u), "1 sec @ 56.6 Kbps  \u00b7  256 colors");
  // Ten bytes still show as 1K, not 0K. From 2^20 the unit is M with one decimal, and at 2^30 it
  // is G with two.
  EXPECT_EQ(wf::size_line("gif", 10), "GIF  1K");
  EXPECT_EQ(wf::size_line("png", 1048576), "PNG  1.0M");
  EXPECT_EQ(wf::size_line("wbmp", 1073741824), "WBMP  1.00G");
  EXPECT_EQ(wf::download_seconds(0), 0u);
  // The fixed seed gives the same sizes on every run.
  std::mt19937_64 rng(105);
  std::string sizes, ours;
  for (int i = 0; i < 200; ++i) {
    // The random shift spreads the sizes over all magnitudes up to 64 bits, where b × 8 no longer
    // fits in 64 bits.
    const std::uint64_t b = rng() >> (rng() % 64);
    sizes += std::to_string(b) + "\n";
    ours += std::to_string(wf::download_seconds(b)) + "\n";
  }
  // Python's integers don't overflow, and negating around the floor division rounds up: -2400000
  // // 56600 = -43, so 300000 bytes give 43.
  const auto run = testing::run_tool(
      {"/usr/bin/python3", "-c", "import sys\nfor n in sys.argv[1].split(): print(-(-int(n) * 8 // 56600))", sizes});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ours);
}

TEST(WebForm, DefaultNamesAndTheChosenFolder) {
  EXPECT_EQ(wf::default_name("poster", "jpeg", false, true), "poster.jpg");
  EXPECT_EQ(wf::default_name("poster", "png8", false, true), "poster.png");
  // One flag alone keeps the image's extension; the gif case below, with both set, becomes .html.
  EXPECT_EQ(wf::default_name("poster", "png24", true, false), "poster.png");
  EXPECT_EQ(wf::default_name("poster", "gif", true, true), "poster.html");
  EXPECT_EQ(wf::default_name("poster", "wbmp", false, false), "poster.wbmp");
  struct Case {
    const char* chosen;
    const char* dir;
  };
  // A backslash is an ordinary character of a file name: "/a\\b/x.html" is in "/a\\b".
  const Case cases[] = {{"/a\\b/x.html", "/a\\b"}, {"/srv/site/index.html", "/srv/site"}, {"x.html", "."},
                        {"/x.html", "/"},          {"a\\b.html", "."}};
  for (const Case& c : cases) {
    json::Object p;
    wf::apply_chosen(p, c.chosen, true, true);
    EXPECT_EQ(*p["dir"].if_string(), c.dir) << c.chosen;
    EXPECT_EQ(*p["html"].if_bool(), true);
    EXPECT_FALSE(p.contains("path"));
  }
  // Without the first flag the whole chosen path is kept under "path" and no "dir" is written.
  json::Object flat;
  wf::apply_chosen(flat, "/a\\b/x.gif", false, true);
  EXPECT_EQ(*flat["path"].if_string(), "/a\\b/x.gif");
  EXPECT_FALSE(flat.contains("dir"));
}

}  // namespace web_form_test
}  // namespace brevanto::interface
