// The interpreter against the project's .wast scripts: each script is converted by
// wast2json and its commands are run here; spectest-interp runs the same converted script
// as the independent verdict, and both must pass every command.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/json.hpp"
#include "plugins/tests/wasm_tools.hpp"
#include "plugins/wasm/wasm.hpp"

namespace brevanto {
namespace {

using testing::wasm_tool;

// Counts only commands that reached their expected outcome; failures holds one text per failed
// command. A text-form module that is skipped adds to neither.
struct ScriptRun {
  int passed = 0;
  std::vector<std::string> failures;
};

// wast2json writes every number as a decimal string of its bit pattern, floats included, so f32
// 1.0 arrives as "1065353216". A non-string gives 0. std::stoull throws on words such as
// "nan:canonical", which is why matches handles those texts before it calls this.
std::uint64_t number_of(const json::Value& v) {
  const std::string* s = v.if_string();
  if (s == nullptr) return 0;
  return std::stoull(*s);
}

// Any other type name gives nullopt, which matches turns into a mismatch.
std::optional<wasm::ValType> type_of(const std::string& t) {
  if (t == "i32") return wasm::ValType::I32;
  if (t == "i64") return wasm::ValType::I64;
  if (t == "f32") return wasm::ValType::F32;
  if (t == "f64") return wasm::ValType::F64;
  return std::nullopt;
}

// Whether `got` matches the expected value record (nan:canonical and nan:arithmetic too).
bool matches(const json::Value& expected, const wasm::Value& got) {
  const std::string* ty = expected.find("type")->if_string();
  auto t = type_of(*ty);
  if (!t || *t != got.type) return false;
  const std::string* text = expected.find("value")->if_string();
  // Bit masks of the IEEE format: all exponent bits, the top fraction bit that marks a quiet NaN,
  // and the whole fraction. A canonical NaN has just the quiet bit in its fraction and either
  // sign, so 0x7FC00000 and 0xFFC00000 both match. An arithmetic NaN needs the quiet bit and may
  // carry more, so 0x7FC00001 matches that form alone.
  bool f32 = *t == wasm::ValType::F32;
  std::uint64_t exp_mask = f32 ? 0x7F800000u : 0x7FF0000000000000ull;
  std::uint64_t quiet = f32 ? 0x00400000u : 0x0008000000000000ull;
  std::uint64_t payload = f32 ? 0x007FFFFFu : 0x000FFFFFFFFFFFFFull;
  if (*text == "nan:canonical") return (got.bits & exp_mask) == exp_mask && (got.bits & payload) == quiet;
  if (*text == "nan:arithmetic") return (got.bits & exp_mask) == exp_mask && (got.bits & quiet) != 0;
  // Comparing bits rather than floating-point values keeps -0.0 apart from 0.0 (0x80000000 against
  // 0 for f32).
  return got.bits == number_of(*expected.find("value"));
}

// Runs the commands in script order against one current instance, so memory and globals changed by
// one action are seen by the next. A failed command is recorded and the loop goes on, which lets
// one run report every failure.
ScriptRun run_script(const std::filesystem::path& json_path) {
  ScriptRun run;
  std::string text = testing::read_file_bytes(json_path);
  auto doc = json::parse(text);
  if (!doc) {
    run.failures.push_back("unreadable " + json_path.string());
    return run;
  }
  const std::filesystem::path dir = json_path.parent_path();
  wasm::EngineConfig config;
  wasm::StoreLimits limits;
  // Instance made by the latest module command. It is null before the first one and after one that
  // failed, so later actions fail instead of running against an older module.
  std::unique_ptr<wasm::Instance> current;
  // File names in the JSON are relative to the directory that holds it.
  auto load = [&](const json::Value& cmd) {
    auto bytes = testing::read_file_bytes<std::vector<std::uint8_t>>(
        dir / *cmd.find("filename")->if_string());
    return wasm::compile(bytes, config);
  };
  auto fail = [&](const json::Value& cmd, const std::string& why) {
    run.failures.push_back(json_path.filename().string() + ":" +
                           json::write_compact(*cmd.find("line")) + ": " + why);
  };
  // Gives nullopt when there is no instance, or no exported function of that name. A trap is not
  // nullopt: it comes back as an Outcome, which the callers inspect.
  auto invoke = [&](const json::Value& action) -> std::optional<wasm::Outcome> {
    if (!current) return std::nullopt;
    const wasm::Export* e = current->find_export(*action.find("field")->if_string());
    if (e == nullptr || e->kind != wasm::ExternKind::Func) return std::nullopt;
    std::vector<wasm::Value> args;
    for (const json::Value& a : *action.find("args")->if_array())
      args.push_back(wasm::Value{*type_of(*a.find("type")->if_string()), number_of(*a.find("value"))});
    // The budget is set again for each call, so an action does not depend on the fuel earlier ones
    // used.
    current->set_fuel(1'000'000'000);
    return current->call(e->index, args);
  };
  for (const json::Value& cmd : *doc->find("commands")->if_array()) {
    const std::string& type = *cmd.find("type")->if_string();
    const json::Value* module_type = cmd.find("module_type");
    bool text_module = module_type != nullptr && *module_type->if_string() == "text";
    if (type == "module") {
      current.reset();
      auto m = load(cmd);
      if (!m) { fail(cmd, "module refused: " + m.error()); continue; }
      auto inst = wasm::Instance::create(*m, limits, 1'000'000'000);
      if (!inst) { fail(cmd, "instantiation failed: " + inst.error()); continue; }
      current = std::move(*inst);
      ++run.passed;
    } else if (type == "assert_return" || type == "action") {
      auto o = invoke(*cmd.find("action"));
      if (!o || o->kind != wasm::Outcome::Kind::Finished) {
        fail(cmd, o ? "did not finish: " + o->message : "no such export");
        continue;
      }
      const json::Value* expected = cmd.find("expected");
      const json::Array empty;
      const json::Array& want = expected ? *expected->if_array() : empty;
      // For assert_return the counts must agree before any result is compared. The loop tests ok
      // first, so a wrong count skips it and the first mismatch ends it.
      bool ok = want.size() == o->results.size() || type == "action";
      for (std::size_t i = 0; ok && i < want.size(); ++i) ok = matches(want[i], o->results[i]);
      if (!ok) {
        fail(cmd, "wrong result " + std::to_string(o->results.empty() ? 0 : o->results[0].bits));
        continue;
      }
      ++run.passed;
    } else if (type == "assert_trap" || type == "assert_exhaustion") {
      auto o = invoke(*cmd.find("action"));
      const std::string& want = *cmd.find("text")->if_string();
      // The script's text may stand anywhere in the trap message, so a longer message still
      // matches. A call that finishes normally fails here too.
      if (!o || o->kind != wasm::Outcome::Kind::Trapped || o->message.find(want) == std::string::npos) {
        fail(cmd, "expected trap " + want + (o ? ", got " + o->message : ""));
        continue;
      }
      ++run.passed;
    } else if (type == "assert_invalid" || type == "assert_malformed") {
      if (text_module) continue;  // a text-format error wast2json keeps for text readers
      auto m = load(cmd);
      // Any refusal counts as a pass; the reason is not compared with the script's text.
      if (m) { fail(cmd, "module accepted"); continue; }
      ++run.passed;
    } else if (type == "assert_unlinkable" || type == "assert_uninstantiable") {
      // The module itself must compile, since the refusal under test belongs to instantiation. The
      // current instance is left alone and serves the commands that follow.
      auto m = load(cmd);
      if (!m) { fail(cmd, "module refused: " + m.error()); continue; }
      auto inst = wasm::Instance::create(*m, limits, 1'000'000'000);
      if (inst) { fail(cmd, "instantiation succeeded"); continue; }
      ++run.passed;
    } else {
      // Reported as a failure so that a command kind without a branch here cannot pass unnoticed.
      fail(cmd, "unknown command " + type);
    }
  }
  return run;
}

class WasmScripts : public ::testing::TestWithParam<const char*> {};

TEST_P(WasmScripts, PassInOurRunnerAndInSpectestInterp) {
  auto wast2json = wasm_tool("wast2json");
  auto spectest = wasm_tool("spectest-interp");
  ASSERT_TRUE(wast2json && spectest) << "wabt's wast2json and spectest-interp are needed "
                                        "(scripts/setup installs wabt)";
  // Holds the JSON and the module binaries that wast2json writes beside it. Both runners read
  // them, so the directory has to last until the end of the test.
  testing::TempDir dir("brevanto-wast");
  const std::filesystem::path source =
      std::filesystem::path(BREVANTO_WAST_DIR) / (std::string(GetParam()) + ".wast");
  const std::filesystem::path json_path = dir.path / (std::string(GetParam()) + ".json");
  // The features script runs with the features the interpreter accepts beyond 1.0; the
  // others keep to 1.0, so that wabt refuses what 1.0 refuses.
  const std::vector<std::string>& flags =
      std::string_view(GetParam()) == "features" ? testing::accepted_feature_flags() : testing::mvp_only_flags();
  std::vector<std::string> argv = {wast2json->string()};
  for (const std::string& f : flags) argv.push_back(f);
  argv.insert(argv.end(), {source.string(), "-o", json_path.string()});
  testing::ToolSetup setup;
  setup.errors = testing::ToolErrors::WithOutput;
  testing::ToolRun conv = testing::run_tool(argv, setup);
  ASSERT_EQ(conv.status, 0) << conv.out;

  ScriptRun ours = run_script(json_path);
  for (const std::string& f : ours.failures) ADD_FAILURE() << f;
  // A script from which nothing ran would have no failures either, so at least one pass is
  // required.
  EXPECT_GT(ours.passed, 0);

  std::vector<std::string> peer = {spectest->string()};
  // The peer gets the same switches as the converter, so both judge by one set of features.
  for (const std::string& f : flags) peer.push_back(f);
  peer.push_back(json_path.string());
  testing::ToolRun theirs = testing::run_tool(peer, setup);
  EXPECT_EQ(theirs.status, 0) << theirs.out;
  // spectest-interp counts module commands of text form (skipped here) as well, so the
  // two counts are compared as "every command passed" rather than number for number.
  const std::size_t at = theirs.out.rfind(" tests passed.");
  ASSERT_NE(at, std::string::npos) << theirs.out;
  // Cuts the tally out of its line: in "x\n12/12 tests passed." at is 7 and line is 1, which gives
  // substr(2, 5), "12/12". When the tally is on the first line, line is npos and the unsigned
  // length wraps round to exactly at.
  const std::size_t line = theirs.out.rfind('\n', at);
  std::string tally = theirs.out.substr(line == std::string::npos ? 0 : line + 1, at - line - 1);
  const std::size_t slash = tally.find('/');
  ASSERT_NE(slash, std::string::npos) << tally;
  EXPECT_EQ(tally.substr(0, slash), tally.substr(slash + 1)) << theirs.out;
}

// Each name is a .wast file in BREVANTO_WAST_DIR. The name "features" also selects the wider set
// of switches in the test above.
INSTANTIATE_TEST_SUITE_P(Scripts, WasmScripts,
                         ::testing::Values("i32", "i64", "float", "conversions", "control",
                                           "memory", "module", "features"));

}  // namespace
}  // namespace brevanto
