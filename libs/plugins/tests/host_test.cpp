// The plug-in host: errors and limits, manifests and parameters, loading and calling in the
// sandbox, the filter run over surfaces and the registry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>

#include <tbb/task_arena.h>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "plugins/error.hpp"
#include "plugins/manifest.hpp"
#include "plugins/registry.hpp"
#include "plugins/runtime.hpp"
#include "plugins/tests/wasm_tools.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

using plugins::Error;
using plugins::ErrorKind;
using plugins::SandboxLimits;
using plugins::manifest::Manifest;
using plugins::runtime::Deadline;
using plugins::runtime::Plugin;

// The span borrows the characters and copies nothing, so the string must outlive its use. A
// temporary such as the result of with(...) lives until the end of the full expression, which
// covers a parse call made in that same expression.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// ---- Errors ------------------------------------------------------------------------------

TEST(PluginError, EveryKindShowsItsWords) {
  // `text` is what the raiser stored and `shown` is what message() builds from it. Most kinds put
  // a prefix before the text, BudgetExceeded makes the text the end of a sentence, NotInstalled
  // quotes the id and escapes quotes and backslashes in it, and Io passes the text through because
  // it already names the path.
  struct Case {
    ErrorKind kind;
    const char* text;
    const char* shown;
  } cases[] = {
      {ErrorKind::InvalidModule, "x", "not a valid plug-in module: x"},
      {ErrorKind::Abi, "x", "plug-in ABI: x"},
      {ErrorKind::InvalidManifest, "x", "plug-in manifest: x"},
      {ErrorKind::Trapped, "x", "plug-in trapped: x"},
      {ErrorKind::BudgetExceeded, "time budget", "plug-in exceeded its time budget"},
      {ErrorKind::BudgetExceeded, "instruction budget", "plug-in exceeded its instruction budget"},
      {ErrorKind::InvalidParams, "x", "plug-in parameters: x"},
      {ErrorKind::Failed, "x", "plug-in failed: x"},
      {ErrorKind::NotInstalled, "blur.soft", "no plug-in \"blur.soft\" is installed"},
      {ErrorKind::NotInstalled, "a\"b\\c", "no plug-in \"a\\\"b\\\\c\" is installed"},
      {ErrorKind::Io, "/x: No such file or directory", "/x: No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ((Error{c.kind, c.text}.message()), c.shown);
  // Pins the defaults, because later tests spell out numbers that follow from them: 33554432 bytes
  // is 32 MiB, 536870912 is 512 MiB or 8192 WebAssembly pages, and 4194304 is 4 MiB, from which
  // the band widths are derived.
  const SandboxLimits d;
  EXPECT_EQ(d.max_module_bytes, 33554432u);
  EXPECT_EQ(d.max_memory_bytes, 536870912u);
  EXPECT_EQ(d.band_bytes, 4194304u);
  EXPECT_EQ(d.fuel_per_call, 50000000u);
  EXPECT_EQ(d.fuel_per_sample, 4000u);
  EXPECT_EQ(d.max_call_depth, 1024u);
  EXPECT_EQ(d.time_budget_ms, 60000u);
}

// ---- Manifest ----------------------------------------------------------------------------

std::string with(std::string_view fields) {
  // `fields` must be empty or start with a comma, as it goes right before the closing brace. The
  // bare text is 39 bytes long, so an added comma sits at column 39 and the first added key at
  // column 40. The columns in the expected errors count from there; changing the id or name here
  // shifts them all.
  return "{\"id\":\"a.b\",\"name\":\"N\",\"kind\":\"filter\"" + std::string(fields) + "}";
}

// The columns point at the start of the offending token, while a missing field is reported at the
// opening brace of its object. With `,"params":{"r":{` added, the brace of the spec falls on
// column 54, where both the missing `default` and the missing `type` are reported.
TEST(PluginManifest, ParseAcceptsAndRefusesAsTheRulesSay) {
  // Besides objects, the table accepts positional arrays: a manifest as id, name, version, kind,
  // and a parameter as type, min, max, default. Name length counts without the outer spaces, so 64
  // letters with two spaces on either side pass and 65 letters fail. Parameter names are
  // case-sensitive: `layer` is refused, `Layer` is accepted.
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {with(""), ""},
      {"[\"a.b\",\"N\",\"\",\"filter\"]", ""},
      {"{\"id\":\"a b\",\"name\":\"N\",\"kind\":\"filter\"}",
       "invalid id \"a b\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {"{\"id\":\"\",\"name\":\"N\",\"kind\":\"filter\"}",
       "invalid id \"\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {"{\"id\":\"" + std::string(64, 'a') + "\",\"name\":\"N\",\"kind\":\"filter\"}", ""},
      {"{\"id\":\"" + std::string(65, 'a') + "\",\"name\":\"N\",\"kind\":\"filter\"}",
       "invalid id \"" + std::string(65, 'a') + "\": use 1-64 characters from A-Z a-z 0-9 . _ -"},
      {"{\"id\":\"a\",\"name\":\"   \",\"kind\":\"filter\"}", "`name` must be 1-64 printable characters"},
      {"{\"id\":\"a\",\"name\":\"\u200b\",\"kind\":\"filter\"}", "`name` must be 1-64 printable characters"},
      {"{\"id\":\"a\",\"name\":\"  " + std::string(64, 'x') + "  \",\"kind\":\"filter\"}", ""},
      {"{\"id\":\"a\",\"name\":\"" + std::string(65, 'x') + "\",\"kind\":\"filter\"}",
       "`name` must be 1-64 printable characters"},
      {with(",\"version\":\"" + std::string(33, 'v') + "\""),
       "`version`, `description` or `author` is too long"},
      {with(",\"overlap\":256"), ""},
      {with(",\"overlap\":257"), "`overlap` 257 exceeds 256"},
      {with(",\"overlap\":-1"), "manifest: invalid value: integer `-1`, expected u32 at line 1 column 50"},
      {"{\"id\":\"a\",\"kind\":\"filter\"}", "manifest: missing field `name` at line 1 column 1"},
      {"{\"id\":\"a\",\"id\":\"b\",\"name\":\"N\",\"kind\":\"filter\"}",
       "manifest: duplicate field `id` at line 1 column 11"},
      {with("") + " x", "manifest: trailing characters at line 1 column 41"},
      {with(",\"kind\":\"map\""), "manifest: duplicate field `kind` at line 1 column 40"},
      {"{\"id\":\"a\",\"name\":\"N\",\"kind\":\"map\"}",
       "manifest: unknown variant `map`, expected `filter` at line 1 column 29"},
      {with(",\"params\":{\"layer\":{\"type\":\"bool\"}}"), "invalid parameter name \"layer\""},
      {with(",\"params\":{\"id\":{\"type\":\"bool\"}}"), "invalid parameter name \"id\""},
      {with(",\"params\":{\"_x\":{\"type\":\"bool\"}}"), "invalid parameter name \"_x\""},
      {with(",\"params\":{\"a-b\":{\"type\":\"bool\"}}"), "invalid parameter name \"a-b\""},
      {with(",\"params\":{\"\":{\"type\":\"bool\"}}"), "invalid parameter name \"\""},
      {with(",\"params\":{\"Layer\":{\"type\":\"bool\"}}"), ""},
      {with(",\"params\":{\"r\":{\"type\":\"number\",\"min\":0,\"max\":1}}"),
       "manifest: missing field `default` at line 1 column 54"},
      {with(",\"params\":{\"r\":{\"type\":\"number\",\"min\":2,\"max\":1,\"default\":0}}"),
       "parameter `r`: bad range"},
      {with(",\"params\":{\"r\":{\"type\":\"int\",\"min\":2,\"max\":1}}"), "parameter `r`: bad range"},
      {with(",\"params\":{\"r\":{\"type\":\"choice\",\"options\":[\"a|b\"]}}"),
       "parameter `r`: choices must be 1-64 non-empty strings without | or \""},
      {with(",\"params\":{\"r\":{\"type\":\"choice\",\"options\":[\"a\"],\"default\":\"b\"}}"),
       "parameter `r`: default is not one of the options"},
      {with(",\"params\":{\"r\":{\"type\":\"frob\"}}"),
       "manifest: unknown variant `frob`, expected one of `number`, `int`, `bool`, `choice` at line 1 column 62"},
      {with(",\"params\":{\"r\":{}}"), "manifest: missing field `type` at line 1 column 54"},
      {with(",\"params\":{\"r\":[\"int\",0,9,4]}"), ""},
      {with(",\"params\":null"), ""},
      {with(",\"params\":[]"),
       "manifest: invalid type: sequence, expected an object of parameter specs at line 1 column 49"},
      {with(",\"params\":{\"r\":5}"),
       "manifest: invalid type: integer `5`, expected internally tagged enum ParamSpec at line 1 column 54"},
  };
  for (const Case& c : cases) {
    auto m = Manifest::parse(bytes_of(c.text));
    // The branch decides which side of the result may be read: error() may only be called on a
    // refusal, which is why the failure message tests `m` first and the other branch asserts
    // before it looks at the kind and text.
    if (c.error.empty()) {
      EXPECT_TRUE(m.has_value()) << c.text << ": " << (m ? "" : m.error().text);
    } else {
      ASSERT_FALSE(m.has_value()) << c.text;
      EXPECT_EQ(m.error().kind, ErrorKind::InvalidManifest);
      EXPECT_EQ(m.error().text, c.error) << c.text;
    }
  }
}

TEST(PluginManifest, SizeUtf8AndDefaults) {
  std::string pad = with("");
  // Grows the manifest to exactly the limit with an unknown key, which the reader ignores. The
  // key, its quotes and the comma take 7 bytes, so 65536 - 39 - 7 = 65490 letters fill the rest.
  pad.insert(pad.size() - 1, ",\"x\":\"" + std::string(65536 - pad.size() - 7, 'p') + "\"");
  ASSERT_EQ(pad.size(), 65536u);
  EXPECT_TRUE(Manifest::parse(bytes_of(pad)).has_value());
  // Two from the end is just before the closing quote, so the extra letter lands inside the
  // string. The text stays valid JSON and only its length, now 65537, can be the reason for the
  // refusal.
  pad.insert(pad.size() - 2, "p");
  auto big = Manifest::parse(bytes_of(pad));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "manifest is 65537 bytes (limit 65536)");
  // The byte 0xFF occurs in no UTF-8 text, so this is refused for its encoding even though the
  // missing fields would be errors too.
  auto bad = Manifest::parse(bytes_of("{\"id\":\"\xff\"}"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "manifest is not UTF-8");
  auto m = Manifest::parse(bytes_of("{\"id\":\"a\",\"name\":\"  N  \",\"kind\":\"filter\"}"));
  ASSERT_TRUE(m);
  // Outer spaces are left out when the length is judged, but the stored name keeps them.
  EXPECT_EQ(m->name, "  N  ");
  EXPECT_EQ(m->version, "");
  EXPECT_TRUE(m->params.empty());
  EXPECT_EQ(m->overlap, 0u);
  EXPECT_EQ(m->area, plugins::manifest::Area::Content);
  auto i = Manifest::parse(bytes_of(with(",\"params\":{\"n\":{\"type\":\"int\"}}")));
  ASSERT_TRUE(i);
  // An int parameter that gives no range or default gets -1000000 to 1000000 and 0.
  EXPECT_EQ(std::get<plugins::manifest::Int>(i->params[0].second),
            (plugins::manifest::Int{-1000000, 1000000, 0}));
  std::string many = ",\"params\":{";
  // Builds p0 to p64, which is 65 parameters and one over the limit, in the short array form. The
  // message is compared only up to the line number, so the column is left open.
  for (int k = 0; k < 65; ++k) many += (k ? "," : "") + std::string("\"p") + std::to_string(k) + "\":[\"bool\"]";
  auto too_many = Manifest::parse(bytes_of(with(many + "}")));
  ASSERT_FALSE(too_many);
  EXPECT_TRUE(too_many.error().text.starts_with("manifest: too many parameters (limit 64) at line 1"))
      << too_many.error().text;
}

Manifest sample_manifest() {
  // Covers the four parameter types and the forms the next two tests rely on: `steps` and `edge`
  // have no default, `mode` has a default that is not its first option, and `gain` uses the array
  // form for -3 to 0.5 with default 0.25.
  auto m = Manifest::parse(bytes_of(with(
      ",\"params\":{\"radius\":{\"type\":\"number\",\"min\":0,\"max\":100,\"default\":5},"
      "\"steps\":{\"type\":\"int\",\"min\":-5,\"max\":5},"
      "\"sharp\":{\"type\":\"bool\",\"default\":true},"
      "\"mode\":{\"type\":\"choice\",\"options\":[\"a\",\"b\",\"c\"],\"default\":\"b\"},"
      "\"edge\":{\"type\":\"choice\",\"options\":[\"x\",\"y\"]},"
      "\"gain\":[\"number\",-3,0.5,0.25]}")));
  EXPECT_TRUE(m) << (m ? "" : m.error().text);
  // An ASSERT cannot be used in a function that returns a value, so a failed parse is recorded
  // above and an empty manifest is handed back instead of reading a missing one.
  return m ? *m : Manifest{};
}

TEST(PluginManifest, ParamsNotationKeepsTheTextOrder) {
  // A choice lists its default first and then the other options in their order, so a, b, c with
  // default b becomes `b|a|c`. With no default, as for `edge`, the first option leads. An int
  // shows only its default, not its range.
  EXPECT_EQ(sample_manifest().params_notation(),
            "{\"radius\":0..100=5,\"steps\":int=0,\"sharp\":bool=true,\"mode\":\"b|a|c\","
            "\"edge\":\"x|y\",\"gain\":-3..0.5=0.25}");
  EXPECT_EQ(Manifest{}.params_notation(), "{}");
}

TEST(PluginManifest, ResolveParamsTable) {
  const Manifest m = sample_manifest();
  // Null and an empty object both give all defaults. Values out of range are clamped (500 to 100,
  // 1e300 to 5), halves in an int round away from zero (2.5 to 3, -2.5 to -3), and unknown keys
  // such as `layer` are dropped. A wrong type is an error, and so is an explicit null, which does
  // not mean the default.
  struct Case {
    const char* given;
    const char* result;  // compact JSON, or the error text
    bool ok;
  } cases[] = {
      {"null", R"({"edge":"x","gain":0.25,"mode":"b","radius":5.0,"sharp":true,"steps":0})", true},
      {"{}", R"({"edge":"x","gain":0.25,"mode":"b","radius":5.0,"sharp":true,"steps":0})", true},
      {R"({"radius":500,"steps":2.5,"layer":3})",
       R"({"edge":"x","gain":0.25,"mode":"b","radius":100.0,"sharp":true,"steps":3})", true},
      {R"({"steps":-2.5})", R"({"edge":"x","gain":0.25,"mode":"b","radius":5.0,"sharp":true,"steps":-3})", true},
      {R"({"steps":1e300})", R"({"edge":"x","gain":0.25,"mode":"b","radius":5.0,"sharp":true,"steps":5})", true},
      {"[]", "plug-in parameters must be a JSON object", false},
      {R"({"radius":"5"})", "`radius` must be a number", false},
      {R"({"radius":null})", "`radius` must be a number", false},
      {R"({"steps":"x"})", "`steps` must be a number", false},
      {R"({"sharp":1})", "`sharp` must be true or false", false},
      {R"({"mode":1})", "`mode` must be a string", false},
      {R"({"mode":"d"})", "`mode` must be one of a, b, c", false},
  };
  for (const Case& c : cases) {
    auto given = json::parse(c.given);
    ASSERT_TRUE(given);
    auto r = m.resolve_params(*given);
    if (c.ok) {
      ASSERT_TRUE(r) << c.given << ": " << r.error().text;
      // Comparing the written text also pins the number form, 5.0 for a number and 0 for an int,
      // and the alphabetical order of the keys, which differs from the manifest order that
      // params_notation keeps.
      EXPECT_EQ(json::write_compact(*r), c.result) << c.given;
    } else {
      ASSERT_FALSE(r) << c.given;
      EXPECT_EQ(r.error().kind, ErrorKind::InvalidParams);
      EXPECT_EQ(r.error().text, c.result);
    }
  }
}

// ---- Loading and calling -----------------------------------------------------------------

std::vector<std::uint8_t> wat(const std::string& text) {
  // On a text that does not assemble the test is marked failed with the assembler's message, but
  // the empty vector is still returned, so the caller goes on to a load that is refused.
  std::string error;
  auto b = testing::assemble(text, &error);
  EXPECT_FALSE(b.empty()) << error;
  return b;
}

// A module text with the whole ABI; `extra` goes inside the module, `manifest` is the
// (offset, length) word returned by qv_manifest.
std::string abi_module(const std::string& extra, const std::string& manifest_word,
                       const std::string& version = "1",
                       const std::string& filter = "(func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32) (i32.const 0))") {
  // Each parameter replaces one piece, so a case can break a single part of the ABI: an empty
  // `filter` leaves the export out altogether. The manifest word holds the length in its upper 32
  // bits and the offset in its lower ones. qv_alloc answers 4096 whatever is asked, which will do
  // for loading but not for a real run over samples.
  return "(module (memory (export \"memory\") 1)"
         " (data (i32.const 16) \"{\\\"id\\\":\\\"w.t\\\",\\\"name\\\":\\\"W\\\",\\\"kind\\\":\\\"filter\\\"}\")"
         " (func (export \"qv_abi_version\") (result i32) (i32.const " + version + "))"
         " (func (export \"qv_manifest\") (result i64) (i64.const " + manifest_word + "))"
         " (func (export \"qv_alloc\") (param i32) (result i32) (i32.const 4096)) " +
         filter + " " + extra + ")";
}

// The manifest above is 39 bytes long at offset 16.
const std::string kManifestWord = std::to_string((39ull << 32) | 16);

TEST(PluginLoad, LoadsTheAbiModuleAndItsManifest) {
  auto p = Plugin::load(wat(abi_module("", kManifestWord)), {});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->manifest.id, "w.t");
  // A plug-in loaded from bytes has no source; the registry test sets one by hand to tell two
  // copies apart.
  EXPECT_FALSE(p->source);
}

TEST(PluginLoad, RefusalsInTheirOrder) {
  const SandboxLimits limits;
  // Exactly the module limit passes the size check (a custom section fills it up), one
  // byte more fails it; bytes that are no WebAssembly header fail before compiling.
  std::vector<std::uint8_t> full = {0, 'a', 's', 'm', 1, 0, 0, 0, 0};
  // The nine bytes so far are the 8-byte header and the id 0 of a custom section, and five more
  // are kept for its size field. That leaves 33554432 - 9 - 5 = 33554418 bytes for the section
  // body.
  const std::size_t body = limits.max_module_bytes - full.size() - 5;
  // Writes the size as LEB128, seven bits at a time from the low end, padded to five bytes so that
  // its own length is known beforehand. 33554418 becomes F2 FF FF 8F 00: the first four bytes
  // carry the continuation bit and the last holds the bits from 28 up, here none.
  for (int i = 0; i < 4; ++i) full.push_back(static_cast<std::uint8_t>(0x80 | ((body >> (7 * i)) & 0x7F)));
  full.push_back(static_cast<std::uint8_t>(body >> 28));
  full.push_back(0);  // name length 0
  full.resize(limits.max_module_bytes, 0);
  auto at_limit = Plugin::load(full, limits);
  ASSERT_FALSE(at_limit);
  // Failing over the missing memory, and not over the size, shows that a module of exactly the
  // limit got past the size check and was compiled.
  EXPECT_EQ(at_limit.error().message(), "plug-in ABI: the module must export its linear memory as `memory`");
  full.push_back(0);
  auto over = Plugin::load(full, limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "not a valid plug-in module: module is 33554433 bytes (limit 33554432)");

  // Several modules break more than one rule, so the text also pins which check comes first. The
  // one with imports exports no memory either, yet the import is reported, and only the first of
  // the two. A length of 65537 at offset 16 also runs past the single page, but the size limit is
  // what is named. The 8193-page module lacks the ABI functions and still fails on its memory.
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string shown;
  } cases[] = {
      {{0, 'a', 's'}, "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)"},
      {{0, 'A', 's', 'm', 1, 0, 0, 0}, "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)"},
      {{0, 'a', 's', 'm', 2, 0, 0, 0}, "not a valid plug-in module: unknown binary version"},
      {wat("(module (import \"wasi\" \"fd_write\" (func)) (import \"env\" \"m\" (memory 1)))"),
       "plug-in ABI: the module imports `wasi.fd_write`, but plug-ins get no host imports (no WASI, files or network)"},
      {wat(abi_module("", kManifestWord, "2")),
       "plug-in ABI: qv_abi_version returned 2; this host implements version 1"},
      {wat(abi_module("", std::to_string((65537ull << 32) | 16))),
       "plug-in manifest: manifest is 65537 bytes (limit 65536)"},
      {wat(abi_module("", std::to_string(static_cast<std::int64_t>(0x8000000000000010ull)))),
       "plug-in manifest: manifest is 2147483648 bytes (limit 65536)"},
      {wat(abi_module("", std::to_string((1ull << 32) | 65536))), "plug-in ABI: qv_manifest points outside memory"},
      {wat(abi_module("", kManifestWord, "1", "")),
       "plug-in ABI: export `qv_filter`: could not find exported function"},
      {wat(abi_module("", kManifestWord, "1",
                      "(func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32) (result i32) (i32.const 0))")),
       "plug-in ABI: export `qv_filter`: encountered an incorrect number of parameters"},
      {wat(abi_module("", kManifestWord, "1",
                      "(func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32 i64) (result i32) (i32.const 0))")),
       "plug-in ABI: export `qv_filter`: encountered incorrect function parameter type"},
      {wat(abi_module("", kManifestWord, "1",
                      "(func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32 i32))")),
       "plug-in ABI: export `qv_filter`: encountered an incorrect number of results"},
      {wat(abi_module("(func $s (loop $l (br $l))) (start $s)", kManifestWord)),
       "plug-in exceeded its instruction budget"},
      {wat(abi_module("(func $s (unreachable)) (start $s)", kManifestWord)),
       "plug-in trapped: wasm `unreachable` instruction executed"},
      {wat("(module (memory (export \"memory\") 8193))"),
       "plug-in trapped: memory of 8193 pages exceeds the store limit of 536870912 bytes"},
  };
  for (const Case& c : cases) {
    // The sign bit case gives qv_manifest a negative i64, and its length must still read as the
    // unsigned 2147483648. Offset 65536 with length 1 is the first byte past a one-page memory.
    auto p = Plugin::load(c.bytes, limits);
    ASSERT_FALSE(p) << c.shown;
    EXPECT_EQ(p.error().message(), c.shown);
  }
  // A manifest that ends exactly at the end of memory is read.
  auto end = Plugin::load(
      wat("(module (memory (export \"memory\") 1)"
          " (data (i32.const 65497) \"{\\\"id\\\":\\\"w.t\\\",\\\"name\\\":\\\"W\\\",\\\"kind\\\":\\\"filter\\\"}\")"
          " (func (export \"qv_abi_version\") (result i32) (i32.const 1))"
          " (func (export \"qv_manifest\") (result i64) (i64.const " + std::to_string((39ull << 32) | 65497) + "))"
          " (func (export \"qv_alloc\") (param i32) (result i32) (i32.const 0))"
          " (func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32) (i32.const 0)))"),
      limits);
  // 65497 + 39 = 65536, the size of the one page, so the last byte of the manifest is the last
  // byte of memory. A bounds test that refused an end equal to the size would fail here.
  EXPECT_TRUE(end) << end.error().message();
}

// A live instance of a module with a loop export `spin` (n iterations of 5 instructions).
struct Spinner {
  // The members are destroyed in reverse order, so the live instance goes before the plug-in it
  // was made from. `spin` was looked up on that instance and is meant to be called on it alone.
  Plugin plugin;
  std::optional<plugins::runtime::Live> live;
  plugins::runtime::Func spin;
};

Spinner spinner() {
  // `spin` counts its argument down to 0 and returns 7. The five instructions of a turn are
  // local.get, i32.const, i32.sub, local.tee and br_if. Pass at least 1: the subtraction comes
  // before the test, so 0 would wrap round and run 2^32 turns. `grow` hands back the bare result
  // of memory.grow.
  Spinner s;
  auto p = Plugin::load(wat(abi_module(R"(
      (func (export "spin") (param i32) (result i32)
        (loop $l (br_if $l (local.tee 0 (i32.sub (local.get 0) (i32.const 1))))) (i32.const 7))
      (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0))))",
                                       kManifestWord)),
                        {});
  EXPECT_TRUE(p) << p.error().message();
  s.plugin = std::move(*p);
  // The instance is made from the plug-in in its final place in `s`, after the move, and not from
  // the local `p` that was moved from.
  auto live = s.plugin.instantiate(Deadline::create(60000));
  EXPECT_TRUE(live);
  s.live.emplace(std::move(*live));
  static constexpr wasm::ValType kI32[] = {wasm::ValType::I32};
  // The same one-element list serves as parameter types and result types, since `spin` takes one
  // i32 and returns one. It is static, so it outlasts this function.
  s.spin = *s.live->func("spin", kI32, kI32);
  return s;
}

TEST(PluginCall, ThirtyMillionUnitsRunInTwoSlicesWithOneDeadlineCheck) {
  Spinner s = spinner();
  const Deadline d = Deadline::create(60000);
  // 6,000,000 iterations of 5 instructions, plus a few: just over 30,000,000 units.
  const wasm::Value args[] = {wasm::Value::i32(6'000'000)};
  auto r = Plugin::call(*s.live, s.spin, args, 50'000'000, d);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)[0].bits, 7u);
  // A slice is 20,000,000 units, so 30,000,000 units need two and there is one boundary between
  // them. The deadline is checked at that boundary and not before the first slice or after the
  // last, hence one check.
  EXPECT_EQ(d.checks(), 1u);
  // The same work under 25,000,000 units: the second slice gets only the 5,000,000 left.
  const Deadline d2 = Deadline::create(60000);
  auto short_budget = Plugin::call(*s.live, s.spin, args, 25'000'000, d2);
  ASSERT_FALSE(short_budget);
  EXPECT_EQ(short_budget.error().message(), "plug-in exceeded its instruction budget");
  // The first slice of 20,000,000 ends and the deadline is checked once. The second runs dry after
  // 5,000,000 with about 5,000,000 still to do, and the spent budget ends the call without another
  // check.
  EXPECT_EQ(d2.checks(), 1u);
}

TEST(PluginCall, BudgetsTimeAndMemory) {
  Spinner s = spinner();
  const wasm::Value one[] = {wasm::Value::i32(1)};
  // With a budget of 0 not even one turn may run. The same instance is used again further down, so
  // running out of fuel does not spoil it for later calls.
  auto zero = Plugin::call(*s.live, s.spin, one, 0, Deadline::create(60000));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text, "instruction budget");

  // A budget of 0 ms has lapsed by the first check, so no waiting is needed to test the time
  // limit.
  const Deadline lapsed = Deadline::create(0);
  auto c = lapsed.check();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "plug-in exceeded its time budget");
  // A lapsed deadline stops a call at its first slice boundary.
  const wasm::Value many[] = {wasm::Value::i32(5'000'000)};
  // 5,000,000 turns are 25,000,000 units, more than one slice of 20,000,000, so the call is
  // certain to reach a boundary. A shorter loop would finish inside its first slice and never
  // notice the lapsed deadline.
  auto stopped = Plugin::call(*s.live, s.spin, many, 50'000'000, lapsed);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "time budget");
  // An error recorded by one holder is what every later check returns.
  const Deadline shared = Deadline::create(60000);
  shared.abort(Error{ErrorKind::Failed, "first"});
  // The second abort must not replace the first, so that the root cause is reported and not a
  // failure that followed from it.
  shared.abort(Error{ErrorKind::Failed, "second"});
  EXPECT_EQ(shared.check().error().text, "first");

  static constexpr wasm::ValType kI32[] = {wasm::ValType::I32};
  auto grow = s.live->func("grow", kI32, kI32);
  ASSERT_TRUE(grow);
  const wasm::Value past[] = {wasm::Value::i32(8192)};  // 1 + 8192 pages > 512 MiB
  auto g = Plugin::call(*s.live, *grow, past, 1000, Deadline::create(60000));
  ASSERT_TRUE(g);
  // A refused memory.grow gives -1 to the plug-in and does not trap, so the call itself succeeds.
  // The plug-in has to look at the result.
  EXPECT_EQ((*g)[0].bits, 0xFFFFFFFFu);
  const wasm::Value fits[] = {wasm::Value::i32(8191)};
  auto g2 = Plugin::call(*s.live, *grow, fits, 1000, Deadline::create(60000));
  ASSERT_TRUE(g2);
  // memory.grow returns the old size in pages. The 1 shows that the refused attempt left the
  // memory alone, and 1 + 8191 = 8192 pages is exactly 512 MiB, which is still allowed.
  EXPECT_EQ((*g2)[0].bits, 1u);
}

// ---- Filter application -------------------------------------------------------------------

std::shared_ptr<const Plugin> fixture(const std::string& name) {
  // Returns null after recording the failure, so callers must assert the pointer before they use
  // it. The plug-in is shared as const; a test that wants other limits or another manifest copies
  // it first.
  std::string error;
  auto bytes = testing::fixture_plugin(name, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  auto p = Plugin::load(bytes, {});
  EXPECT_TRUE(p) << p.error().message();
  return p ? std::make_shared<const Plugin>(std::move(*p)) : nullptr;
}

Surface random_surface(PixelFormat f, const Rect& r, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> data(static_cast<std::size_t>(r.width() * r.height()) * f.channels());
  // Samples are whole multiples of 1/255, which 8-bit storage holds exactly and 16-bit storage too
  // (k/255 = 257k/65535). What is read back is what was written, so tests can compare runs for
  // equality. The generator's sequence is set by the C++ standard, so a seed gives the same
  // surface everywhere.
  for (float& v : data) v = static_cast<float>(rng() % 256) / 255.0f;
  Surface s(f);
  s.write_region(r, data);
  return s;
}

TEST(PluginApply, IdentityLeavesTheSurfaceBitIdenticalAndInvertGivesOneMinusX) {
  auto identity = fixture("identity");
  auto invert = fixture("invert");
  ASSERT_TRUE(identity && invert);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  // The rectangle holds left, top, right and bottom. It sticks out of the canvas on the left and
  // on the right, so the test also shows that content beyond the canvas is filtered.
  const Rect area{-40, 10, 700, 300};
  const Surface src = random_surface(f, area, 7);
  const Rect canvas{0, 0, 600, 400};
  // The null pointer means no mask, and a null JSON value takes the default of each parameter.
  auto same = identity->apply(src, canvas, nullptr, json::Value());
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->read_region(area), src.read_region(area));
  EXPECT_EQ(same->content_bounds(), src.content_bounds());

  auto inv = invert->apply(src, canvas, nullptr, json::Value());
  ASSERT_TRUE(inv) << inv.error().message();
  const std::vector<float> before = src.read_region(area), after = inv->read_region(area);
  for (std::size_t i = 0; i < before.size(); ++i) {
    // RGB with alpha has four samples to a pixel, and every fourth one is alpha, which the filter
    // must leave as it was.
    const float want = i % 4 == 3 ? before[i] : 1.0f - before[i];
    ASSERT_FLOAT_EQ(after[i], want) << i;
  }
  EXPECT_EQ(src.read_region(area), before) << "the source is never modified";
}

TEST(PluginApply, OutputAreaAndBands) {
  auto identity = fixture("identity");
  ASSERT_TRUE(identity);
  // A copy, because the shared fixture is const and the test changes the manifest's overlap and
  // area. The limits and the module come along with it.
  Plugin p = *identity;
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Surface src = random_surface(f, {10, 10, 20, 20}, 1);
  p.manifest.overlap = 8;
  // The output is the content grown by the overlap on each side: 10 - 8 = 2 and 20 + 8 = 28. An
  // empty surface has nothing to grow and gives an empty area, while the Canvas setting takes the
  // canvas and ignores the content.
  EXPECT_EQ(p.output_area(src, {0, 0, 100, 100}, nullptr), (Rect{2, 2, 28, 28}));
  p.manifest.overlap = 0;
  EXPECT_EQ(p.output_area(src, {0, 0, 100, 100}, nullptr), (Rect{10, 10, 20, 20}));
  EXPECT_EQ(p.output_area(Surface(f), {0, 0, 100, 100}, nullptr), (Rect{}));
  p.manifest.area = plugins::manifest::Area::Canvas;
  EXPECT_EQ(p.output_area(src, {0, 0, 100, 100}, nullptr), (Rect{0, 0, 100, 100}));

  // Four channels: bands of four tile columns, one tile row high.
  const auto bands = plugins::runtime::bands_of({300, 0, 2400, 300}, 4, {});
  ASSERT_GE(bands.size(), 3u);
  // Bands are cut on the 256-pixel tile grid and not from the left edge of the area. 300 lies in
  // the tile that starts at 256, so the first band covers the columns 256 to 1280 clipped to 300,
  // the next is a full 1024 wide, and the last ends with the area at 2400.
  EXPECT_EQ(bands[0], (Rect{300, 0, 1280, 256}));
  EXPECT_EQ(bands[1], (Rect{1280, 0, 2304, 256}));
  EXPECT_EQ(bands[2], (Rect{2304, 0, 2400, 256}));
  // The width follows from band_bytes with 4 bytes a sample. A tile of one channel takes 256 KiB,
  // so 16 tiles fit in 4 MiB and the band is 4096 wide. Three channels take 768 KiB, so 5 tiles or
  // 1280; five take 1.25 MiB, so 3 tiles or 768. Whole tiles are counted even when the area is a
  // single row high.
  EXPECT_EQ(plugins::runtime::bands_of({0, 0, 8000, 1}, 1, {})[0], (Rect{0, 0, 4096, 1}));
  EXPECT_EQ(plugins::runtime::bands_of({0, 0, 8000, 1}, 3, {})[0], (Rect{0, 0, 1280, 1}));
  EXPECT_EQ(plugins::runtime::bands_of({0, 0, 8000, 1}, 5, {})[0], (Rect{0, 0, 768, 1}));
}

// A plug-in built for fixed-width SIMD (clang's -msimd128) declares v128 values: it is
// refused with a text that names the feature and how to build without it, as the refused
// instructions are.
TEST(PluginLoad, APluginBuiltForSimdIsRefusedByNameWithTheWayAround) {
  std::ifstream in(std::string(BREVANTO_PLUGIN_FIXTURES) + "/simd_filter.wat");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // A stream that could not be opened reads as empty, so this catches a missing fixture before the
  // assembler is blamed for it.
  ASSERT_FALSE(text.empty());
  std::string error;
  // This wabt assembles SIMD by default (newer ones take --enable-simd for it).
  const std::vector<std::uint8_t> bytes = testing::assemble_with(text, {}, &error);
  ASSERT_FALSE(bytes.empty()) << error;
  auto p = Plugin::load(bytes, {});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "not a valid plug-in module: the v128 value type is not accepted (the fixed-width SIMD feature, "
            "simd128); build the plug-in without -msimd128");
}

// A filter written in text: its body gets the eight arguments as locals 0 to 7.
std::shared_ptr<const Plugin> text_filter(const std::string& body, const std::string& params = "") {
  // Quotes are escaped for the WebAssembly text, where a backslash and a quote stand for one byte.
  // `params` has to be escaped the same way and start with a comma.
  const std::string manifest = "{\\\"id\\\":\\\"t.f\\\",\\\"name\\\":\\\"T\\\",\\\"kind\\\":\\\"filter\\\"" + params + "}";
  std::size_t len = 0;
  // Counts the bytes the data segment will hold by leaving out the backslashes. The base text is
  // 51 characters with 12 of them backslashes, so the length is 39. This holds only while a quote
  // is the one thing escaped.
  for (std::size_t i = 0; i < manifest.size(); ++i) len += manifest[i] == '\\' ? 0 : 1;
  // qv_alloc hands out memory from 65536 upwards, past the page with the manifest, rounds the next
  // address up to 16 and grows the memory by the pages missing. A request for 100 bytes returns
  // 65536, moves the mark to 65648 and adds one page. Nothing is ever freed. The extra i32 of
  // qv_filter is local 8, which a body may use as scratch.
  auto p = Plugin::load(
      wat("(module (memory (export \"memory\") 1)"
          " (global $next (mut i32) (i32.const 65536))"
          " (data (i32.const 16) \"" + manifest + "\")"
          " (func (export \"qv_abi_version\") (result i32) (i32.const 1))"
          " (func (export \"qv_manifest\") (result i64) (i64.const " + std::to_string((std::uint64_t{len} << 32) | 16) + "))"
          " (func (export \"qv_alloc\") (param i32) (result i32) (local i32)"
          "   (local.set 1 (global.get $next))"
          "   (global.set $next (i32.and (i32.add (i32.add (global.get $next) (local.get 0)) (i32.const 15)) (i32.const -16)))"
          "   (drop (memory.grow (i32.div_u (i32.add (i32.sub (global.get $next) (i32.mul (memory.size) (i32.const 65536))) (i32.const 65535)) (i32.const 65536))))"
          "   (local.get 1))"
          " (func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32) (local i32) " + body + "))"),
      {});
  EXPECT_TRUE(p) << p.error().message();
  return p ? std::make_shared<const Plugin>(std::move(*p)) : nullptr;
}

// Sets every sample to the f32 `value`.
std::string fill_body(const std::string& value) {
  // Local 0 is the address of the samples and local 1 their size in bytes, so the offset in local
  // 8 steps by 4. The test stands at the top of the loop, which lets a size of 0 store nothing.
  // The final 0 is the filter's report of success.
  return "(local.set 8 (i32.const 0))"
         "(block $d (loop $l (br_if $d (i32.ge_u (local.get 8) (local.get 1)))"
         "(f32.store (i32.add (local.get 0) (local.get 8)) (f32.const " + value + "))"
         "(local.set 8 (i32.add (local.get 8) (i32.const 4))) (br $l)))"
         "(i32.const 0)";
}

TEST(PluginApply, ResultsAreTestedClampedAndBlended) {
  const Rect r{0, 0, 40, 30};
  const Rect canvas{0, 0, 40, 30};
  // A NaN or infinite result is dropped and the input sample kept. Integer formats clamp to 0 to
  // 1, whereas F32 keeps a colour of 1.5 as it is. Alpha is clamped to 1 in every format. The -1
  // can stand for "keeps the input" because none of the expected results is negative.
  struct Case {
    const char* value;
    PixelFormat format;
    float colour;  // expected colour sample
    float alpha;   // expected alpha sample (when the format has one)
  } cases[] = {
      {"nan", {ColorMode::Rgb, SampleType::U8, true}, -1, -1},  // -1: keeps the input
      {"inf", {ColorMode::Rgb, SampleType::U8, false}, -1, -1},
      {"1.5", {ColorMode::Rgb, SampleType::U8, true}, 1.0f, 1.0f},
      {"-0.5", {ColorMode::Grayscale, SampleType::U16, false}, 0.0f, 0},
      {"1.5", {ColorMode::Rgb, SampleType::F32, true}, 1.5f, 1.0f},
      {"1.5", {ColorMode::Rgb, SampleType::F32, false}, 1.5f, 0},
  };
  for (const Case& c : cases) {
    auto p = text_filter(fill_body(c.value));
    ASSERT_TRUE(p);
    const Surface src = random_surface(c.format, r, 3);
    auto out = p->apply(src, canvas, nullptr, json::Value());
    ASSERT_TRUE(out) << out.error().message();
    const auto in = src.read_region(r), got = out->read_region(r);
    const std::size_t ch = c.format.channels();
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Alpha is the last sample of each pixel, and only in formats that have one. The test on
      // `format.alpha` matters for one-channel grey, where each sample is the last of its pixel.
      const bool is_alpha = c.format.alpha && i % ch == ch - 1;
      const float want = (is_alpha ? c.alpha : c.colour) < 0 ? in[i] : (is_alpha ? c.alpha : c.colour);
      ASSERT_FLOAT_EQ(got[i], want) << c.value << " sample " << i;
    }
  }
  // Through a mask of coverage 0.5 the result lies halfway; where it is 0, nothing moves.
  auto half = text_filter(fill_body("1"));
  const PixelFormat gray{ColorMode::Grayscale, SampleType::F32, false};
  Surface src(gray);
  src.write_region(r, std::vector<float>(40 * 30, 0.2f));
  Surface mask(gray);
  // Only the left half of the mask is written. The rest reads as 0, so one run shows both a partly
  // covered pixel and an uncovered one.
  mask.write_region({0, 0, 20, 30}, std::vector<float>(20 * 30, 0.5f));
  auto out = half->apply(src, canvas, &mask, json::Value());
  ASSERT_TRUE(out);
  // 0.2 + 0.5 × (1 - 0.2) = 0.6.
  EXPECT_FLOAT_EQ(out->read_region({5, 5, 6, 6})[0], 0.6f);
  EXPECT_FLOAT_EQ(out->read_region({25, 5, 26, 6})[0], 0.2f);
}

TEST(PluginApply, FailuresReturnTheRunsErrorAndNoSurface) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  // Four bands side by side; qv_filter returns 10 + the input's x / 1024.
  const Surface src = random_surface(f, {0, 0, 4096, 10}, 5);
  // Each body fails in another way: a nonzero return, which is reported as a signed number, a
  // trap, an endless loop and a load outside memory. In the last, growing by -1 asks for
  // 4294967295 pages and is refused without a trap; address -4 is then 4294967292 when read as
  // unsigned, far past the end.
  struct Case {
    std::string body;
    std::string shown;
  } cases[] = {
      {"(i32.const 3)", "plug-in failed: qv_filter returned error code 3"},
      {"(i32.const -2)", "plug-in failed: qv_filter returned error code -2"},
      {"(unreachable)", "plug-in trapped: wasm `unreachable` instruction executed"},
      {"(loop $l (br $l)) (i32.const 0)", "plug-in exceeded its instruction budget"},
      {"(drop (memory.grow (i32.const -1))) (i32.load (i32.const -4))",
       "plug-in trapped: out of bounds memory access"},
  };
  for (const Case& c : cases) {
    auto p = text_filter(c.body);
    ASSERT_TRUE(p);
    // The budgets are cut on a copy so that the endless loop runs out at once and not after the
    // default 50,000,000 units.
    Plugin small = *p;
    small.limits.fuel_per_call = 1000;
    small.limits.fuel_per_sample = 1;
    auto out = small.apply(src, {0, 0, 100, 100}, nullptr, json::Value());
    ASSERT_FALSE(out) << c.body;
    // All four bands fail in the same way, but the run returns a single error in place of a
    // surface.
    EXPECT_EQ(out.error().message(), c.shown);
  }
}

// The peak resident set of the process since the last reset (clear_refs), in bytes.
std::uint64_t peak_resident_bytes() {
  // VmHWM is given in kB. The six characters skipped are the label, stoull passes over the spaces
  // and stops at the unit, and the product with 1024 is in bytes. The result is 0 when the line is
  // not there.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
std::uint64_t resident_bytes() {
  // VmRSS is the resident size at this moment, read in the same way as the peak. Taken before a
  // run, it is the base that the peak is measured against.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
// On Linux, writing 5 to clear_refs sets the peak back to the current resident size. Without it
// the peak would include whatever earlier tests had used. The answer is false when the file cannot
// be opened.
bool reset_peak_resident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A plug-in that grows its memory until refused and touches every page of it: the limit
// of 512 MiB holds for the whole run, not for each band that runs at once, and the run
// gives the same surface on one thread as on many.
TEST(PluginApply, TheMemoryLimitHoldsForTheWholeRun) {
  std::ifstream in(std::string(BREVANTO_PLUGIN_FIXTURES) + "/grow_touch_filter.wasm", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto p = Plugin::load(bytes, {});
  ASSERT_TRUE(p) << p.error().message();
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  // Sixteen bands, one tile each.
  const Rect area{0, 0, 256, 16 * 256};
  // A band is at most one tile row high, so a strip one tile wide and 16 tiles high gives 16
  // bands, as many as the arena below has slots.
  ASSERT_EQ(plugins::runtime::bands_of(area, f.channels(), p->limits).size(), 16u);
  const Surface src = random_surface(f, area, 11);
  std::optional<std::expected<Surface, Error>> many, one;
  // The order matters: reset the peak, note the resident size, then run. The difference taken
  // afterwards is then the growth caused by this run.
  ASSERT_TRUE(reset_peak_resident());
  const std::uint64_t before = resident_bytes();
  // One pool is passed in for the whole run, so all bands draw on the same 512 MiB and the test
  // can read its peak afterwards.
  wasm::MemoryPool pool(p->limits.max_memory_bytes);
  tbb::task_arena(16).execute([&] { many = p->apply(src, area, nullptr, json::Value(), pool); });
  const std::uint64_t peak = peak_resident_bytes() - before;
  ASSERT_TRUE(*many) << (*many).error().message();
  std::printf("plug-in run on 16 bands: linear memory %.1f MiB at most, resident set %.1f MiB above the one before\n",
              static_cast<double>(pool.peak()) / 1048576.0, static_cast<double>(peak) / 1048576.0);
  // Were the limit held for each band by itself, sixteen bands at once could reach 8 GiB. The pool
  // must also be back at 0 after the run, which shows that every band gave its memory back.
  EXPECT_LT(pool.peak(), std::uint64_t{600} << 20);
  EXPECT_EQ(pool.in_use(), 0u);
  // The process as a whole: the linear memory plus the run's own buffers (and, under the
  // sanitizer, the shadow of the touched pages), far below a band's 512 MiB times the
  // bands run at once.
  EXPECT_LT(peak, std::uint64_t{1} << 30);
  tbb::task_arena(1).execute([&] { one = p->apply(src, area, nullptr, json::Value()); });
  ASSERT_TRUE(*one);
  // How many bands run at once changes how much memory each one is granted, but that must not show
  // in the samples.
  EXPECT_EQ((**many).read_region(area), (**one).read_region(area));
}

// A run polls its cancel check between fuel slices: a plug-in that would spin for its
// whole time budget ends at the next slice once the check answers true, and the progress
// sink hears the fraction of bands written.
TEST(PluginApply, ARunStopsWhenCancelledAndReportsProgress) {
  auto spin = text_filter("(loop $l (br $l)) (i32.const 0)");
  ASSERT_TRUE(spin);
  Plugin p = *spin;
  // Makes the instruction budget so large that it cannot end the loop in reasonable time. Only the
  // cancel check or the time budget is left to stop the run.
  p.limits.fuel_per_sample = 1'000'000'000;
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Surface src = random_surface(f, {0, 0, 64, 64}, 9);
  std::atomic<int> checks{0};
  // The first two polls answer no and the third yes, so the run is under way when it is cancelled.
  // That is why more than two polls are expected below. The counter is atomic, so the callback may
  // be called from any thread.
  const Interrupt cancel_during{[&] { return checks.fetch_add(1) >= 2; }, {}};
  const auto started = std::chrono::steady_clock::now();
  auto out = p.apply(src, {0, 0, 64, 64}, nullptr, json::Value(), cancel_during);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Failed);
  // A cancelled run is an ordinary Failed error; the text kCancelled is what tells it apart from a
  // filter that failed.
  EXPECT_EQ(out.error().text, plugins::runtime::kCancelled);
  EXPECT_GT(checks.load(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(p.limits.time_budget_ms));

  auto identity = fixture("identity");
  ASSERT_TRUE(identity);
  std::vector<float> heard;
  // The cancel check is left empty, so an interrupt may carry only one of its two callbacks. The
  // vector has no lock, so this sink relies on its calls not overlapping.
  const Interrupt listen{{}, [&](float t) { heard.push_back(t); }};
  const Surface wide = random_surface(f, {0, 0, 4096, 300}, 4);
  ASSERT_TRUE(identity->apply(wide, {0, 0, 4096, 300}, nullptr, json::Value(), listen));
  const std::size_t bands = plugins::runtime::bands_of({0, 0, 4096, 300}, 4, identity->limits).size();
  // One report is heard for each band. 4096 by 300 makes four bands across and two down, so eight
  // reports, never falling and ending at 1.
  ASSERT_EQ(heard.size(), bands);
  EXPECT_FLOAT_EQ(heard.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
}

TEST(PluginApply, EmptyOutputsReturnACopyWithoutRunning) {
  // The trap plug-in fails as soon as its filter runs, so success on the empty surface proves that
  // it was not called. The second apply, over real content, shows that it does trap.
  auto trap = fixture("trap");
  ASSERT_TRUE(trap);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const Surface empty(f);
  auto out = trap->apply(empty, {0, 0, 100, 100}, nullptr, json::Value());
  ASSERT_TRUE(out);
  EXPECT_TRUE(*out == empty);
  const Surface src = random_surface(f, {0, 0, 10, 10}, 2);
  auto failed = trap->apply(src, {0, 0, 100, 100}, nullptr, json::Value());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("plug-in trapped: ")) << failed.error().message();
}

// ---- Our interpreter against wasm-interp on the fixtures ----------------------------------

TEST(PluginFixtures, ExportsWithoutParametersGiveWhatWasmInterpGives) {
  auto interp = testing::wasm_tool("wasm-interp");
  ASSERT_TRUE(interp) << "wasm-interp is needed (scripts/setup installs wabt)";
  for (const char* name : {"identity", "invert", "trap"}) {
    std::string error;
    auto bytes = testing::fixture_plugin(name, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    testing::TempDir dir("brevanto-interp");
    const auto path = dir.path / "m.wasm";
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the tool opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    testing::ToolRun run = testing::run_tool({interp->string(), "--run-all-exports", path.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    auto m = wasm::compile(bytes, {});
    ASSERT_TRUE(m);
    auto inst = wasm::Instance::create(*m, {}, 1'000'000);
    ASSERT_TRUE(inst);
    std::string ours;
    for (const wasm::Export& e : wasm::exports(**m)) {
      // Functions with parameters are left out, as there are no values to call them with. For
      // `trap` this skips the filter, so the remaining exports must finish.
      if (e.kind != wasm::ExternKind::Func || !wasm::func_type(**m, e.index).params.empty()) continue;
      (*inst)->set_fuel(1'000'000);
      wasm::Outcome o = (*inst)->call(e.index, {});
      ASSERT_EQ(o.kind, wasm::Outcome::Kind::Finished) << o.message;
      ours += e.name + "() =>";
      for (const wasm::Value& v : o.results) {
        ours += " " + std::string(wasm::val_type_name(v.type)) + ":";
        // The tool prints an i32 as unsigned, so the value is cut to 32 bits without a sign. The
        // whole text is compared, which also pins the order of the exports.
        ours += v.type == wasm::ValType::I32 ? std::to_string(static_cast<std::uint32_t>(v.bits))
                                             : std::to_string(v.bits);
      }
      ours += "\n";
    }
    EXPECT_EQ(ours, run.out) << name;
  }
}

// ---- Registry ----------------------------------------------------------------------------

void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a fixture module whose manifest id is `id` (same length as "test.identity").
std::vector<std::uint8_t> with_id(std::vector<std::uint8_t> bytes, const std::string& id) {
  const std::string from = "test.identity";
  EXPECT_EQ(id.size(), from.size());
  auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(it, bytes.end());
  std::copy(id.begin(), id.end(), it);
  return bytes;
}

// ---- The sample plug-ins the program ships ----------------------------------------------

// The samples of apps/brevanto/plugins, built as their build.sh builds them (clang-19's
// defaults), load, install from their files and filter as their formulas say.
TEST(SamplePlugins, BuildLoadInstallAndFilterAsTheirFormulasSay) {
  const std::filesystem::path samples(BREVANTO_SAMPLE_PLUGINS);
  std::string error;
  const auto posterize_bytes = testing::compiled_plugin(samples / "posterize.c", &error);
  ASSERT_FALSE(posterize_bytes.empty()) << error;
  const auto sepia_bytes = testing::compiled_plugin(samples / "sepia.c", &error);
  ASSERT_FALSE(sepia_bytes.empty()) << error;
  // Installed from their files, as Filter › Plug-ins › Install Plug-in… does with a path.
  testing::TempDir dir("brevanto-samples");
  write_file(dir.path / "posterize.wasm", posterize_bytes);
  write_file(dir.path / "sepia.wasm", sepia_bytes);
  // Loading a folder also installs what it loads, so both plug-ins can be fetched from the
  // registry by id right after.
  auto report = plugins::registry::load_folder(dir.path);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->loaded, (std::vector<std::string>{"brevanto.sample.posterize", "brevanto.sample.sepia"}));
  EXPECT_TRUE(report->failed.empty());
  const auto posterize = plugins::registry::get("brevanto.sample.posterize");
  const auto sepia = plugins::registry::get("brevanto.sample.sepia");
  ASSERT_TRUE(posterize && sepia);
  EXPECT_EQ(posterize->manifest.name, "Posterize (sample plug-in)");
  ASSERT_EQ(posterize->manifest.params.size(), 1u);
  EXPECT_EQ(posterize->manifest.params[0].first, "levels");
  EXPECT_EQ(std::get<plugins::manifest::Int>(posterize->manifest.params[0].second),
            (plugins::manifest::Int{2, 32, 4}));

  // F32 is used because the results are not multiples of 1/255. A value such as 1/3 would be
  // rounded in an 8-bit surface and the comparison with the formula would fail.
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  const Rect area{0, 0, 300, 40};
  const Surface src = random_surface(f, area, 11);
  const Rect canvas{0, 0, 300, 40};
  const std::vector<float> before = src.read_region(area);
  for (const int levels : {2, 3, 4, 32}) {
    SCOPED_TRACE(levels);
    auto out = posterize->apply(src, canvas, nullptr, json::Value(json::Object{{"levels", json::Value(levels)}}));
    ASSERT_TRUE(out) << out.error().message();
    const std::vector<float> after = out->read_region(area);
    const float steps = static_cast<float>(levels - 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
      // Rounds to the nearest of `levels` even steps and leaves alpha alone. With 4 levels there
      // are 3 steps: 0.4 × 3 + 0.5 = 1.7, cut to 1, gives 1/3. With 2 levels a sample becomes 0 or
      // 1.
      const float want = i % 4 == 3 ? before[i] : static_cast<float>(static_cast<int>(before[i] * steps + 0.5f)) / steps;
      ASSERT_FLOAT_EQ(after[i], want) << i;
    }
  }
  auto toned = sepia->apply(src, canvas, nullptr, json::Value());
  ASSERT_TRUE(toned) << toned.error().message();
  const std::vector<float> after = toned->read_region(area);
  for (std::size_t i = 0; i < before.size(); i += 4) {
    const float r = before[i], g = before[i + 1], b = before[i + 2];
    // The weights of the first two rows add up to more than 1 (1.351 and 1.203), so bright pixels
    // need the cap. White becomes 1, 1, 0.937. The small tolerance below allows for another order
    // of the float sums, while alpha must match exactly.
    const float want[3] = {std::min(1.0f, 0.393f * r + 0.769f * g + 0.189f * b),
                           std::min(1.0f, 0.349f * r + 0.686f * g + 0.168f * b),
                           std::min(1.0f, 0.272f * r + 0.534f * g + 0.131f * b)};
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(after[i + c], want[c], 1e-6f) << i;
    ASSERT_EQ(after[i + 3], before[i + 3]);
  }
  // Sepia refuses a grey image with its error code, and nothing is changed.
  const Surface grey = random_surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, true}, area, 3);
  auto refused = sepia->apply(grey, canvas, nullptr, json::Value());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("qv_filter returned error code 2"), std::string::npos)
      << refused.error().message();
  // The registry is shared by the whole test process, so the samples are taken out again for the
  // tests that follow.
  plugins::registry::remove("brevanto.sample.posterize");
  plugins::registry::remove("brevanto.sample.sepia");
}

TEST(PluginRegistry, InstallReplaceRemoveAndListInIdOrder) {
  auto identity = testing::fixture_plugin("identity");
  ASSERT_FALSE(identity.empty());
  // Starts from an empty registry whatever ran before, including a test that stopped early and
  // left its plug-ins installed. The loop removes entries while it walks the list, so it depends
  // on list() giving a result that removal does not change.
  for (const auto& p : plugins::registry::list()) plugins::registry::remove(p->manifest.id);
  EXPECT_TRUE(plugins::registry::list().empty());
  // Removing an id that is not installed is no error, it just answers false.
  EXPECT_FALSE(plugins::registry::remove("nothing"));
  auto b = Plugin::load(with_id(identity, "reg.Blur.aaaa"), {});
  auto a = Plugin::load(with_id(identity, "reg.blur.aaaa"), {});
  ASSERT_TRUE(a && b);
  auto first = plugins::registry::install(*a);
  plugins::registry::install(*b);
  auto list = plugins::registry::list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->manifest.id, "reg.Blur.aaaa");  // byte order: B before b
  EXPECT_EQ(list[1]->manifest.id, "reg.blur.aaaa");
  // Same id, other source: installing it must replace the entry, so the list stays at two, and the
  // source shows which of the two copies get() returns.
  Plugin again = *a;
  again.source = "again";
  plugins::registry::install(std::move(again));
  EXPECT_EQ(plugins::registry::list().size(), 2u);
  EXPECT_FALSE(first->source);  // the earlier handle still refers to the old plug-in
  EXPECT_EQ(plugins::registry::get("reg.blur.aaaa")->source, "again");
  // Ids are matched with their case, and an unknown id gives null.
  EXPECT_EQ(plugins::registry::get("REG.BLUR.AAAA"), nullptr);
  EXPECT_TRUE(plugins::registry::remove("reg.blur.aaaa"));
  EXPECT_TRUE(plugins::registry::remove("reg.Blur.aaaa"));
}

TEST(PluginRegistry, FolderLoads) {
  auto identity = testing::fixture_plugin("identity");
  ASSERT_FALSE(identity.empty());
  testing::TempDir dir("brevanto-plugins");
  // b is written before a, yet a is reported first, so the result does not follow the order of
  // creation. The extension matches in any case (`a.WASM`), while a bare `.wasm`, `.wasm.txt` and
  // `.was` are passed over without a report.
  write_file(dir.path / "b.wasm", with_id(identity, "fold.b.aaaaaa"));
  write_file(dir.path / "a.WASM", with_id(identity, "fold.a.aaaaaa"));
  write_file(dir.path / ".wasm", identity);
  write_file(dir.path / "c.wasm.txt", identity);
  write_file(dir.path / "d.was", identity);
  write_file(dir.path / "e.wasm", std::vector<std::uint8_t>{1, 2, 3});
  // A folder with a matching name is not skipped silently like the other names: it appears among
  // the failures as not being a file.
  std::filesystem::create_directory(dir.path / "x.wasm");
  {
    // 33 MiB, sparse: refused by its size alone.
    std::ofstream big(dir.path / "z.wasm", std::ios::binary);
    // Seeking to one byte before 33 MiB and writing a single byte sets the size to 34603008. The
    // braces close the stream, so the size is final before the folder is read.
    big.seekp(33 * 1024 * 1024 - 1);
    big.put('\0');
  }
  auto report = plugins::registry::load_folder(dir.path);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->loaded, (std::vector<std::string>{"fold.a.aaaaaa", "fold.b.aaaaaa"}));
  const std::string base = dir.path.string();
  // Bad entries do not stop the load or fail it as a whole. Each one is listed with its path and
  // the reason, next to the two plug-ins that did load.
  ASSERT_EQ(report->failed.size(), 3u);
  EXPECT_EQ(report->failed[0].first, base + "/e.wasm");
  EXPECT_EQ(report->failed[0].second,
            "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)");
  EXPECT_EQ(report->failed[1].second, base + "/x.wasm is not a file");
  EXPECT_EQ(report->failed[2].second, "not a valid plug-in module: " + base +
                                          "/z.wasm is 34603008 bytes (limit 33554432)");
  plugins::registry::remove("fold.a.aaaaaa");
  plugins::registry::remove("fold.b.aaaaaa");

  auto missing = plugins::registry::load_folder(dir.path / "none");
  // A folder that cannot be read is different from a bad entry in it: there is no report at all,
  // only an Io error with the path and the system's text.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Io);
  EXPECT_EQ(missing.error().message(), base + "/none: No such file or directory");
}

TEST(PluginRegistry, AFolderOfMoreThanAThousandFilesLoadsTheFirstThousand) {
  auto identity = testing::fixture_plugin("identity");
  ASSERT_FALSE(identity.empty());
  testing::TempDir dir("brevanto-plugins");
  const std::size_t files = 1005;
  for (std::size_t i = 0; i < files; ++i) {
    char name[32];
    // Padding to four digits makes the order of the names the same as the order of the numbers;
    // without it p10 would come before p2. The id is 13 characters, as with_id needs, and fits its
    // buffer with the closing zero.
    std::snprintf(name, sizeof name, "p%04zu.wasm", i);
    char id[16];
    std::snprintf(id, sizeof id, "many.p%04zu.ab", i);
    write_file(dir.path / name, with_id(identity, id));
  }
  auto report = plugins::registry::load_folder(dir.path);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->loaded.size(), 1000u);
  // The five files past the first thousand are not counted as failures, so the report alone does
  // not show that they were left out.
  EXPECT_TRUE(report->failed.empty());
  EXPECT_EQ(report->loaded.front(), "many.p0000.ab");
  EXPECT_EQ(report->loaded.back(), "many.p0999.ab");
  for (const std::string& id : report->loaded) plugins::registry::remove(id);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A deterministic mutation pass over the manifest reader: changed, inserted and cut bytes
// of a full manifest never crash it, and what it accepts passes validation again.
TEST(PluginManifestFuzz, MutatedManifestsNeverCrash) {
  // The starting text uses the four parameter types, two as objects and two as arrays, and sets
  // the optional fields as well, so small edits reach both ways of reading a spec.
  const std::string base =
      R"({"id":"a.b","name":"N","version":"1","kind":"filter","description":"d","author":"a",)"
      R"("params":{"r":{"type":"number","min":0,"max":9,"default":1},"c":["choice",["x","y"],"y"],)"
      R"("b":{"type":"bool"},"i":["int",-1,1]},"overlap":3,"area":"canvas"})";
  // An xorshift generator with a set seed, so a failing text comes up again on each run. The state
  // must never be 0, because shifts and xors would keep it there.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Mostly characters that mean something in JSON, so that many edits get past the first bytes,
  // plus 0x80 and 0xFF, which break the UTF-8. The minus 1 below leaves out the closing zero of
  // the array.
  const char alphabet[] = "{}[]\",:0123456789-.eE abcnrtuflsx\\\x80\xff";
  const std::size_t rounds = testing::scaled(4000, 300);
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(next() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = next() % text.size();
      const char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        // Cuts one to four bytes. A count that reaches past the end is shortened by std::string,
        // so no bounds test is needed.
        case 2: text.erase(at, 1 + next() % 4); break;
      }
      // An erase can take the last byte, and the next edit computes a position modulo the size, so
      // the text must not stay empty.
      if (text.empty()) text = "{";
    }
    auto m = plugins::manifest::Manifest::parse(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (m) {
      // An accepted manifest must hold its own rules when they are tested again. The two calls
      // after this only have to return; resolving against null walks the default of each
      // parameter.
      EXPECT_TRUE(m->validate().has_value()) << text;
      (void)m->params_notation();
      (void)m->resolve_params(json::Value());
    } else {
      // However the text is broken, by its encoding, its syntax or its values, the refusal has the
      // one kind InvalidManifest, which callers can rely on.
      EXPECT_EQ(m.error().kind, plugins::ErrorKind::InvalidManifest);
    }
  }
}

}  // namespace
}  // namespace brevanto
