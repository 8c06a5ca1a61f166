// File Info through dispatch and its packet routines: reading and writing the eight fields
// (containers, attributes, splitting, escaping), written packets checked by xmllint and read
// back by exiftool, camera data set by exiftool on a JPEG, and the two packet faults mended:
// a packet binding RDF to another prefix is edited in place, a packet without an RDF element
// is kept and the write refused; control characters are refused by field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/file_info.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace file_info_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

// Absolute paths keep the tests independent of PATH. Each use is guarded by `fs::exists`, so a
// machine without a tool skips that check instead of failing.
constexpr const char* kXmllint = "/usr/bin/xmllint";
constexpr const char* kExiftool = "/usr/bin/exiftool";
constexpr const char* kConvert = "/usr/bin/convert";

// Wraps a body in the xpacket markers, `x:xmpmeta` and `rdf:RDF`. Only the `x` and `rdf` prefixes
// are bound here, so the body has to be complete `rdf:Description` elements that declare the
// prefixes they use.
std::string packet(std::string_view body) {
  return std::string(R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)") +
         std::string(body) + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}
// The start tag is deliberately left without its `>`, so a test can append properties in attribute
// form first. The caller then closes it with `>` for child elements or with `/>` for an empty
// element.
constexpr std::string_view kDescOpen =
    R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" xmlns:xmpRights="http://ns.adobe.com/xap/1.0/rights/" xmlns:exif="http://ns.adobe.com/exif/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/")";

// Gives the session a small document to run commands on. `std::nullopt` stands for a document with
// no packet at all, which the undo and control-character tests tell apart from one that holds a
// packet.
std::size_t with_packet(Session& s, std::optional<std::string> xmp) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  d.metadata.xmp = std::move(xmp);
  return s.add_document(std::move(d));
}

// Requires an active document that has a packet, because the optional is dereferenced unchecked.
// The result refers into that document, so a test comparing text across a write takes its own
// copy, as `after` does in the undo test.
const std::string& xmp_of(Session& s) { return *s.active_state()->doc->metadata.xmp; }

::testing::AssertionResult well_formed(const std::string& xml) {
  // Without xmllint the packet counts as well formed, so the other expectations of the calling
  // test still run.
  if (!fs::exists(kXmllint)) return ::testing::AssertionSuccess();
  testing::TempDir dir("brevanto-xmp");
  const fs::path p = dir.path / "p.xmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(p, std::ios::binary) << xml;
  // `--noout` stops xmllint from echoing the parsed document, leaving its messages in `r.out` for
  // the failure text below.
  const auto r = testing::run_tool({kXmllint, "--noout", p.string()}, {.errors = testing::ToolErrors::WithOutput});
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.out << "\n" << xml;
}

TEST(FileInfo, ReadsDefaultsAndTheFreshPacket) {
  Session s;
  with_packet(s, std::nullopt);
  auto r = run(s, "file.fileInfo");
  ASSERT_TRUE(r) << r.error();
  // With no packet every key is still present: empty strings, an empty keyword list, an empty
  // camera object and the status "unknown". The comparison is on the whole compact text, so an
  // added, renamed or reordered key fails here.
  EXPECT_EQ(json::write_compact(*r),
            R"({"author":"","authorTitle":"","camera":{},"copyright":"","copyrightStatus":"unknown","copyrightUrl":"","description":"","keywords":[],"title":""})");
  // Pins the exact length, so a change of even one byte count in the fresh packet has to be made
  // here too.
  EXPECT_EQ(file_cmds::fresh_packet().size(), 202u);
  EXPECT_TRUE(well_formed(file_cmds::fresh_packet()));
  // A write gives a document without packet the fresh one with the block inside.
  ASSERT_TRUE(run(s, "file.fileInfo", parsed(R"({"title":""})")));
  // An empty title adds no property, so the stored text equals the fresh packet byte for byte. The
  // write still creates a packet where the document had none.
  EXPECT_EQ(xmp_of(s), file_cmds::fresh_packet());
}

TEST(FileInfo, ReadTable) {
  struct Row {
    std::string body;
    std::string key;
    // Compared with the compact JSON of the field, so an expected string carries its own quotes
    // and a keyword list its brackets.
    std::string value;  // JSON
  };
  const std::string d = std::string(kDescOpen) + ">";
  // The rows fix the reading rules. Creators are trimmed and joined with "; ". Entities are
  // decoded once, so `&amp;lt;` gives the text `&lt;` and not `<`. An empty `rdf:li` stays as an
  // empty keyword. Simple properties may be attributes or elements. The mark is case-sensitive
  // after trimming: "True" and "False" count, while "true" reads as "unknown". `dc:titles` must
  // not match as `dc:title`.
  const std::vector<Row> rows{
      {d + "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li> B </rdf:li></rdf:Seq></dc:creator></rdf:Description>", "author", R"("A; B")"},
      {d + R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">T &amp;lt; &lt;b&gt;</rdf:li></rdf:Alt></dc:title></rdf:Description>)", "title", R"("T &lt; <b>")"},
      {d + "<dc:subject><rdf:Bag><rdf:li>x</rdf:li><rdf:li/><rdf:li>y</rdf:li></rdf:Bag></dc:subject></rdf:Description>", "keywords", R"(["x","","y"])"},
      {std::string(kDescOpen) + R"( photoshop:AuthorsPosition="Chief &amp; Editor"/>)", "authorTitle", R"("Chief & Editor")"},
      {d + "<photoshop:AuthorsPosition> plain </photoshop:AuthorsPosition></rdf:Description>", "authorTitle", R"("plain")"},
      {d + "<xmpRights:Marked>True</xmpRights:Marked></rdf:Description>", "copyrightStatus", R"("copyrighted")"},
      {d + "<xmpRights:Marked> False </xmpRights:Marked></rdf:Description>", "copyrightStatus", R"("publicDomain")"},
      {d + "<xmpRights:Marked>true</xmpRights:Marked></rdf:Description>", "copyrightStatus", R"("unknown")"},
      {std::string(kDescOpen) + R"( xmpRights:Marked="False"/>)", "copyrightStatus", R"("publicDomain")"},
      {d + "<xmpRights:WebStatement> http://a.b/?x=1&amp;y=2 </xmpRights:WebStatement></rdf:Description>", "copyrightUrl", R"("http://a.b/?x=1&y=2")"},
      {d + "<dc:titles>no</dc:titles></rdf:Description>", "title", R"("")"},
  };
  for (const Row& row : rows) {
    const json::Value info = file_cmds::read_file_info(packet(row.body));
    // `find` is dereferenced directly, which relies on the reader returning the key even when the
    // property is absent, as in the last row.
    EXPECT_EQ(json::write_compact(*info.find(row.key)), row.value) << row.body;
  }
}

TEST(FileInfo, WritesSplitsEscapesAndReadsBack) {
  Session s;
  // The starting packet holds the author's title as an attribute, two old creators, and an
  // `xmp:CreatorTool` that no field maps to. The write has to replace the first two kinds and
  // leave the third alone.
  with_packet(s, packet(std::string(kDescOpen) + R"( photoshop:AuthorsPosition="Old"><dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator><xmp:CreatorTool>Scanner</xmp:CreatorTool></rdf:Description>)"));
  auto r = run(s, "file.fileInfo",
               parsed(R"({"title":"Tom & Jerry <\"2\"> 'x'","author":"Doe, John","keywords":"red; green,, blue","copyright":"(c) me","authorTitle":"Editor","copyrightStatus":"copyrighted","copyrightUrl":"https://example.org/?a=1&b=2","unrelated":1})"));
  // The parameters include a key the command doesn't know, `unrelated`; success here shows that it
  // is ignored and not refused.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("title")->if_string(), "Tom & Jerry <\"2\"> 'x'");
  // Authors are split at the comma and read back joined with "; ", so "Doe, John" becomes two
  // creators. exiftool confirms the two separate items below.
  EXPECT_EQ(*r->find("author")->if_string(), "Doe; John");
  // Semicolons and commas both separate keywords. "red; green,, blue" yields four pieces, of which
  // the empty one between the two commas is dropped and the others are trimmed.
  EXPECT_EQ(json::write_compact(*r->find("keywords")), R"(["red","green","blue"])");
  EXPECT_EQ(*r->find("authorTitle")->if_string(), "Editor");
  EXPECT_EQ(*r->find("copyrightStatus")->if_string(), "copyrighted");
  const std::string& x = xmp_of(s);
  // `&`, `<`, `>` and the double quote are escaped in the written text, while the apostrophe stays
  // as it is.
  EXPECT_NE(x.find(R"(<rdf:li xml:lang="x-default">Tom &amp; Jerry &lt;&quot;2&quot;&gt; 'x'</rdf:li>)"), std::string::npos) << x;
  // The old attribute must go when the new value is written, or the packet would carry two values
  // for one property.
  EXPECT_EQ(x.find("photoshop:AuthorsPosition=\"Old\""), std::string::npos);
  EXPECT_NE(x.find("<xmp:CreatorTool>Scanner</xmp:CreatorTool>"), std::string::npos);  // untouched
  EXPECT_TRUE(well_formed(x));
  if (fs::exists(kExiftool)) {
    testing::TempDir dir("brevanto-exiftool");
    const fs::path p = dir.path / "p.xmp";
    std::ofstream(p, std::ios::binary) << x;
    const auto out = testing::run_tool({kExiftool, "-j", "-XMP:Title", "-XMP:Creator", "-XMP:Subject", "-XMP:Rights",
                                        "-XMP:WebStatement", "-XMP:AuthorsPosition", "-XMP:Marked", p.string()});
    ASSERT_EQ(out.status, 0);
    const json::Value got = parsed(out.out);
    // exiftool's `-j` prints an array with one object per file, and only one file was passed.
    const json::Value& o = got.if_array()->at(0);
    EXPECT_EQ(*o.find("Title")->if_string(), "Tom & Jerry <\"2\"> 'x'");
    EXPECT_EQ(json::write_compact(*o.find("Creator")), R"(["Doe","John"])");
    EXPECT_EQ(json::write_compact(*o.find("Subject")), R"(["red","green","blue"])");
    EXPECT_EQ(*o.find("Rights")->if_string(), "(c) me");
    EXPECT_EQ(*o.find("WebStatement")->if_string(), "https://example.org/?a=1&b=2");
    EXPECT_EQ(*o.find("AuthorsPosition")->if_string(), "Editor");
    EXPECT_EQ(json::write_compact(*o.find("Marked")), "true");
  }
  // Keywords as an array: non-empty strings only, no splitting.
  ASSERT_TRUE(run(s, "file.fileInfo", parsed(R"({"keywords":["red, hot","",3]})")));
  EXPECT_EQ(json::write_compact(*run(s, "file.fileInfo")->find("keywords")), R"(["red, hot"])");
  // Emptying removes the property; "unknown" removes the mark.
  ASSERT_TRUE(run(s, "file.fileInfo", parsed(R"({"title":"","copyrightStatus":"unknown"})")));
  // The packet is fetched again here and not read through `x`, which referred to the document as
  // it was before the later writes.
  EXPECT_EQ(xmp_of(s).find("dc:title"), std::string::npos);
  EXPECT_EQ(xmp_of(s).find("xmpRights:Marked"), std::string::npos);
  EXPECT_TRUE(well_formed(xmp_of(s)));
}

TEST(FileInfo, EveryWriteIsOneUndoStep) {
  Session s;
  with_packet(s, std::nullopt);
  ASSERT_TRUE(run(s, "file.fileInfo", parsed(R"({"title":"A"})")));
  // A copy is needed, since the next write is compared against this text.
  const std::string after = xmp_of(s);
  const std::size_t steps = s.active_state()->history.undo_.size();
  ASSERT_TRUE(run(s, "file.fileInfo", parsed(R"({"title":"A"})")));
  EXPECT_EQ(xmp_of(s), after);
  // Writing the same title again leaves the packet's text identical but still adds a step. A
  // shortcut that skipped writes without effect would break this count.
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps + 1);
  EXPECT_EQ(s.active_state()->history.current_label, "File Info");
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());
  // Two writes take two undos. The first write created the packet, so undoing it must leave the
  // optional empty, not holding an empty string.
  EXPECT_FALSE(s.active_state()->doc->metadata.xmp);
}

// The mended faults: another RDF prefix is valid XMP and is edited in place; a packet
// without an RDF element is kept and the write refused; control characters are refused.
TEST(FileInfo, PacketFaultsAreMended) {
  // Here the RDF namespace is bound to `r`, and there are no xpacket markers either. Finding the
  // RDF element therefore has to go by its namespace and not by the literal text `rdf:RDF`.
  const std::string other_prefix =
      R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><r:RDF xmlns:r="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><r:Description r:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:Rating>5</xmp:Rating></r:Description></r:RDF></x:xmpmeta>)";
  Session s;
  with_packet(s, other_prefix);
  ASSERT_TRUE(run(s, "file.fileInfo", parsed(R"({"title":"Kept"})")));
  const std::string& x = xmp_of(s);
  EXPECT_NE(x.find("<xmp:Rating>5</xmp:Rating>"), std::string::npos) << x;
  // The input has only `r:Description`, so `<rdf:Description` can come only from the write, and it
  // must sit inside the RDF element. If it were missing, `find` would return `npos`, the largest
  // value, and the comparison would fail as well.
  EXPECT_LT(x.find("<rdf:Description"), x.find("</r:RDF>"));
  EXPECT_TRUE(well_formed(x));
  EXPECT_EQ(*run(s, "file.fileInfo")->find("title")->if_string(), "Kept");

  // The first packet has no RDF element; the second opens one and never closes it. Both are
  // refused with the same message, so an unclosed element counts as none.
  for (const std::string& bad : {std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><xmp:Rating>5</xmp:Rating></x:xmpmeta>)"),
                                std::string(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">unclosed)")}) {
    Session t;
    with_packet(t, bad);
    const std::size_t steps = t.active_state()->history.undo_.size();
    auto r = run(t, "file.fileInfo", parsed(R"({"title":"Lost?"})"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File Info can't edit this document's XMP packet: it holds no RDF element; the packet was kept unchanged");
    EXPECT_EQ(xmp_of(t), bad);
    // A refused write must not leave an undo step behind.
    EXPECT_EQ(t.active_state()->history.undo_.size(), steps);
  }

  // An old title whose closing tag is broken can't be removed and would win over the new
  // one: refused, the packet kept.
  const std::string damaged = packet(std::string(kDescOpen) +
                                     R"(><dc:title><rdf:Alt><rdf:li xml:lang="x-default">Old</rdf:li></rdf:Alt></dc:titl></rdf:Description>)");
  // The title opens as `dc:title` but closes as `dc:titl`, while the RDF element around it is
  // intact. That leads to the refusal by field, not to the one for a missing RDF element.
  Session t;
  with_packet(t, damaged);
  auto refused = run(t, "file.fileInfo", parsed(R"({"title":"New"})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "File Info can't edit this document's XMP packet safely: its `title` property is damaged; the packet was kept unchanged");
  EXPECT_EQ(xmp_of(t), damaged);
  EXPECT_TRUE(run(t, "file.fileInfo", parsed(R"({"copyright":"ok"})")));  // other fields still edit

  Session c;
  with_packet(c, std::nullopt);
  // The JSON escapes become real control characters when the parameters are parsed. One case is a
  // plain string, the other an item inside a keyword array after a valid one, so each item has to
  // be checked.
  for (const char* params : {R"({"title":"a\u0001b"})", R"({"keywords":["ok","bell\u0007"]})"}) {
    auto r = run(c, "file.fileInfo", parsed(params));
    ASSERT_FALSE(r) << params;
    EXPECT_NE(r.error().find("invalid parameters for `file.fileInfo`: `"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("holds a control character"), std::string::npos) << r.error();
  }
  // Both refusals must come before anything is stored: the document still has no packet.
  EXPECT_FALSE(c.active_state()->doc->metadata.xmp);
  // Newline, tab and carriage return are the control characters below U+0020 that XML 1.0 permits,
  // so they are accepted and the packet must stay well formed.
  auto tabbed = run(c, "file.fileInfo", parsed(R"({"description":"line\none\ttab\r"})"));
  ASSERT_TRUE(tabbed) << tabbed.error();
  EXPECT_TRUE(well_formed(xmp_of(c)));
}

TEST(FileInfo, NumbersDatesAndCameraFromXmp) {
  struct Num {
    int d;
    double v;
    std::string_view text;
  };
  // The first argument is the largest number of decimals, and trailing zeros after the point are
  // dropped: 35.04 at one decimal rounds to 35.0 and prints "35". Zeros before the point must
  // survive, which the row with 250 at no decimals checks.
  for (const Num& n : {Num{1, 2.0, "2"}, Num{1, 2.8, "2.8"}, Num{2, 0.3333, "0.33"}, Num{1, 35.04, "35"}, Num{0, 250, "250"}})
    EXPECT_EQ(file_cmds::short_num(n.d, n.v), n.text);
  struct Row {
    std::string props;
    std::string camera;
  };
  // A fraction such as 28/10 is divided to give f/2.8. Values that make no sense, such as 1/0 or a
  // focal length of -5, leave their key out instead of failing the read. ISO 199.5 rounds to 200.
  // Dates lose their zone offset and take hyphens, a date without a time is accepted, and text
  // that isn't a date is kept trimmed.
  const std::vector<Row> rows{
      {"<exif:ExposureTime>1/125</exif:ExposureTime><exif:FNumber>28/10</exif:FNumber>", R"({"exposure":"1/125 s","fNumber":"f/2.8"})"},
      {"<exif:ExposureTime>1/0</exif:ExposureTime><exif:ISOSpeedRatings><rdf:Seq><rdf:li>199.5</rdf:li></rdf:Seq></exif:ISOSpeedRatings>", R"({"iso":"ISO 200"})"},
      {"<exif:DateTimeOriginal>2023-07-04T18:30:05+02:00</exif:DateTimeOriginal>", R"({"dateTaken":"2023-07-04 18:30:05"})"},
      {"<exif:DateTimeOriginal>2023:07:04</exif:DateTimeOriginal>", R"({"dateTaken":"2023-07-04"})"},
      {"<exif:DateTimeOriginal> July 4 </exif:DateTimeOriginal>", R"({"dateTaken":"July 4"})"},
      {"<exif:ExposureTime>0.3</exif:ExposureTime><exif:FocalLength>-5</exif:FocalLength>", R"({"exposure":"0.3 s"})"},
      {"<exif:ExposureTime>2.5</exif:ExposureTime><tiff:Make>Acme</tiff:Make>", R"({"exposure":"2.5 s","make":"Acme"})"},
  };
  for (const Row& row : rows) {
    const std::string xmp = packet(std::string(kDescOpen) + ">" + row.props + "</rdf:Description>");
    // The first argument is empty, so every expected value has to come from the XMP packet.
    EXPECT_EQ(json::write_compact(file_cmds::camera_data({}, xmp)), row.camera) << row.props;
  }
}

// Camera fields written by exiftool into a JPEG's EXIF block come back with the command's
// exposure and f-number texts.
TEST(FileInfo, CameraDataFromExiftoolsExif) {
  if (!fs::exists(kExiftool) || !fs::exists(kConvert)) GTEST_SKIP() << "exiftool and ImageMagick are needed";
  testing::TempDir dir("brevanto-camera");
  const fs::path jpg = dir.path / "shot.jpg";
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "8x8", "xc:gray", jpg.string()}).status, 0);
  struct Row {
    std::string exposure;
    std::string text;
  };
  // Short exposures read as a fraction, so 0.004 becomes 1/250 because 1 / 0.004 = 250. The others
  // that are not unit fractions, 0.3 and 2.5, stay decimal, and a whole number of seconds has no
  // decimals.
  const std::vector<Row> rows{{"0.004", "1/250 s"}, {"0.3", "0.3 s"}, {"1/30", "1/30 s"}, {"2", "2 s"}, {"2.5", "2.5 s"}};
  // One exiftool run writes every row's copy of the JPEG, a command a row (`-execute`) with
  // the tags they share given once (`-common_args`); it fails when any command fails.
  std::vector<std::string> write{kExiftool};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const fs::path copy = dir.path / ("shot" + std::to_string(i) + ".jpg");
    fs::copy_file(jpg, copy);
    // `-execute` ends one command and starts the next, so it goes between rows and not before the
    // first.
    if (i > 0) write.push_back("-execute");
    write.push_back("-ExposureTime=" + rows[i].exposure);
    write.push_back(copy.string());
  }
  // The shared tags must come last, since exiftool applies what follows `-common_args` to each
  // command. `-overwrite_original` avoids backup copies beside the images.
  write.insert(write.end(), {"-common_args", "-q", "-overwrite_original", "-Make=Acme", "-Model=Box 1", "-FNumber=2.8",
                             "-ISO=400", "-FocalLength=35.04", "-FocalLengthIn35mmFormat=50",
                             "-DateTimeOriginal=2023:07:04 18:30:05", "-LensModel=Wide 35"});
  ASSERT_EQ(testing::run_tool(write, {.errors = testing::ToolErrors::Discarded}).status, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.exposure);
    auto bytes = file_cmds::read_file((dir.path / ("shot" + std::to_string(i) + ".jpg")).string());
    ASSERT_TRUE(bytes);
    auto doc = file_cmds::import("shot.jpg", *bytes);
    ASSERT_TRUE(doc) << doc.error().message();
    Session s;
    s.add_document(std::move(*doc));
    auto r = run(s, "file.fileInfo");
    ASSERT_TRUE(r) << r.error();
    // Only the exposure differs between rows. The other tags are the shared ones, with 35.04 shown
    // as "35 mm", so this also checks that they reached each copy.
    EXPECT_EQ(json::write_compact(*r->find("camera")),
              R"({"dateTaken":"2023-07-04 18:30:05","exposure":")" + row.text +
                  R"(","fNumber":"f/2.8","focalLength":"35 mm","focalLength35mm":"50 mm","iso":"ISO 400","lens":"Wide 35","make":"Acme","model":"Box 1"})");
  }
}

}  // namespace file_info_test
}  // namespace brevanto

namespace brevanto {
namespace file_info_test {

// Packets come from files: mutated packets are read and written without a fault, and a write
// either refuses the packet unchanged or returns a packet that reads back the new title.
TEST(FileInfo, MutatedPacketsNeverFault) {
  // The seed mixes an attribute, an alternative list, a bag and plain elements, so that the
  // mutations can damage each form the reader handles.
  const std::string seed = packet(std::string(kDescOpen) +
                                  R"( photoshop:AuthorsPosition="Ed"><dc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc:title><dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject><exif:ExposureTime>1/8</exif:ExposureTime><xmpRights:Marked>True</xmpRights:Marked></rdf:Description>)");
  // A fixed seed and plain `%` instead of a library distribution give the same mutations on every
  // platform, so a failure can be repeated.
  std::mt19937_64 rng(1085);
  const std::string_view pieces[] = {"<", ">", "/", "\"", "rdf:li", "</rdf:RDF>", "dc:title", "&amp;", " ", "xmlns:rdf="};
  file_cmds::FileInfoParams p;
  p.title = json::Value("New");
  p.keywords = json::Value("x; y");
  const std::size_t rounds = ::brevanto::testing::scaled(3000, 150);
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string t = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // The check for an empty string protects the `%` by `t.size()` below, which would otherwise
    // divide by zero.
    for (int k = 0; k < edits && !t.empty(); ++k) {
      const std::size_t at = rng() % t.size();
      // The edits erase 1 to 12 bytes (`erase` stops at the end of the string), insert a piece of
      // markup, or overwrite one byte with any value, including NUL and bytes that aren't valid
      // UTF-8.
      switch (rng() % 3) {
        case 0: t.erase(at, 1 + rng() % 12); break;
        case 1: t.insert(at, pieces[rng() % std::size(pieces)]); break;
        default: t[at] = static_cast<char>(rng() % 256); break;
      }
    }
    (void)file_cmds::read_file_info(t);
    (void)file_cmds::camera_data({}, t);
    auto written = file_cmds::write_file_info(t, p);
    // A refusal is an acceptable outcome for a damaged packet. A packet that is returned must read
    // back the new title, so an old or broken title can't win over it.
    if (written) {
      EXPECT_EQ(*file_cmds::read_file_info(*written).find("title")->if_string(), "New") << t;
    }
  }
}

// A damaged packet (found by fuzzing): changing the title, the keywords or the copyright
// either leaves every other field as it read before, or is refused with the packet kept.
TEST(FileInfo, DamagedPacketEditChangesOnlyTheFieldAsked) {
  std::ifstream in(std::string(BREVANTO_ENGINE_TEST_DATA) + "/xmp_damaged_packet_fileinfo.meta", std::ios::binary);
  const std::string meta((std::istreambuf_iterator<char>(in)), {});
  // One leading byte plus at least one byte of packet. A data file that can't be opened gives an
  // empty string and stops here.
  ASSERT_GE(meta.size(), 2u);
  // The cast matters where `char` is signed: an odd negative byte would give -1 and not 1.
  ASSERT_EQ(static_cast<unsigned char>(meta[0]) % 2, 1u);
  const std::string packet = meta.substr(1);
  const json::Value before = file_cmds::read_file_info(packet);
  // Makes sure that the damaged packet still yields a readable field; otherwise the comparison
  // below could pass with nothing but empty values.
  ASSERT_EQ(*before.find("authorTitle"), json::Value("Author"));
  struct Case {
    const char* key;
    json::Value value;
  };
  const Case cases[] = {{"title", json::Value("New title")}, {"keywords", json::Value("x; y")},
                        {"copyright", json::Value("(c) someone")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    file_cmds::FileInfoParams p;
    if (std::string_view(c.key) == "title") p.title = c.value;
    if (std::string_view(c.key) == "keywords") p.keywords = c.value;
    if (std::string_view(c.key) == "copyright") p.copyright = c.value;
    const auto written = file_cmds::write_file_info(packet, p);
    // Refusing is allowed, provided the message says that the packet was kept.
    if (!written) {
      EXPECT_NE(written.error().message().find("the packet was kept unchanged"), std::string::npos) << written.error().message();
      continue;
    }
    const json::Value after = file_cmds::read_file_info(*written);
    // The field being changed is left out, and the other seven are compared as compact JSON, so
    // keyword lists and strings are handled alike.
    for (const char* key : {"title", "author", "authorTitle", "description", "keywords", "copyright", "copyrightStatus",
                            "copyrightUrl"})
      if (std::string_view(key) != c.key)
        EXPECT_EQ(json::write_compact(*after.find(key)), json::write_compact(*before.find(key))) << key;
  }
}

}  // namespace file_info_test
}  // namespace brevanto
