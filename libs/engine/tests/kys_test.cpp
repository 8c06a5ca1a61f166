// The .kys reader over small crafted files, the matching key, and the candidate list.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "engine/commands/shortcut_sets/kys.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::kys {
namespace kys_test {

// Drives the reader, the label matcher and the candidate list on text built in memory, so no test
// touches a file. Most tests walk a table: each row is parsed, its name is put on the trace, and
// the result or the exact message is compared. Rows get their XML from the shared head constant
// and the helper that wraps a body in the root element. The size and depth tests generate their
// input from the reader's own cap instead of a literal. The last test edits valid sets at random
// and checks only what must hold for whatever comes out.
const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?>)";

std::string doc(const std::string& body, const std::string& root_attrs = "") {
  return kHead + "\n<photoshop-keyboard-shortcuts" + root_attrs + ">\n" + body +
         "\n</photoshop-keyboard-shortcuts>\n";
}

// The last two fields have defaults, so a row that leaves them out still asserts something: that
// the set has no name and counts no tools.
struct ParseCase {
  std::string name;
  std::string text;
  std::vector<KysCommand> commands;
  std::optional<std::string> set_name{};
  std::uint64_t tools = 0;
};

TEST(KysTest, ReadsCommandsToolsAndTheSetName) {
  const std::string bom = "\xEF\xBB\xBF";
  // Both trimming and skipping are in this one command: the name and the first shortcut have
  // blanks around them, and the second shortcut is nothing but blanks.
  const std::string fill = R"(<command name="  Fill…  "><shortcut>  Shift+F5 </shortcut><shortcut>  </shortcut></command>)";
  // Three rows need tracing. For filename "a=b/Keys/c= Set " the last separator is the = after c,
  // which leaves " Set " and so "Set". For "Keys/  " the last piece is blank, and the result is no
  // name at all, not a fall back to "Keys". Of the three tool elements V and the nested M count
  // while the blank one does not, hence 2.
  const std::vector<ParseCase> cases = {
      {"trimmed name and shortcuts, blank shortcut skipped", doc(fill), {{"Fill…", {"Shift+F5"}}}},
      {"two byte-order marks", bom + bom + doc(fill), {{"Fill…", {"Shift+F5"}}}},
      {"blank, missing or shortcut-less commands dropped",
       doc(R"(<command name="A"><shortcut> </shortcut></command><command><shortcut>X</shortcut></command>
              <command name="  "><shortcut>Y</shortcut></command><command name="B"/>)"),
       {}},
      {"a shortcut one level too deep is not the command's",
       doc(R"(<command name="Deep"><group><shortcut>Cmd+D</shortcut></group></command>)"), {}},
      {"a comment before the text: nothing",
       doc(R"(<command name="C"><shortcut><!-- note -->Cmd+C</shortcut><shortcut>Cmd+K</shortcut></command>)"),
       {{"C", {"Cmd+K"}}}},
      {"text ends at the first child node",
       doc(R"(<command name="C"><shortcut>Cmd+<b/>X</shortcut></command>)"), {{"C", {"Cmd+"}}}},
      {"entities and CDATA are text",
       doc(R"(<command name="Copy &amp; Paste"><shortcut>Cmd+<![CDATA[&]]></shortcut></command>)"),
       {{"Copy & Paste", {"Cmd+&"}}}},
      {"nested commands in document order, duplicates kept",
       doc(R"(<menu><command name="Outer"><shortcut>O</shortcut><command name="Inner"><shortcut>I</shortcut></command><shortcut>P</shortcut></command></menu>
              <command name="Outer"><shortcut>O</shortcut></command>)"),
       {{"Outer", {"O", "P"}}, {"Inner", {"I"}}, {"Outer", {"O"}}}},
      {"tools counted when not blank", doc(R"(<tool>V</tool><tool>  </tool><x><tool>M</tool></x>)"), {}, {}, 2},
      {"no elements of interest", doc("<other/>"), {}},
      {"plain filename trimmed", doc("", R"( filename="  My Keys  ")"), {}, "My Keys"},
      {"filename after the last = or /", doc("", R"( filename="a=b/Keys/c= Set ")"), {}, "Set"},
      {"filename ending in a blank piece", doc("", R"( filename="Keys/  ")"), {}, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = parse(c.text);
    // A failed parse holds no set to look into, so this has to stop the test, and the rows after
    // it are then not run.
    ASSERT_TRUE(set.has_value()) << set.error();
    EXPECT_EQ(set->commands, c.commands);
    EXPECT_EQ(set->name, c.set_name);
    EXPECT_EQ(set->tool_count, c.tools);
  }
}

// The messages are compared whole, so these rows also pin the line and column, both counted from
// 1.
TEST(KysTest, RefusesWhatIsNotAShortcutSet) {
  const std::string p = "not a keyboard shortcut set (.kys): ";
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // The column points at the offending character. In "</photoshop-keyboard-shortcuts>" the
  // mismatched name starts after "</", so column 3. The unclosed root tag is 30 characters long,
  // so the missing element is reported at 31, one past the end. The last row shows that a syntax
  // error further on wins over a wrong root name.
  const std::vector<Case> cases = {
      {"other root", kHead + "<keyboard-shortcuts/>", p + "no <photoshop-keyboard-shortcuts> root"},
      {"document type declaration",
       kHead + "\n<!DOCTYPE photoshop-keyboard-shortcuts [<!ENTITY a \"b\">]>\n<photoshop-keyboard-shortcuts/>",
       p + "document type declarations are not allowed at line 2 column 40"},
      {"mismatched tag", "<photoshop-keyboard-shortcuts>\n  <command name=\"A\">\n</photoshop-keyboard-shortcuts>",
       p + "mismatched tag at line 3 column 3"},
      {"unclosed root", "<photoshop-keyboard-shortcuts>", p + "no element found at line 1 column 31"},
      {"empty text", "", p + "no element found at line 1 column 1"},
      {"invalid UTF-8", "<photoshop-keyboard-shortcuts filename=\"\xFF\"/>",
       p + "not well-formed (invalid token) at line 1 column 41"},
      {"malformed after a wrong root", "<other>\n<a></b></other>", p + "mismatched tag at line 2 column 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = parse(c.text);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), c.message);
  }
}

// Hostile files: entity tricks, NUL bytes, byte-order marks of other encodings and marks
// out of place each get the reader's refusal on line 1 with a column; nothing is
// expanded, fetched or crashed on. An empty reason means the file is read.
TEST(KysTest, RefusesHostileFiles) {
  const std::string p = "not a keyboard shortcut set (.kys): ";
  const std::string root = "<photoshop-keyboard-shortcuts>";
  const std::string end = "</photoshop-keyboard-shortcuts>";
  const std::string laughs =
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>\n" +
      root + "&lol2;" + end;
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // the reader's reason
  };
  // The text with a NUL inside is built with an explicit length, because a string made from a
  // plain literal would end at the NUL. The overlong bytes C0 AF are a two-byte spelling of "/",
  // and ED A0 80 would encode the surrogate U+D800; UTF-8 permits neither.
  const std::vector<Case> cases = {
      {"entity expansion behind a document type", laughs,
       "document type declarations are not allowed"},
      {"external entity behind a document type",
       "<!DOCTYPE x SYSTEM \"file:///etc/passwd\">" + root + end,
       "document type declarations are not allowed"},
      {"an entity reference without a declaration", root + "&lol;" + end,
       "undefined entity"},
      {"an external entity reference in an attribute", "<photoshop-keyboard-shortcuts filename=\"&x;\"/>",
       "undefined entity"},
      {"a NUL byte in text", root + std::string("a\0b", 3) + end,
       "not well-formed (invalid token)"},
      {"a NUL byte first", std::string(1, '\0') + root + end,
       "not well-formed (invalid token)"},
      {"a character reference to NUL", root + "&#0;" + end,
       "reference to invalid character number"},
      {"UTF-16 little-endian mark", "\xFF\xFE" + root + end,
       "not well-formed (invalid token)"},
      {"UTF-16 big-endian mark", "\xFE\xFF" + root + end,
       "not well-formed (invalid token)"},
      {"a cut-off UTF-8 mark", "\xEF\xBB" + root + end,
       "not well-formed (invalid token)"},
      {"a mark after the declaration", kHead + "\xEF\xBB\xBF" + root + end,
       "not well-formed (invalid token)"},
      {"a declared encoding other than UTF-8 does not change the reading",
       R"(<?xml version="1.0" encoding="UTF-16"?>)" + root + end, ""},
      {"an overlong UTF-8 form", root + "\xC0\xAF" + end,
       "not well-formed (invalid token)"},
      {"a surrogate in UTF-8", root + "\xED\xA0\x80" + end,
       "not well-formed (invalid token)"},
      {"two roots", root + end + root + end, "junk after document element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = parse(c.text);
    if (c.want.empty()) {
      EXPECT_TRUE(set.has_value()) << set.error();
      continue;
    }
    ASSERT_FALSE(set.has_value());
    EXPECT_TRUE(set.error().starts_with(p + c.want + " at line 1 column ")) << set.error();
  }
}

// Large but within the cap: an attribute of nearly 4 MiB and nesting as deep as the cap
// allows are read in one pass.
TEST(KysTest, LargestFilesWithinTheCap) {
  // With an empty filename the text is pure overhead, so the cap less its size is the number of
  // bytes the name may take.
  const std::string empty = doc("", R"( filename="")");
  // One byte fewer of filler leaves room for the closing "Z", which makes the text exactly as long
  // as the cap. The name has no "=", "/" or blanks, so the reader must return it whole.
  std::string big_name = doc("", " filename=\"" + std::string(kMaxKysBytes - empty.size() - 1, 'k') + "Z\"");
  ASSERT_EQ(big_name.size(), kMaxKysBytes);
  auto named = parse(big_name);
  ASSERT_TRUE(named.has_value()) << named.error();
  ASSERT_TRUE(named->name.has_value());
  EXPECT_EQ(named->name->size(), kMaxKysBytes - empty.size());
  // The distinct last letter shows that the tail of the value arrived, which a length alone would
  // not.
  EXPECT_EQ(named->name->back(), 'Z');

  // The same document without any nesting, used only to learn how many bytes are left for the
  // groups.
  const std::string shell = doc(R"(<command name="D"><shortcut>D</shortcut></command>)");
  // The shell is 153 bytes, so 4194151 bytes remain and the division gives 599164 levels. The
  // remainder is dropped, which is why the finished text is checked to be at most the cap and not
  // equal to it.
  const std::size_t depth = (kMaxKysBytes - shell.size()) / 7;  // "<g>" and "</g>"
  std::string body;
  body.reserve(kMaxKysBytes);
  for (std::size_t i = 0; i < depth; ++i) body += "<g>";
  body += R"(<command name="D"><shortcut>D</shortcut></command>)";
  for (std::size_t i = 0; i < depth; ++i) body += "</g>";
  const std::string deep = doc(body);
  ASSERT_LE(deep.size(), kMaxKysBytes);
  auto set = parse(deep);
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(set->commands, (std::vector<KysCommand>{{"D", {"D"}}}));
}

TEST(KysTest, SizeCapAtFourMiB) {
  const std::string empty = doc("");
  std::string at_cap = empty;
  // The blanks go in before the final newline, that is, after the root's end tag, where XML
  // permits white space. The content stays the same and only the size grows.
  at_cap.insert(at_cap.size() - 1, kMaxKysBytes - empty.size(), ' ');  // white space at the end
  ASSERT_EQ(at_cap.size(), 4194304u);
  auto ok = parse(at_cap);
  EXPECT_TRUE(ok.has_value()) << ok.error();
  // A single byte more must tip the result, which fixes the limit as inclusive.
  at_cap.push_back(' ');
  auto refused = parse(at_cap);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "not a keyboard shortcut set (.kys): larger than 4 MiB");
  // Refused before reading: an oversized text that is not even XML gets the same message.
  EXPECT_EQ(parse(std::string(kMaxKysBytes + 1, '<')).error(),
            "not a keyboard shortcut set (.kys): larger than 4 MiB");
}

// A reader that called itself for each element would need a stack frame for each of the 200000
// levels. The command in the innermost group proves that the bottom was reached.
TEST(KysTest, DeepNestingIsReadWithoutRecursion) {
  const std::size_t depth = 200000;
  std::string body;
  for (std::size_t i = 0; i < depth; ++i) body += "<g>";
  body += R"(<command name="Deep"><shortcut>D</shortcut></command>)";
  for (std::size_t i = 0; i < depth; ++i) body += "</g>";
  auto set = parse(doc(body));
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(set->commands, (std::vector<KysCommand>{{"Deep", {"D"}}}));
}

TEST(KysTest, MatchingKey) {
  // The rows pin the order of the steps. "Fill...." first becomes "fill….", which ends in a full
  // stop, so no ellipsis is taken off. "Wait… …" loses its last mark, then the space behind the
  // first one ends the run and is trimmed, leaving "wait…". Two marks side by side both go, as in
  // "Image Size……".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Save As…", "save as"},
      {"Save As... ", "save as"},
      {"  SAVE AS\xE2\x80\xA6  ", "save as"},
      {"Image Size\xE2\x80\xA6\xE2\x80\xA6", "image size"},
      {"Wait\xE2\x80\xA6 \xE2\x80\xA6", "wait\xE2\x80\xA6"},  // the space stops the removal
      {"Fill....", "fill\xE2\x80\xA6."},  // "..." replaced first; the last stop stays
      {"\xC3\x84NDERN\xE2\x80\xA6", "\xC3\xA4ndern"},           // non-ASCII letters lowered
      {"", ""},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(key(label), want) << label;
}

TEST(KysTest, CandidatesAreTheMenuEntriesInRegistryOrder) {
  // The expected list is worked out here from the registry itself, so a new command with a menu
  // path needs no change to this test.
  std::vector<Candidate> want;
  for (const CommandSpec& spec : registry().specs)
    if (!spec.menu.empty())
      want.push_back({std::string(spec.id), std::string(spec.label),
                      spec.shortcut ? std::optional<std::string>(*spec.shortcut) : std::nullopt});
  const std::vector<Candidate> got = command_candidates();
  // The loop below indexes both lists with one counter, so unequal lengths have to end the test
  // here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].label, want[i].label);
    EXPECT_EQ(got[i].shortcut, want[i].shortcut);
  }
  // "command.list" has no menu path; "edit.undo" has one.
  auto has = [&](std::string_view id) {
    return std::ranges::any_of(got, [&](const Candidate& c) { return c.id == id; });
  };
  EXPECT_TRUE(has("edit.undo"));
  EXPECT_FALSE(has("command.list"));
}

// Deterministic mutations of small sets: every text gives a set whose entries keep the
// reader's promises, or one of the three refusals; nothing crashes.
TEST(KysTest, MutatedSetsGiveASetOrARefusal) {
  // Between them the seeds use attributes, nesting, a comment, CDATA, an entity, a character
  // reference and a byte-order mark, so that an edit has a chance of breaking each of these.
  const std::vector<std::string> seeds = {
      doc(R"(<command name="Fill…"><shortcut>Shift+F5</shortcut><shortcut>F6</shortcut></command>
             <g><command name=" Undo "><shortcut><!--c--> </shortcut><shortcut> Cmd+Z</shortcut></command></g>
             <tool>V</tool><tool><![CDATA[M]]></tool>)",
          R"( filename="a/b=Set")"),
      "\xEF\xBB\xBF" + doc(R"(<command name="A &amp; B"><shortcut>&#x41;</shortcut></command>)")};
  const std::vector<std::string> snippets = {
      "<", ">", "</command>", "<command name=\"X\">", "<shortcut>", "</shortcut>", "<!DOCTYPE a>",
      "<!--", "-->", "<![CDATA[", "]]>", "&amp;", "&bogus;", "&#0;", "\"", "\xEF\xBB\xBF",
      "\xFF", "\xE2\x80", "<?pi x?>", " ", "\n"};
  // The seed is fixed and the numbers are reduced with a plain remainder. The standard fixes this
  // generator's output but not that of its distributions, so a failing round comes back the same
  // on any platform.
  std::mt19937 rng(1217);
  const std::string prefix = "not a keyboard shortcut set (.kys): ";
  const std::size_t rounds = testing::scaled(6000, 200);
  for (std::size_t round = 0; round < rounds; ++round) {
    std::string text = seeds[round % seeds.size()];
    const std::size_t edits = 1 + rng() % 4;
    // An erase or a cut may leave nothing, and a remainder by a size of zero is undefined, hence
    // the test for an empty text before each edit.
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = static_cast<char>(rng() % 256); break;
        // The position is inside the text and erase stops at its end, so a length of up to 8 may
        // reach past the last byte.
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, snippets[rng() % snippets.size()]); break;
        default: text.resize(at); break;
      }
    }
    auto set = parse(text);
    // Which refusal a mutation earns is not predictable, so the shared start of the messages is
    // all that can be asked for.
    if (!set) {
      EXPECT_TRUE(set.error().starts_with(prefix)) << set.error();
      continue;
    }
    // Whatever was damaged, a command that is reported has a name and at least one shortcut, and
    // no shortcut is blank after trimming.
    for (const KysCommand& c : set->commands) {
      EXPECT_FALSE(c.name.empty());
      EXPECT_FALSE(c.shortcuts.empty());
      for (const std::string& sc : c.shortcuts) EXPECT_FALSE(sc.empty());
    }
    if (set->name) {
      EXPECT_FALSE(set->name->empty());
    }
  }
}

}  // namespace kys_test
}  // namespace brevanto::kys
