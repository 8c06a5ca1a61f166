// The .NET object-graph reader: streams written by mono's BinaryFormatter read back into the
// values the C# program gave them; damaged streams and every budget and depth limit (at the
// limit and one past it) give their messages; the queries resolve references as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "io/pdn/nrbf.hpp"
#include "nrbf_writer.hpp"

namespace brevanto {
namespace nrbf_test {

using namespace nrbf_writer;
namespace nrbf = io::pdn::nrbf;

// The parse result as text: "ok" or the error's display text.
std::string outcome(const Bytes& b) {
  // Reading starts at offset 0, and the null second argument means there is no cancellation
  // callback.
  nrbf::Reader r{b, 0};
  const auto g = nrbf::parse(r, nullptr);
  return g ? "ok" : g.error().message();
}

// Parses a stream that is expected to be good and to be used up to its last byte. A failure is
// recorded without stopping the test, and an empty graph is returned so that the caller still has
// an object to query.
nrbf::Graph parsed(const Bytes& b) {
  nrbf::Reader r{b, 0};
  auto g = nrbf::parse(r, nullptr);
  EXPECT_TRUE(g) << g.error().message();
  EXPECT_EQ(r.pos, b.size());
  return g ? std::move(*g) : nrbf::Graph{};
}

// A stream whose root (id 1) is an object of one member "m" of the given binary type and
// primitive code, with `value` as the member's bytes.
Bytes one_member(std::uint8_t binary_type, std::uint8_t primitive, const Bytes& value) {
  Stream s;
  s.header(1).cls(1, "C", {{"m", binary_type, primitive}}).raw(value);
  return s.end().b;
}

// A root array (id 1) of object elements, written by `elements`.
template <class F>
Bytes object_array(std::int32_t length, F elements) {
  // Record 16 is an array of objects: its id, its length, then one record per element. The length
  // is written as given, whatever `elements` adds, which lets a case declare three slots and fill
  // too many or too few.
  Stream s;
  s.header(1).u8(16).i32(1).i32(length);
  elements(s);
  return s.end().b;
}

// A BinaryArray root of the given kind and lengths, Int32 elements all 0.
Bytes binary_array(std::uint8_t kind, const std::vector<std::int32_t>& lengths, std::int32_t lower = 0) {
  Stream s;
  s.header(1).u8(7).i32(1).u8(kind).i32(static_cast<std::int32_t>(lengths.size()));
  std::int64_t n = 1;
  for (const std::int32_t l : lengths) s.i32(l), n *= l;
  // Only array kinds 3 and up carry a lower bound for each dimension. Writing them for the lower
  // kinds would shift the element type and all that follows it.
  if (kind >= 3)
    for (std::size_t d = 0; d < lengths.size(); ++d) s.i32(lower);
  s.u8(kPrim).u8(kInt32);
  for (std::int64_t k = 0; k < n && n < 1000; ++k) s.i32(0);
  return s.end().b;
}

// Each case breaks one rule in an otherwise plausible stream and names the message the parser must
// give. Some leave out the closing record, because the reader has to fail before it would get
// there.
TEST(NrbfReader, DamagedStreamsGiveTheirMessages) {
  // Both class records use id 1, so the object id is repeated as well as the metadata id. The
  // expected message shows that the metadata clash is the one reported.
  Stream dup_class;
  dup_class.header(1).cls(1, "C", {}).cls(1, "D", {});
  // Here the first holder of id 1 is a string, which has no class metadata, so the clash can only
  // be found among the object ids.
  Stream dup_id;
  dup_id.header(1).string_record(1, "a").cls(1, "C", {});
  // String lengths are stored seven bits to a byte, lowest first, with the high bit meaning that
  // more follow. Four 0x80 bytes add nothing, and a fifth byte of 8 gives 8 << 28 = 2,147,483,648,
  // one more than a signed 32-bit length can hold.
  Bytes long_len = Stream{}.header(1).u8(6).i32(1).b;
  for (const std::uint8_t v : {0x80, 0x80, 0x80, 0x80, 0x08}) long_len.push_back(v);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string want;
  };
  // The null-run cases count slots: in a three-slot array, one null leaves room for two, so a run
  // of 3 is one too long, while runs of 0 and -1 are refused for their own value. Record 13 is
  // such a run and is valid only inside an array, so at the top level it is unsupported. Byte C3
  // opens a two-byte UTF-8 sequence, and neither 0x41 nor 0x28 can continue it.
  const Case cases[] = {
      {"empty", {}, "truncated document"},
      {"stream header byte", Stream{}.u8(1).i32(1).i32(-1).i32(1).i32(0).end().b, "missing NRBF stream header"},
      {"root id 0", Stream{}.header(0).end().b, "unsupported NRBF stream version"},
      {"major 2", Stream{}.header(1, 2).end().b, "unsupported NRBF stream version"},
      {"minor 1", Stream{}.header(1, 1, 1).end().b, "unsupported NRBF stream version"},
      {"record 21", Stream{}.header(1).u8(21).b, "unsupported NRBF record 21"},
      {"method call 13 at the top", Stream{}.header(1).u8(13).u8(1).b, "unsupported NRBF record 13"},
      {"no MessageEnd", Stream{}.header(1).string_record(1, "a").b, "truncated document"},
      {"root never defined", Stream{}.header(5).string_record(1, "a").end().b, "missing object reference"},
      {"unknown metadata id", Stream{}.header(1).again(1, 9).end().b, "missing class metadata"},
      {"class id twice", dup_class.end().b, "duplicate class metadata"},
      {"string and object share an id", dup_id.end().b, "duplicate or zero object id"},
      {"string id 0", Stream{}.header(1).string_record(0, "a").end().b, "duplicate or zero object id"},
      {"negative member count", Stream{}.header(1).u8(5).i32(1).str("C").i32(-1).b, "negative count"},
      {"member count past a million", Stream{}.header(1).u8(5).i32(1).str("C").i32(1'000'001).b,
       "serialized array or class is too large"},
      {"binary type 8", Stream{}.header(1).u8(5).i32(1).str("C").i32(1).str("m").u8(8).b, "unsupported binary type 8"},
      {"primitive type 4", one_member(kPrim, 4, {}), "unsupported primitive type 4"},
      {"primitive type 19", one_member(kPrim, 19, {}), "unsupported primitive type 19"},
      {"boolean byte 2", one_member(kPrim, kBool, {2}), "invalid boolean"},
      {"char lead F0", one_member(kPrim, 3, {0xF0, 0x9F, 0x98, 0x80}), "invalid character"},
      {"char C3 then ASCII", one_member(kPrim, 3, {0xC3, 0x41}), "invalid character"},
      {"string not UTF-8", Stream{}.header(1).u8(6).i32(1).u8(2).u8(0xC3).u8(0x28).end().b, "invalid UTF-8 string"},
      {"fifth length byte 8", long_len, "invalid string length"},
      {"rank 0", binary_array(0, {}), "invalid array dimensions"},
      {"rank 33", binary_array(0, std::vector<std::int32_t>(33, 1)), "invalid array dimensions"},
      {"array type 6", binary_array(6, {1}), "invalid array dimensions"},
      {"four dimensions of a million", binary_array(2, std::vector<std::int32_t>(4, 1'000'000)), "array size overflow"},
      {"lower bound 1", binary_array(3, {2}, 1), "nonzero array lower bounds are unsupported"},
      {"null run of 0", object_array(3, [](Stream& s) { s.u8(13).u8(0); }), "invalid array null run"},
      {"null run one too long", object_array(3, [](Stream& s) { s.null().u8(14).i32(3); }), "invalid array null run"},
      {"negative null run", object_array(3, [](Stream& s) { s.u8(14).i32(-1); }), "negative count"},
      {"array ends early", Stream{}.header(1).u8(15).i32(1).i32(3).u8(kInt32).i32(1).b, "truncated document"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(c.bytes);
    // Only the start of the message is compared, so an error may add detail after the expected
    // text.
    EXPECT_TRUE(got.starts_with("PDN: " + c.want)) << c.what << ": " << got;
  }
}

// A root object (id 1) whose members nest `levels` objects deep: the object at depth d has
// one member holding the object at depth d + 1, the deepest holds a null record.
Bytes nested(int levels) {
  // The root is depth 1 and defines the class; each later object reuses that metadata under a new
  // id and sits inline as the previous one's member. nested(64) therefore writes the root, 63 more
  // objects and the final null.
  Stream s;
  s.header(1).cls(1, "N", {{"next", kClass}});
  for (int d = 1; d < levels; ++d) s.again(d + 1, 1);
  return s.null().end().b;
}

// A class of n members, each an inline Null primitive (no bytes of value), as the root.
Bytes wide_class(std::int32_t n) {
  // The order is fixed by the format: all names, then all binary types, then all primitive codes,
  // then the library id. Null primitives take no value bytes, so the stream ends its object right
  // there.
  Stream s;
  s.header(1).u8(5).i32(1).str("W").i32(n);
  for (std::int32_t m = 0; m < n; ++m) s.str("");
  for (std::int32_t m = 0; m < n; ++m) s.u8(kPrim);
  for (std::int32_t m = 0; m < n; ++m) s.u8(kNull);
  return s.i32(2).end().b;
}

// A root array of `length` Null primitives (one unit per element, none for the bytes), then
// `extra` null records at the top level (one unit each).
Bytes null_elements(std::int32_t length, int extra = 0) {
  // Record 15 is an array of primitives. The array record costs a unit of its own, so the total
  // charged is 1 + length + extra.
  Stream s;
  s.header(1).u8(15).i32(1).i32(length).u8(kNull);
  for (int k = 0; k < extra; ++k) s.null();
  return s.end().b;
}

// Pairs of streams sit on either side of each bound, so a limit moved by one in either direction
// fails a case.
TEST(NrbfReader, LimitsFireExactlyOnePastTheirBound) {
  // Strings: 64 strings of 1 MiB fill the 64 MiB budget exactly; one more byte is refused.
  const std::string mib(1u << 20, 'a');
  // The array has 65 slots: 64 full strings and one left open. The two copies differ only in that
  // last slot, a null in one and a single-byte string in the other, so only the string budget can
  // tell them apart.
  Stream strings;
  strings.header(1).u8(17).i32(1).i32(65);
  for (int k = 0; k < 64; ++k) strings.string_record(2 + k, mib);
  Stream exact = strings, over = strings;
  exact.null().end();
  over.string_record(100, "x").end();
  // A fifth byte of 7 gives 7 << 28 = 1,879,048,192. That is still a valid signed length, so the
  // refusal has to come from the string budget, and it comes although none of those bytes follow.
  Bytes fifth7 = Stream{}.header(1).u8(6).i32(1).b;
  for (const std::uint8_t v : {0x80, 0x80, 0x80, 0x80, 0x07}) fifth7.push_back(v);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string want;
  };
  // The unit budget is 1,000,000. An array of 999,999 nulls costs 1 + 999,999 and just fits. A
  // class of n members costs 1 + 2n, as each member is charged once when defined and once when
  // read: 499,999 members cost 999,999, while 500,000 cost 1,000,001. A count of 1,000,001 is
  // refused as a count, before the units are reached, which is why its message differs.
  const Case cases[] = {
      {"depth 64", nested(64), "ok"},
      {"depth 65", nested(65), "PDN: serialized objects nested too deeply"},
      {"units 1,000,000 in elements", null_elements(999'999), "ok"},
      {"units 1,000,001 in elements", null_elements(1'000'000), "PDN: too many serialized objects or members"},
      {"the 1,000,000th unit a record", null_elements(999'998, 1), "ok"},
      {"the 1,000,001st unit a record", null_elements(999'998, 2), "PDN: too many serialized objects or members"},
      {"count 1,000,001", null_elements(1'000'001), "PDN: serialized array or class is too large"},
      {"negative count", null_elements(-1), "PDN: negative count"},
      {"members charged twice: 499,999", wide_class(499'999), "ok"},
      {"members charged twice: 500,000", wide_class(500'000), "PDN: too many serialized objects or members"},
      {"rank 32", binary_array(0, std::vector<std::int32_t>(32, 1)), "ok"},
      {"rank 1", binary_array(0, {3}), "ok"},
      {"string bytes 64 MiB", exact.b, "ok"},
      {"string bytes 64 MiB + 1", over.b, "PDN: serialized strings are too large"},
      {"fifth length byte 7", fifth7, "PDN: serialized strings are too large"},
      {"null run filling the array", object_array(3, [](Stream& s) { s.null().u8(14).i32(2); }), "ok"},
  };
  // The whole message must match here, not just its start.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.want) << c.what;
}

// One hand-built root covers the queries. Its ten members are declared first, and their values
// then follow in the same order with no names between them, so a change to the member list needs
// the same change in the bytes below.
TEST(NrbfReader, QueriesSeeValuesAsStored) {
  Stream s;
  s.header(1).library(2).cls(1, "Root",
                             {{"n"}, {"self", kObject}, {"dbl", kPrim, 6}, {"bytes", kObject}, {"list", kObjectArray},
                              {"n"}, {"later", kObject}, {"nothing", kObject}, {"u64", kPrim, 16}, {"i16", kPrim, 7}});
  // A library record may stand in front of a member's own record; the reader has to pass over it
  // and still take the reference to id 1 as the value of "self".
  s.i32(-7).library(3).ref(1);
  for (int k = 0; k < 8; ++k) s.u8(0);  // the double's bytes
  // An inline byte array with id 4. Its contents are not kept, yet the id is still listed in g.ids
  // below.
  s.u8(15).i32(4).i32(3).u8(kByte).u8(1).u8(2).u8(3);
  // Four elements from three records: the string "e0", a run of two nulls (record 13), and a typed
  // primitive (record 8) holding 42. The library record in front takes up no slot.
  s.u8(16).i32(5).i32(4).library(6).string_record(7, "e0").u8(13).u8(2).u8(8).u8(kInt32).i32(42);
  // The reference to id 8 is read before any such object exists, so references cannot be resolved
  // while parsing goes through the members.
  s.i32(99).ref(8).null();
  // Eight FF bytes for the unsigned 64-bit member, then FE FF, which is 0xFFFE in little-endian
  // order and so -2 as a signed 16-bit value.
  s.i64(-1).u8(0xFE).u8(0xFF);
  s.library(9).string_record(8, "defined after use").end();
  const nrbf::Graph g = parsed(s.b);
  const nrbf::Value& root = g.root;
  ASSERT_EQ(*g.class_name(root), "Root");
  EXPECT_EQ(*g.integer(**g.field(root, "n")), -7);  // the first of two members named "n"
  // Names are matched by case, so "N" does not find "n". An absent optional field gives a null
  // pointer, while field() turns the same absence into an error.
  EXPECT_EQ(*g.optional_field(root, "N"), nullptr);
  EXPECT_EQ(g.field(root, "Width").error().message(), "PDN: missing field Width");
  EXPECT_EQ(*g.class_name(**g.field(root, "self")), "Root");
  EXPECT_EQ(g.integer(**g.field(root, "dbl")).error().message(), "PDN: expected an integer");
  EXPECT_EQ(g.array(**g.field(root, "bytes")).error().message(), "PDN: expected an array");
  const auto& list = **g.array(**g.field(root, "list"));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(*g.string(list[0]), "e0");
  EXPECT_TRUE(list[1].is_null() && list[2].is_null());
  EXPECT_EQ(*g.integer(list[3]), 42);
  EXPECT_EQ(*g.string(**g.field(root, "later")), "defined after use");
  EXPECT_TRUE((*g.resolve(**g.field(root, "nothing")))->is_null());
  // Integers are all handed out as signed 64-bit values, so an unsigned one above the signed range
  // keeps its bits and reads as negative.
  EXPECT_EQ(*g.integer(**g.field(root, "u64")), -1);
  EXPECT_EQ(*g.integer(**g.field(root, "i16")), -2);
  EXPECT_EQ(g.string(root).error().message(), "PDN: expected a string");
  EXPECT_EQ(g.boolean(root).error().message(), "PDN: expected a boolean");
  EXPECT_EQ(g.class_name(list[0]).error().message(), "PDN: expected a serialized object");
  // Asking for an id that no record defined is an error, unlike a reference to a null, which
  // resolves to a null value.
  EXPECT_EQ(g.resolve(nrbf::Value{nrbf::Reference{77}}).error().message(), "PDN: missing object reference");
  // Library ids 2, 3, 6 and 9 do not appear, as libraries are not objects.
  EXPECT_EQ(g.ids, (std::vector<std::int32_t>{1, 4, 5, 7, 8}));  // containers before their contents
  const auto roots = g.objects_of_class("Root");
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].first, 1);

  // An empty array never reads its element type, so an unknown one passes.
  const nrbf::Graph empty = parsed(Stream{}.header(1).u8(15).i32(1).i32(0).u8(99).end().b);
  EXPECT_TRUE((*empty.array(empty.root))->empty());
}

// The callback first returns true on its sixth call, so the parser must ask more than five times
// even for a ten-element array. A late check would let the parse succeed.
TEST(NrbfReader, StopsWhenCancelledAndLeavesTheCursorAfterTheStream) {
  Bytes b = null_elements(10);
  b.push_back(0xAB);
  int calls = 0;
  nrbf::Reader r{b, 0};
  const auto g = nrbf::parse(r, [&] { return ++calls > 5; });
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().kind, io::IoError::Kind::Cancelled);
  // A fresh reader is needed, because the cancelled parse has moved the first one's cursor. The
  // extra 0xAB must remain unread, which leaves the position at size - 1.
  nrbf::Reader again{b, 0};
  ASSERT_TRUE(nrbf::parse(again, [] { return false; }));
  EXPECT_EQ(again.pos, b.size() - 1);
}

// Objects written by mono's BinaryFormatter: primitives of every kind, strings, arrays of
// primitives, strings and objects, a two-dimensional array, nested objects, a self
// reference, a back reference and nulls.
constexpr const char* kSampleProgram = R"cs(
using System; using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
namespace Fixture {
  [Serializable] public class Node { public string label; public Node next; public Node self; }
  [Serializable] public class Sample {
    public bool flag = true; public byte b = 200; public sbyte sb = -5; public short s = -1234;
    public ushort us = 60000; public int i = -123456789; public uint ui = 4000000000u;
    public long l = -1234567890123L; public ulong ul = 18446744073709551615UL; public char c = '\u00e9';
    public double d = 2.5; public float f = 1.5f; public decimal m = 12.34m;
    public TimeSpan span = TimeSpan.FromTicks(987654321);
    public DateTime when = new DateTime(630822816000000000L, DateTimeKind.Utc);
    public string text = "h\u00e9llo"; public string nothing = null; public string again;
    public int[] ints = {1, -2, 3}; public byte[] raw = {9, 8, 7}; public string[] names = {"a", null, "b"};
    public object[] mixed; public int[,] grid = {{1, 2, 3}, {4, 5, 6}}; public Node head; public Node shared;
    public static void Main(string[] args) {
      var x = new Sample();
      x.again = x.text;
      x.head = new Node { label = "n1", next = new Node { label = "n2" } };
      x.head.next.self = x.head.next;
      x.shared = x.head.next;
      x.mixed = new object[] { x.head, null, null, null, 42, "tail" };
      using (var f = File.Create(args[0])) new BinaryFormatter().Serialize(f, x);
    }
  }
}
)cs";

// The C# program is compiled and run, and its output file is parsed. The expected values below are
// the field initialisers in kSampleProgram, so the two have to be changed together.
TEST(NrbfReader, ReadsWhatMonosBinaryFormatterWrites) {
  if (!std::filesystem::exists("/usr/bin/mcs") || !std::filesystem::exists("/usr/bin/mono"))
    BREVANTO_TOOL_MISSING() << "mono's C# compiler (mono-mcs) is not installed";
  testing::TempDir dir;
  const auto src = dir.path / "sample.cs", exe = dir.path / "sample.exe", out = dir.path / "sample.bin";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // source before the compiler opens it.
  std::ofstream(src) << kSampleProgram;
  ASSERT_EQ(testing::run_tool({"/usr/bin/mcs", "-nologo", "-out:" + exe.string(), src.string()}).status, 0);
  ASSERT_EQ(testing::run_tool({"/usr/bin/mono", exe.string(), out.string()}).status, 0);
  std::ifstream in(out, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nrbf::Graph g = parsed(b);
  const nrbf::Value& x = g.root;
  ASSERT_EQ(*g.class_name(x), "Fixture.Sample");
  const auto integer = [&](const nrbf::Value& v, const char* f) { return *g.integer(**g.field(v, f)); };
  // The largest unsigned 64-bit value reads as -1. A DateTime is its raw 64 bits: the ticks with
  // the kind in the top two bits, so Utc (1) sets bit 62. A TimeSpan is its plain tick count.
  const std::pair<const char*, std::int64_t> ints[] = {
      {"b", 200}, {"sb", -5}, {"s", -1234}, {"us", 60000}, {"i", -123456789}, {"ui", 4000000000},
      {"l", -1234567890123}, {"ul", -1}, {"span", 987654321},
      {"when", static_cast<std::int64_t>(630822816000000000ull | (1ull << 62))}};
  for (const auto& [f, want] : ints) EXPECT_EQ(integer(x, f), want) << f;
  EXPECT_TRUE(*g.boolean(**g.field(x, "flag")));
  // A char is read as a string holding its UTF-8 bytes, and a decimal as its text.
  EXPECT_EQ(*g.string(**g.field(x, "c")), "\xC3\xA9");
  EXPECT_EQ(*g.string(**g.field(x, "m")), "12.34");
  // Floating-point members are not kept: "d" and "f" resolve to null just like the string that
  // really is null.
  for (const char* f : {"d", "f", "nothing"}) EXPECT_TRUE((*g.resolve(**g.field(x, f)))->is_null()) << f;
  EXPECT_EQ(*g.string(**g.field(x, "text")), "h\xC3\xA9llo");
  EXPECT_EQ((*g.field(x, "again"))->reference()->id, (*g.field(x, "text"))->reference()->id);  // written once
  const auto& arr = **g.array(**g.field(x, "ints"));
  ASSERT_EQ(arr.size(), 3u);
  EXPECT_EQ(*g.integer(arr[1]), -2);
  EXPECT_TRUE((*g.resolve(**g.field(x, "raw")))->is_null());  // byte arrays are skipped
  const auto& names = **g.array(**g.field(x, "names"));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(*g.string(names[2]), "b");
  EXPECT_TRUE(names[1].is_null());
  const auto& grid = **g.array(**g.field(x, "grid"));
  // The two-dimensional array comes back as one flat list in row order, 2 x 3 = 6 elements, so
  // element k holds k + 1.
  ASSERT_EQ(grid.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(*g.integer(grid[k]), static_cast<std::int64_t>(k + 1));
  const auto& mixed = **g.array(**g.field(x, "mixed"));
  ASSERT_EQ(mixed.size(), 6u);
  EXPECT_EQ(*g.string(**g.field(mixed[0], "label")), "n1");
  // Runs of nulls have to be expanded to one element each, or 42 and "tail" would move to lower
  // indexes.
  EXPECT_TRUE(mixed[1].is_null() && mixed[2].is_null() && mixed[3].is_null());
  EXPECT_EQ(*g.integer(mixed[4]), 42);
  EXPECT_EQ(*g.string(mixed[5]), "tail");
  const nrbf::Value& second = **g.field(**g.field(x, "head"), "next");
  EXPECT_EQ(*g.string(**g.field(second, "label")), "n2");
  // resolve() gives a pointer into the graph, so equal pointers prove that both paths reach the
  // same stored object and not an equal copy.
  EXPECT_EQ(*g.resolve(**g.field(second, "self")), *g.resolve(second));    // a self reference
  EXPECT_EQ(*g.resolve(**g.field(x, "shared")), *g.resolve(second));       // a back reference
  EXPECT_TRUE((*g.resolve(**g.field(second, "next")))->is_null());
  // The node "n2" is reached through head.next, its own "self" and "shared", but it is counted
  // once; with "n1" that makes two.
  EXPECT_EQ(g.objects_of_class("Fixture.Node").size(), 2u);
}

}  // namespace nrbf_test
}  // namespace brevanto
