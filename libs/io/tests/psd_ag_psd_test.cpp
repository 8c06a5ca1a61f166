// Cross-reading with ag-psd (a PSD reader and writer in JavaScript, run by node): a file
// ag-psd writes with layer comps (1065 and a layer's "shmd"/"cmls"), an artboard, slices
// with outsets, a note, count information and guides is read here, every descriptor-bearing
// block and resource written back byte for byte and the document holding what the script
// wrote; after an edit, ag-psd reads what we write to the same comps, artboard, slices and
// note. Skips with "ag-psd is not installed" when the configure step could not install it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/annotations_map.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/metadata.hpp"
#include "psd/slices.hpp"

namespace brevanto {
namespace psd_ag_psd_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// "write OUT" writes the fixture; "read IN" prints one line per comp, slice, note and
// artboard of a file, fields separated by "|".
constexpr const char* kScript = R"JS(
const ag = require('ag-psd');
const fs = require('fs');
const [mode, file] = process.argv.slice(2);
function px(w, h, v) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < d.length; i++) d[i] = (i % 4 == 3) ? 255 : (v + i * 7) % 256;
  return { width: w, height: h, data: d };
}
if (mode === 'write') {
  fs.writeFileSync(file, ag.writePsdBuffer({
    width: 40, height: 30, imageData: px(40, 30, 7),
    imageResources: {
      layerComps: { list: [{ id: 11, name: 'Day', capturedInfo: 1 }, { id: 12, name: 'Night', comment: 'dark', capturedInfo: 3 }], lastApplied: 12 },
      slices: [{ bounds: { left: 0, top: 0, right: 40, bottom: 30 }, groupName: 'Web', slices: [
        { id: 2, groupId: 0, origin: 'userGenerated', associatedLayerId: 0, name: 'top', type: 'image',
          bounds: { left: 0, top: 0, right: 20, bottom: 10 }, url: 'https://a/', target: '', message: 'm', altTag: 'alt',
          cellTextIsHTML: true, cellText: '', horizontalAlignment: 'default', verticalAlignment: 'default',
          backgroundColorType: 'none', backgroundColor: { r: 0, g: 0, b: 0, a: 0 },
          topOutset: 1, leftOutset: 2, bottomOutset: 3, rightOutset: 4 }] }],
      gridAndGuidesInformation: { grid: { horizontal: 576, vertical: 576 },
                                  guides: [{ location: 12, direction: 'vertical' }, { location: 5, direction: 'horizontal' }] },
      countInformation: [{ color: { r: 255, g: 0, b: 0 }, name: 'Count Group 1', size: 1, fontSize: 8, visible: true, points: [{ x: 3, y: 4 }] }],
    },
    annotations: [{ type: 'text', open: true, iconLocation: { left: 10, top: 20, right: 26, bottom: 40 },
                    popupLocation: { left: 30, top: 40, right: 270, bottom: 180 }, color: { r: 255, g: 255, b: 0 },
                    author: 'Ann', name: 'n', date: 'D:2026', data: 'hello\rworld' }],
    children: [{ name: 'Board', opened: true,
                 artboard: { rect: { top: 0, left: 0, bottom: 30, right: 40 }, guideIndices: [], presetName: 'Custom',
                             color: { r: 255, g: 255, b: 255 }, backgroundType: 1 },
                 children: [{ name: 'pixels', top: 2, left: 3, bottom: 12, right: 13, imageData: px(10, 10, 50),
                              comps: { settings: [{ enabled: true, compList: [11] },
                                                  { enabled: false, offset: { x: 4, y: -2 }, compList: [12] }] } }] }],
  }));
} else {
  const psd = ag.readPsd(fs.readFileSync(file), { skipLayerImageData: true, skipCompositeImageData: true, skipThumbnail: true, useImageData: true });
  const out = [];
  const lc = psd.imageResources.layerComps;
  for (const c of (lc ? lc.list : [])) out.push(['comp', c.id, c.name, c.comment || '', c.capturedInfo].join('|'));
  if (lc && lc.lastApplied !== undefined) out.push('last|' + lc.lastApplied);
  for (const g of (psd.imageResources.slices || []))
    for (const s of g.slices)
      out.push(['slice', g.groupName, s.id, s.origin, s.bounds.left, s.bounds.top, s.bounds.right, s.bounds.bottom, s.url,
                s.topOutset || 0, s.leftOutset || 0, s.bottomOutset || 0, s.rightOutset || 0].join('|'));
  for (const a of (psd.annotations || []))
    out.push(['note', a.author, a.data, a.open, a.iconLocation.left, a.iconLocation.top].join('|'));
  const walk = (ls) => { for (const l of (ls || [])) {
    if (l.artboard) { const r = l.artboard.rect; out.push(['artboard', l.name, r.left, r.top, r.right, r.bottom].join('|')); }
    if (l.comps) for (const s of l.comps.settings)
      out.push(['setting', l.name, s.compList.join(','), s.enabled === undefined ? '' : s.enabled, s.offset ? s.offset.x + ',' + s.offset.y : ''].join('|'));
    walk(l.children); } };
  walk(psd.children);
  console.log(out.join('\n'));
}
)JS";

// Holds the paths and the way to start the script for both tests. Paths hang off a temp directory
// of the test process, so every Node in one run names the same directory and script file; files
// written there need distinct names per test, hence theirs.psd and theirs2.psd.
struct Node {
  fs::path dir = testing::process_temp_dir() / "ag-psd";
  fs::path script = dir / "ag_psd.js";
  // Checks both halves of the setup: the package under the directory given by the build macro, and
  // node at the fixed path that run() starts. Tests ask this first and skip when either is absent.
  bool ready() const { return fs::exists(fs::path(BREVANTO_AG_PSD_DIR) / "ag-psd" / "package.json") && fs::exists("/usr/bin/node"); }
  // Creates the directory and rewrites the script on each call, so callers need no setup and may
  // put files in dir after the first run. The ofstream is a temporary that closes at the end of
  // its statement, which puts the whole script on disk before node opens it.
  testing::ToolRun run(const std::string& mode, const fs::path& file) const {
    fs::create_directories(dir);
    std::ofstream(script) << kScript;
    testing::ToolSetup setup;
    // The script lies in a temp directory, so NODE_PATH is what lets its require('ag-psd') find
    // the package.
    setup.env = std::vector<std::string>{std::string("NODE_PATH=") + BREVANTO_AG_PSD_DIR, "PATH=/usr/bin:/bin"};
    // The script drops the first two arguments (node and its own path), which leaves mode and
    // file. Any mode other than "write" takes the reading branch.
    return testing::run_tool({"/usr/bin/node", script.string(), mode, file.string()}, setup);
  }
};

// Returns the first resource with this id, or null when there is none. The pointer goes into
// f.resources, so it holds only while f lives and that vector is not changed; callers assert that
// it is not null before using it.
const psd::ImageResource* find(const psd::PsdFile& f, std::uint16_t id) {
  const auto it = std::find_if(f.resources.begin(), f.resources.end(), [&](const auto& r) { return r.id == id; });
  return it == f.resources.end() ? nullptr : &*it;
}

// A versioned descriptor at the start of the bytes reads and writes back to the same bytes.
void expect_descriptor_round_trip(const Bytes& data, const std::string& what) {
  // parse_prefix gives the descriptor and the number of bytes it took. Only that many bytes are
  // compared, so data after the descriptor does not fail the check. A failed ASSERT leaves this
  // helper only; the calling test goes on.
  auto v = psd::VersionedDescriptor::parse_prefix(data);
  ASSERT_TRUE(v) << what << ": " << v.error().message();
  EXPECT_EQ(v->first.to_bytes(), Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(v->second))) << what;
}

// Our document's comps, slices, note and artboard in the script's line form.
std::string lines_of(const Document& doc) {
  std::string out;
  // Joins the fields with "|" and ends the line with a newline, the same form the script gets from
  // join('|') and join('\n'). An empty field still keeps its separators, as in "comp|11|Day||1".
  const auto line = [&](std::vector<std::string> f) {
    std::string l;
    for (std::size_t i = 0; i < f.size(); ++i) l += (i ? "|" : "") + f[i];
    out += l + "\n";
  };
  // The three flags are packed back into the capturedInfo bits: 1 visibility, 2 position, 4
  // appearance. Night was written with 3, so it must come in with visibility and position set and
  // appearance clear.
  for (const auto& c : doc.layer_comps)
    line({"comp", std::to_string(c.id), c.name, c.comment,
          std::to_string((c.apply_visibility ? 1 : 0) | (c.apply_position ? 2 : 0) | (c.apply_appearance ? 4 : 0))});
  // Left out when no comp was last applied, as the script does for an undefined lastApplied.
  if (doc.last_applied_comp) line({"last", std::to_string(*doc.last_applied_comp)});
  // Outsets are printed in stored order, which has to be top, left, bottom, right to match the
  // script; the fixture uses 1, 2, 3, 4 so that a swap shows. The origin is a fixed word, since
  // the list is expected to hold user slices only.
  for (const auto& s : doc.slices.list)
    line({"slice", doc.slices.group_name, std::to_string(s.id), "userGenerated", std::to_string(s.rect.x0), std::to_string(s.rect.y0),
          std::to_string(s.rect.x1), std::to_string(s.rect.y1), s.url, std::to_string(s.outsets[0]), std::to_string(s.outsets[1]),
          std::to_string(s.outsets[2]), std::to_string(s.outsets[3])});
  // A note's text may contain a newline, so one note can span two lines of output. The cast makes
  // the position print as a whole number, 10 and not 10.000000.
  for (const auto& n : doc.notes)
    line({"note", n.author, n.text, n.open ? "true" : "false", std::to_string(static_cast<int>(n.position.x)),
          std::to_string(static_cast<int>(n.position.y))});
  // Artboards and the comp settings of layers get no line here, so the tests check those on their
  // own.
  return out;
}

// Works at two levels: first the raw blocks and resources are parsed and rewritten one by one,
// then the whole file goes through import and export and the stored resources are compared with
// the originals.
TEST(PsdAgPsd, FilesWrittenByAgPsdReadAndWriteBack) {
  const Node node;
  if (!node.ready()) GTEST_SKIP() << "ag-psd is not installed";
  const fs::path theirs = node.dir / "theirs.psd";
  ASSERT_EQ(node.run("write", theirs).status, 0);
  const Bytes bytes = testing::read_file_bytes<Bytes>(theirs);
  auto f = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f) << f.error().message();
  // Every descriptor-bearing resource and block of theirs, read and written back.
  ASSERT_NE(find(*f, 1065), nullptr);
  expect_descriptor_round_trip(find(*f, 1065)->data, "1065");
  ASSERT_NE(find(*f, 1080), nullptr);
  expect_descriptor_round_trip(find(*f, 1080)->data, "1080");
  ASSERT_NE(find(*f, 1050), nullptr);
  // Slices are compared as parsed values here: writing and parsing again must give an equal
  // result. The byte comparison for 1050 comes at the end, after the export.
  auto slices = psd::SlicesResource::from_bytes(find(*f, 1050)->data);
  ASSERT_TRUE(slices) << slices.error().message();
  EXPECT_EQ(psd::SlicesResource::from_bytes(slices->to_bytes()), slices);
  // The counts prove that the loops below met the blocks at all; without them a file lacking these
  // blocks would pass unchecked.
  std::size_t shmd = 0, artb = 0;
  for (const auto& rec : f->layer_info->records)
    for (const auto& b : rec.blocks) {
      if (b.key == psd::code("shmd")) {
        // The block is a list of keyed items. The list as a whole must rewrite to the same bytes,
        // and the descriptor inside a "cmls" item is then checked separately.
        auto items = psd::parse_shmd(b.data);
        ASSERT_TRUE(items) << items.error().message();
        EXPECT_EQ(psd::write_shmd(*items), b.data);
        // The comma keeps the count under the same if, so shmd counts "cmls" items and not blocks.
        // The fixture gives comps to one layer, hence 1.
        for (const auto& item : *items)
          if (item.key == psd::code("cmls")) expect_descriptor_round_trip(item.data, "cmls"), ++shmd;
      }
      // Either key is accepted for an artboard, and both add to the one count.
      if (b.key == psd::code("artb") || b.key == psd::code("artd")) expect_descriptor_round_trip(b.data, "artboard"), ++artb;
    }
  EXPECT_EQ(shmd, 1u);
  EXPECT_EQ(artb, 1u);
  // Annotations sit in the file's global blocks, not in a layer record. Here they need only parse;
  // their content is checked through the note line below.
  const auto anno = std::find_if(f->global_blocks.begin(), f->global_blocks.end(), [](const auto& b) { return b.key == psd::code("Anno"); });
  ASSERT_NE(anno, f->global_blocks.end());
  ASSERT_TRUE(io::annotations_map::parse_entries(anno->data));
  // The document holds what the script wrote, and saved untouched keeps those bytes.
  auto r = io::import("theirs.psd", bytes, io::ImportOptions{});
  ASSERT_TRUE(r) << r.error().message();
  const Document& doc = r->document;
  // The script wrote the note with a carriage return, 'hello\rworld', and the document must hold
  // it with a newline. Day has no comment, which leaves its field empty.
  EXPECT_EQ(lines_of(doc), "comp|11|Day||1\ncomp|12|Night|dark|3\nlast|12\n"
                           "slice|Web|2|userGenerated|0|0|20|10|https://a/|1|2|3|4\nnote|Ann|hello\nworld|true|10|20\n");
  const auto* board = doc.layers.back().content.get_if<LayerContent::Group>();
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(board->artboard);
  EXPECT_EQ(board->artboard->rect, (Rect{0, 0, 40, 30}));
  const Layer& pixels = board->children.at(0);
  ASSERT_EQ(doc.layer_comps[1].states.size(), 1u);
  EXPECT_EQ(doc.layer_comps[1].states[0].layer, pixels.id);
  // The file stores an offset from the layer's place, while the document holds the resulting
  // position: left 3 and top 2 with offset (4, -2) give (7, 0).
  EXPECT_EQ(doc.layer_comps[1].states[0].position, (std::pair{3 + 4, 2 - 2}));
  auto saved = io::export_(doc, "x.psd", {});
  ASSERT_TRUE(saved);
  auto same = psd::PsdFile::from_bytes(saved->bytes);
  ASSERT_TRUE(same);
  // Comps, slices and count information were not edited, so the export must carry their original
  // bytes and not a re-encoded form.
  for (std::uint16_t id : {1065, 1050, 1080}) {
    ASSERT_NE(find(*same, id), nullptr) << id;
    EXPECT_EQ(find(*same, id)->data, find(*f, id)->data) << id;
  }
}

// Changes one or more values in each of the comps, slices, note and artboard, so that the export
// has to write new data for them, then lets the script read the result.
TEST(PsdAgPsd, AgPsdReadsWhatWeWriteAfterAnEdit) {
  const Node node;
  if (!node.ready()) GTEST_SKIP() << "ag-psd is not installed";
  const fs::path theirs = node.dir / "theirs2.psd";
  ASSERT_EQ(node.run("write", theirs).status, 0);
  auto r = io::import("theirs.psd", testing::read_file_bytes<Bytes>(theirs), io::ImportOptions{});
  ASSERT_TRUE(r);
  Document doc = r->document;
  doc.layer_comps[1].name = "Late";
  doc.layer_comps[0].comment = "bright";
  doc.last_applied_comp = 11;
  doc.slices.list[0].url = "https://b/";
  // Covers the full width but only rows 0 to 12 of the 30 in the canvas. The strip left over,
  // 0|12|40|30, is the automatic slice expected below.
  doc.slices.list[0].rect = Rect{0, 0, 40, 12};
  doc.notes[0].text = "edited\nnote";
  auto* board = doc.layers.back().content.get_if<LayerContent::Group>();
  // The artboard is copied, changed and wrapped in a new Shared, so the value behind the old one
  // is not written to.
  comps::Artboard wide = *board->artboard;
  wide.rect = Rect{0, 0, 40, 20};
  board->artboard = Shared<comps::Artboard>(wide);
  auto saved = io::export_(doc, "ours.psd", {});
  ASSERT_TRUE(saved);
  const fs::path ours = node.dir / "ours.psd";
  // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of the
  // statement, before node reads the file.
  std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                              static_cast<std::streamsize>(saved->bytes.size()));
  const auto read = node.run("read", ours);
  ASSERT_EQ(read.status, 0) << read.out;
  // Our automatic slice (the rest of the canvas) follows the user slice.
  const std::string want = lines_of(doc);
  // The two texts can't be compared whole, because the script also prints the automatic slice
  // between the user slice and the note. Only the part before "note|" must match as a prefix; the
  // rest is searched for piece by piece.
  const std::string got = read.out;
  EXPECT_TRUE(got.starts_with(want.substr(0, want.find("note|")))) << got;
  // The id follows the user slice's 2. The text stops after the bounds, so url and outsets of this
  // slice are left unchecked.
  EXPECT_NE(got.find("slice|Web|3|autoGenerated|0|12|40|30|"), std::string::npos) << got;
  EXPECT_NE(got.find("note|Ann|edited\nnote|true|10|20"), std::string::npos) << got;
  EXPECT_NE(got.find("artboard|Board|0|0|40|20"), std::string::npos) << got;
  // The offset must come back as 4,-2 although the document holds the position (7, 0): export has
  // to take the layer's own left 3 and top 2 off again.
  EXPECT_NE(got.find("setting|pixels|12|false|4,-2"), std::string::npos) << got;
}

}  // namespace psd_ag_psd_test
}  // namespace brevanto
