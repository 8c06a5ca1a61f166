#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/catalog_maps.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/tests/held_log.hpp"
#include "interface/tests/test_catalogs.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto {
namespace i18n_catalog_test {

using i18n::Lang;
using i18n::LangInfo;

// The tests' catalogue (tests/data/test_catalog.tsv, packed at build time) under three
// plural rules.
const LangInfo kThreeForms{"cs", "Čeština", i18n::test_catalog("test"), i18n::plural_cs};
const LangInfo kTwoForms{"fr", "Français", i18n::test_catalog("test"), i18n::plural_fr};
const LangInfo kShared{"de", "Deutsch", i18n::test_catalog("test"), i18n::plural_one_other};

std::vector<unsigned char> raw_deflate(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> out(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The log lines held since the test's start that contain `needle`.
int log_lines_with(const std::string& needle) { return interface::held_log::count(needle); }

TEST(I18nCatalog, PackedCatalogueIsARawDeflateStream) {
  const auto packed = i18n::test_catalog("test");
  ASSERT_FALSE(packed.empty());
  EXPECT_TRUE(i18n::test_catalog("xx").empty());
  // Inflated by zlib directly (no header expected), it is the source file's text.
  std::string text(4096, '\0');
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(text.data());
  z.avail_out = static_cast<uInt>(text.size());
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  text.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(text.rfind("\tLast\tLetzte"), text.size() - 12);
  EXPECT_EQ(kThreeForms.text(), text);
}

TEST(I18nCatalog, LookupsThroughThePackedCatalogue) {
  const Lang cs(kThreeForms);
  const i18n::LangScope scope(cs);
  struct Row {
    const char* english;
    const char* shown;
  };
  const Row plain[] = {
      {"Save", "Sichern"},            // the empty translation later on is skipped
      {"Open", "Aufmachen"},          // the later entry replaces; four fields are skipped
      {"Layer {name}", "Ebene {name}"},
      {"Light", "Hell"},
      {"Line\nbreak", "Zeile\nUmbruch"},
      {"Tab\there", "Tab\thier"},
      {"a\\qb", "Back\\slash\\"},
      {"Close", "Schließen"},         // CR LF ending
      {"Last", "Letzte"},             // no final line feed
      {"save", "save"},               // letter case matters
      {"SAVE", "SAVE"},
      {"", ""},
      {" ", " "},                     // the blank line with TABs is skipped
      {"Untranslated", "Untranslated"},
  };
  for (const Row& r : plain) EXPECT_EQ(i18n::t(r.english), r.shown) << r.english;
  const auto& cat = cs.info().catalog();
  EXPECT_EQ(cat.plain("Save"), "Sichern");
  EXPECT_FALSE(cat.plain("Nichts").has_value());
  EXPECT_FALSE(cat.plain("").has_value());

  struct CtxRow {
    const char* context;
    const char* english;
    const char* shown;
  };
  const CtxRow contexts[] = {
      {"cameraRaw", "Light", "Licht (Raw)"}, {"fontWeight", "Light", "Mager"},
      {"layerLabel", "Light", "Hell"},       // no entry in the context: plain translation
      {"cameraRaw", "Save", "Sichern"},      {"cameraRaw", "Dark", "Dark"},
      {"CameraRaw", "Light", "Hell"},        {"#", "Open", "Aufmachen"},  // a comment line
      {" #", "Open", "Eingerückt"},          // an indented "#" is a context
      {"", "Light", "Hell"},
  };
  for (const CtxRow& r : contexts)
    EXPECT_EQ(i18n::tr_ctx(cs, r.context, r.english), r.shown) << r.context << "/" << r.english;

  EXPECT_EQ(i18n::tr_id(cs, "select.all", "Select All"), "Alles auswählen");
  EXPECT_EQ(i18n::tr_id(cs, "edit.stroke", "Stroke…"), "Kontur füllen…");
  EXPECT_EQ(i18n::tr_id(cs, "edit.other", "Stroke…"), "Kontur…");  // plain fallback
  EXPECT_EQ(i18n::tr_id(cs, "edit.none", "Nothing"), "Nothing");
  EXPECT_EQ(i18n::tr_id(cs, "Select.All", "Select All"), "Alles");

  // The views point into the catalogue, which lives as long as the process.
  EXPECT_EQ(i18n::t("Save").data(), i18n::t("Save").data());
}

TEST(I18nCatalog, CountedTextsFollowTheLanguagesRule) {
  struct Row {
    const LangInfo* lang;
    std::uint64_t n;
    const char* singular;
    const char* plural;
    const char* shown;
  };
  const Row rows[] = {
      {&kThreeForms, 1, "{n} item", "{n} items", "1 Element"},
      {&kThreeForms, 3, "{n} item", "{n} items", "3 Elemente"},
      {&kThreeForms, 5, "{n} item", "{n} items", "5 Elementen"},
      {&kThreeForms, 0, "{n} item", "{n} items", "0 Elementen"},
      // Two forms under a three-form rule: index 2 takes the last form.
      {&kThreeForms, 5, "{n} layer", "{n} layers", "5 Ebenen"},
      {&kThreeForms, 2, "{n} layer", "{n} layers", "2 Ebenen"},
      {&kThreeForms, 1, "{n} layer", "{n} layers", "1 Ebene"},
      {&kTwoForms, 0, "{n} item", "{n} items", "0 Element"},
      {&kTwoForms, 1, "{n} item", "{n} items", "1 Element"},
      {&kTwoForms, 2, "{n} item", "{n} items", "2 Elemente"},
      {&kTwoForms, 18446744073709551615ull, "{n} item", "{n} items",
       "18446744073709551615 Elemente"},
      // Untranslated pairs choose by the English rule, not the language's.
      {&kThreeForms, 1, "{n} sample", "{n} samples", "1 sample"},
      {&kThreeForms, 0, "{n} sample", "{n} samples", "0 samples"},
      {&kTwoForms, 0, "{n} sample", "{n} samples", "0 samples"},
      {&kThreeForms, 1, "{n} Item", "{n} items", "1 Item"},  // letter case matters
      // Other placeholders stay for the caller; every "{n}" is filled.
      {&kTwoForms, 2, "{n} file in {dir}", "{n} files in {dir}", "2 Dateien in {dir}"},
      {&kTwoForms, 7, "{n}", "{n}/{n}", "7/7"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(i18n::trn(Lang(*r.lang), r.n, r.singular, r.plural), r.shown)
        << r.lang->code << " " << r.n << " " << r.singular;
}

TEST(I18nCatalog, FmtFillsPlaceholdersInOnePass) {
  struct Row {
    const char* pattern;
    std::vector<i18n::FmtArg> args;
    const char* out;
  };
  const Row rows[] = {
      // A value that holds a placeholder stays as it is, whichever pair comes first (filling
      // it from a later pair changed names and paths that happen to hold braces).
      {"{a} {b}", {{"a", "{b}"}, {"b", "x"}}, "{b} x"},
      {"Delete {count} layers? {names}", {{"names", "{count}, {1}"}, {"count", "2"}}, "Delete 2 layers? {count}, {1}"},
      {"{1}/{2}", {{"1", "{2}"}, {"2", "{1}"}}, "{2}/{1}"},
      {"{a}", {{"a", "1"}, {"a", "2"}}, "1"},
      {"{a} {b}", {{"b", "x"}, {"a", "{b}"}}, "{b} x"},
      {"{a}{a}-{a}", {{"a", "12"}}, "1212-12"},
      {"{a}", {{"a", "{a}"}}, "{a}"},  // a value naming its own key does not loop
      {"{a} {c}", {{"a", "1"}}, "1 {c}"},
      {"{a", {{"a", "1"}}, "{a"},
      {"{} {{a}}", {{"", "e"}, {"a", "1"}}, "e {1}"},
      {"", {{"a", "1"}}, ""},
      {"{A}", {{"a", "1"}}, "{A}"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(i18n::fmt(r.pattern, std::span<const i18n::FmtArg>(r.args)), r.out) << r.pattern;
  EXPECT_EQ(i18n::fmt("{name}: {n}", {{"name", "Ebene"}, {"n", "3"}}), "Ebene: 3");
  // A long text full of placeholders is filled in one pass per pair.
  std::string many, want;
  for (int i = 0; i < 100000; ++i) {
    many += "{n}{";
    want += "12{";
  }
  EXPECT_EQ(i18n::fmt(many, {{"n", "12"}, {"x", "y"}}), want);
}

TEST(I18nCatalog, UnescapeDecodesOnlyTheThreeEscapes) {
  const std::pair<const char*, const char*> rows[] = {
      {"a\\qb", "a\\qb"},    {"end\\", "end\\"},   {"\\n", "\n"},
      {"\\t", "\t"},         {"\\\\", "\\"},       {"\\\\n", "\\n"},
      {"\\\\\\", "\\\\"},    {"\\", "\\"},         {"", ""},
      {"a\\nb\\tc", "a\nb\tc"}, {"\\r", "\\r"},    {"\\N", "\\N"},
  };
  for (const auto& [field, out] : rows) EXPECT_EQ(i18n::catalog::unescape(field), out) << field;
}

TEST(I18nCatalog, ParseSortsEntriesIntoTheirMapsAndSkipsMalformedLines) {
  const i18n::Catalog cat = i18n::catalog::parse(
      "\tSave\t\n"                 // empty translation
      "\tSave\tA\tB\n"             // four fields
      "  #\tx\n"                   // two fields
      "  #x\n"                     // one field
      "@id\t\tNothing\n"           // empty source
      "ctx\tK\\tey\tV\\nal\n"      // escapes in every field
      "c\\\\x\tK\tW\n"
      "@plural\ta|b\tx||z\n"
      "@plural\tc|d\ty\n"
      "\t\xE2\x80\x83\t\xE3\x80\x80\n"   // Unicode blanks only: a blank line
      "\t\xE2\x80\x83x\t\xC2\xA0\n"        // blanks beside text are text
      "\r\n");
  EXPECT_TRUE(cat.id_map.empty());
  EXPECT_EQ(cat.plain_map.size(), 1u);
  EXPECT_EQ(cat.plain("\xE2\x80\x83x"), "\xC2\xA0");
  ASSERT_EQ(cat.context_map.size(), 2u);
  EXPECT_EQ(cat.context_map.at(std::string("ctx\x01K\tey")), "V\nal");
  EXPECT_EQ(cat.context_map.at(std::string("c\\x\x01K")), "W");
  ASSERT_EQ(cat.plural_map.size(), 2u);
  EXPECT_EQ(cat.plural_map.at("a|b"), (std::vector<std::string>{"x", "", "z"}));
  EXPECT_EQ(cat.plural_map.at("c|d"), (std::vector<std::string>{"y"}));
  // An empty text gives an empty catalogue.
  EXPECT_TRUE(i18n::catalog::parse("").plain_map.empty());
}

TEST(I18nCatalog, DamagedStoredCataloguesShowEnglishAndLogOnce) {
  ASSERT_TRUE(interface::held_log::start());
  const auto good = i18n::test_catalog("test");
  std::string at_limit = "\tSave\tSichern\n";
  at_limit.resize(i18n::kMaxCatalogText, '\n');
  const std::string over_limit = at_limit + "\n";
  static const auto exact = raw_deflate(at_limit);
  static const auto over = raw_deflate(over_limit);
  static const auto not_utf8 = raw_deflate("\tSave\tSich\xFF" "ern\n");
  static const auto surrogate = raw_deflate("\tSave\t\xED\xA0\x80\n");
  static const std::vector<unsigned char> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
  static const std::vector<unsigned char> truncated(good.begin(), good.end() - 8);
  static const std::vector<unsigned char> one_byte(good.begin(), good.begin() + 1);

  struct Row {
    const char* code;
    std::span<const unsigned char> bytes;
    const char* error;  // nullptr: loads
  };
  const Row rows[] = {
      {"x-trunc", truncated, "unexpected end of the deflate stream"},
      {"x-byte", one_byte, "unexpected end of the deflate stream"},
      {"x-garbage", garbage, "corrupt deflate stream"},
      {"x-utf8", not_utf8, "stream did not contain valid UTF-8"},
      {"x-surrogate", surrogate, "stream did not contain valid UTF-8"},
      {"x-over", over, "over 16777216 bytes"},
      {"x-limit", exact, nullptr},
  };
  // Languages, like their catalogues, live for the whole process.
  static auto* langs = new std::vector<const LangInfo*>;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    langs->push_back(new LangInfo(r.code, "", r.bytes, i18n::plural_one_other));
    const Lang lang(*langs->back());
    const i18n::LangScope scope(lang);
    const std::string line = std::string("translation catalog ") + r.code + ": ";
    if (r.error == nullptr) {
      EXPECT_EQ(i18n::t("Save"), "Sichern");
      EXPECT_EQ(log_lines_with(line), 0);
      continue;
    }
    for (int i = 0; i < 2; ++i) {  // the second lookup neither retries nor logs again
      EXPECT_EQ(i18n::t("Save"), "Save");
      EXPECT_EQ(i18n::tr_id(lang, "select.all", "Select All"), "Select All");
      EXPECT_EQ(i18n::trn(lang, 3, "{n} item", "{n} items"), "3 items");
    }
    EXPECT_EQ(log_lines_with(line + r.error), 1);
    EXPECT_EQ(log_lines_with(line), 1);
    EXPECT_EQ(log_lines_with("; showing English"), log_lines_with("translation catalog "));
    EXPECT_EQ(log_lines_with("brevanto_ui::i18n"), log_lines_with("translation catalog "));
  }
}

TEST(I18nCatalog, MutatedStreamsNeverCrash) {
  // Every byte of the packed stream flipped in turn, and every prefix length: each either
  // inflates to text that parses or reports why not.
  const auto good = i18n::test_catalog("test");
  for (std::size_t i = 0; i < good.size(); ++i) {
    if (!testing::keep_case(i)) continue;
    for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::vector<unsigned char> bytes(good.begin(), good.end());
      bytes[i] ^= mask;
      std::string error;
      if (const auto text = i18n::catalog::inflate(bytes, &error)) {
        (void)i18n::catalog::parse(*text);
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
    std::string error;
    EXPECT_FALSE(i18n::catalog::inflate(good.first(i), &error).has_value()) << i;
  }
}

TEST(I18nCatalog, ConcurrentFirstLookupsShareOneBuild) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<const char*> seen(kThreads);
  std::vector<std::string> counted(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const i18n::LangScope scope{Lang(kShared)};
      start.arrive_and_wait();
      seen[i] = i18n::t("Save").data();
      counted[i] = i18n::trn(i18n::CURRENT, 2, "{n} layer", "{n} layers");
    });
  }
  for (auto& t : threads) t.join();
  // The calling thread never set its language.
  EXPECT_EQ(i18n::t("Save"), "Save");
  const std::string_view shown = i18n::tr_id(Lang(kShared), "x", "Save");
  EXPECT_EQ(shown, "Sichern");
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], shown.data());
    EXPECT_EQ(counted[i], "2 Ebenen");
  }
}

// The build's packing tool refuses what would ship a broken catalogue or header, with a
// message naming the problem, and leaves no output behind.
TEST(I18nCatalog, ThePackingToolRefusesBadArgumentsAndCatalogues) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir.path / name, std::ios::binary) << text;
    return (dir.path / name).string();
  };
  const std::string good = write("good.tsv", "\tSave\tSichern\n");
  const std::string bad = write("bad.tsv", "\tSave\tSich\xFF" "ern\n");
  const std::string cut = write("cut.tsv", "\tSave\tSichern \xE2\x82");
  const std::string out = (dir.path / "out.hpp").string();
  struct Row {
    std::vector<std::string> args;
    const char* message;  // nullptr: succeeds
  };
  const Row rows[] = {
      {{out, "packed", "de=" + good}, nullptr},
      {{out}, "usage: pack_catalogs"},
      {{out, "packed", "de"}, "expected <code>=<file>: de"},
      {{out, "packed", "DE=" + good}, "bad language code: DE"},
      {{out, "packed", "=" + good}, "bad language code: "},
      {{out, "packed", "de="}, "bad argument: de="},
      {{out, "packed", "de=" + (dir.path / "none.tsv").string()}, "cannot read "},
      {{out, "packed", "de=" + bad}, "bad.tsv is not valid UTF-8"},
      {{out, "packed", "de=" + cut}, "cut.tsv is not valid UTF-8"},
      {{out, "packed", "de=" + good, "de=" + good}, "language code given twice: de"},
      {{out, "f(){}", "de=" + good}, "bad function name: f(){}"},
      {{out, "", "de=" + good}, "bad function name: "},
      {{out, "1st", "de=" + good}, "bad function name: 1st"},
      {{(dir.path / "no" / "out.hpp").string(), "packed", "de=" + good}, "cannot write "},
  };
  for (const Row& r : rows) {
    std::filesystem::remove(out);
    std::vector<std::string> argv{BREVANTO_PACK_CATALOGS};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    testing::ToolSetup setup;
    setup.errors = testing::ToolErrors::WithOutput;
    const testing::ToolRun run = testing::run_tool(argv, setup);
    SCOPED_TRACE(r.message != nullptr ? r.message : "good");
    if (r.message == nullptr) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(std::filesystem::exists(out));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.out.starts_with("pack_catalogs: ")) << run.out;
      EXPECT_NE(run.out.find(r.message), std::string::npos) << run.out;
      if (r.args[0] == out) {
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  }
}

}  // namespace i18n_catalog_test
}  // namespace brevanto
