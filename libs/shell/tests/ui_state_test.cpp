// The saved window state check: the offences that delete the file, those that do not, and
// the start-up step on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "shell/ui_state/ui_state.hpp"

namespace brevanto {
namespace ui_state_test {

namespace fs = std::filesystem;

// One state file of one entry: `key` holding the JSON value `value`.
std::string state_of(const std::string& key, const std::string& value) {
  return "{\"" + key + "\":" + value + "}";
}

std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(UiStateCheck, EdgeCasesOfTheTable) {
  struct Case {
    std::string text;
    std::optional<std::string> reason;
  };
  const std::string tk(ui_state::kToolkitName);
  const Case cases[] = {
      {state_of(tk, R"({"options":{"zoom_factor":10.0}})"), std::nullopt},
      {state_of(tk, R"({"options":{"zoom_factor":0.1}})"), std::nullopt},
      {state_of(tk, R"({"options":{"zoom_factor":10.5}})"), tk + ": " + tk + ": zoom factor 10.5"},
      {state_of(tk, R"({"options":{"zoom_factor":50.0}})"), tk + ": " + tk + ": zoom factor 50"},
      {state_of(tk, R"({"options":{"zoom_factor":0.05}})"), tk + ": " + tk + ": zoom factor 0.05"},
      // An integer zoom is never checked; another key's zoom is only a float to bound.
      {state_of(tk, R"({"options":{"zoom_factor":50}})"), std::nullopt},
      {state_of("window", R"({"options":{"zoom_factor":50.0}})"), std::nullopt},
      {state_of("window", R"({"size":[1440.0, 1e7]})"), "window: value 10000000"},
      {state_of("window", R"({"size":[-1e6, 1e6]})"), std::nullopt},
      {state_of("window", R"({"size":[1000001.5]})"), "window: value 1000001.5"},
      {state_of("window", "10000000"), std::nullopt},  // integers pass
      {state_of("deep", nested(64, "1.5")), std::nullopt},
      {state_of("deep", nested(65, "1.5")), "deep: nested too deeply"},
      {state_of("deep", nested(65, "")), std::nullopt},
      {state_of("deep", nested(66, "")), "deep: nested too deeply"},
      {state_of("deep", nested(63, R"({"k":1.5})")), std::nullopt},
      {state_of("deep", nested(64, R"({"k":1.5})")), "deep: nested too deeply"},
      // Texts are never read as numbers.
      {state_of("window", R"("[1e7]")"), std::nullopt},
      // A file that is not a JSON object: kept.
      {state_of("window", "[1e7"), std::nullopt},
      {state_of("window", "1.0 1e7"), std::nullopt},
      {"", std::nullopt},
      {"[1e7]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_state::state_failure(c.text), c.reason) << c.text;
}

TEST(UiStateCheck, FirstOffenceInKeyOrderAndPlainNumbers) {
  // Members in key order, the key before its value: "a" fails before "b".
  const std::string text = R"({"b":[1e9],"a":{"x":[2e7]}})";
  EXPECT_EQ(ui_state::state_failure(text), "a: value 20000000");
  EXPECT_EQ(ui_state::plain_number(1e7), "10000000");
  EXPECT_EQ(ui_state::plain_number(10.5), "10.5");
  EXPECT_EQ(ui_state::plain_number(-2.5e-3), "-0.0025");
  EXPECT_EQ(ui_state::plain_number(1.0 / 0.0), "inf");
  EXPECT_EQ(ui_state::plain_number(-1.0 / 0.0), "-inf");
  EXPECT_EQ(ui_state::plain_number(std::nan("")), "NaN");
  EXPECT_EQ(ui_state::floats_sane(json::Value(1.5), 65), "nested too deeply");
}

TEST(UiStateCheck, DeletesOnlyAFailingFile) {
  testing::TempDir dir;
  const fs::path f = dir.path / ui_state::kStateFileName;
  const std::string good = R"({"brevanto_ui":{"options":{"zoom_factor":1.5}},"0000abcd/pos":[10.0,20.0]})";
  std::ofstream(f) << good;
  EXPECT_FALSE(ui_state::check_state_file(f));
  EXPECT_TRUE(fs::exists(f));
  std::ofstream(f, std::ios::trunc) << "";
  EXPECT_FALSE(ui_state::check_state_file(f));
  EXPECT_TRUE(fs::exists(f));
  std::ofstream(f, std::ios::trunc) << R"({"brevanto_ui":{"options":{"zoom_factor":50.0}}})";
  EXPECT_TRUE(ui_state::check_state_file(f));
  EXPECT_FALSE(fs::exists(f));
  EXPECT_FALSE(ui_state::check_state_file(dir.path / "missing.json"));
}

}  // namespace ui_state_test
}  // namespace brevanto
