// The linked-file watch: first sight only remembers, a new modification time or size
// updates (one undo step per file, in path order, every layer of the file), a missing file
// changes nothing and a file restored with its old time neither; a FIFO is never stamped;
// the background scan on its "link-watch" thread is applied by polling and discarded when
// the user switched documents meanwhile. A file linked by placing, relinking or converting
// is compared at the first look with its stamp from before the command read it, so a
// change made right after the command is picked up. Smart-object rendering is stood in
// for, except where the layer's pixels are checked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/ppm.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace link_watch_test {

namespace fs = std::filesystem;
using edit_checks::run;

// Stands in for the smart-object render: marks the layer as rendered again.
std::expected<void, EngineError> mark_refreshed(Document& doc, LayerId id) {
  Layer* l = doc.layer_mut(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  l->name += "+";
  return {};
}

commands::FamilyServices with_render() {
  commands::FamilyServices f = commands::family_services();
  f.refresh_smart = mark_refreshed;
  return f;
}

Layer linked(std::string_view name, const fs::path& path) {
  SmartObject smart;
  smart.source = SmartLinked{path.string()};
  return Layer::create(name, smart);
}

void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

// Sets the file's modification time to `seconds` since 1970.
void set_mtime(const fs::path& p, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::string updated(Session& s) {
  auto r = run(s, "layer.smartObjects.updateChanged");
  return r ? json::write_compact(*r) : r.error();
}

std::string ids(std::initializer_list<LayerId> list) {
  std::string out = R"({"updated":[)";
  for (LayerId id : list) out += (out.back() == '[' ? "" : ",") + std::to_string(id.value);
  return out + "]}";
}

// Waits for the pending scan's result (the scan thread fills it once).
json::Value scanned(Session& s) {
  for (;;) {
    if (auto r = s.poll_link_scan()) return *r;
    std::this_thread::yield();
  }
}

struct Watched {
  testing::TempDir dir{"brevanto-links"};
  fs::path a = dir.path / "a.png";
  fs::path b = dir.path / "b.png";
  LayerId a1, a2, b1;
  Session s;
  Watched() {
    write(a, "aaaa");
    write(b, "bbbb");
    set_mtime(a, 1'000'000);
    set_mtime(b, 1'000'000);
    Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(linked("B", b));
    d.layers.push_back(layer_builders::group("g", {linked("A in group", a)}));
    d.layers.push_back(linked("A", a));
    b1 = d.layers[0].id;
    a2 = d.layers[1].content.get<LayerContent::Group>().children[0].id;
    a1 = d.layers[2].id;
    s.add_document(std::move(d));
  }
  std::size_t steps() const { return s.active_state()->history.undo_.size(); }
};

TEST(LinkWatch, LinkedFilesAndStamps) {
  Watched w;
  const auto links = link_watch::linked_files(*w.s.active_state()->doc);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].path, w.a.string());
  EXPECT_EQ(links[0].layers, (std::vector<LayerId>{w.a2, w.a1}));  // walk order
  EXPECT_EQ(links[1].layers, std::vector<LayerId>{w.b1});
  EXPECT_EQ(link_watch::stamp(w.a.string())->size, 4u);
  EXPECT_FALSE(link_watch::stamp((w.dir.path / "none").string()));
  EXPECT_FALSE(link_watch::stamp(w.dir.path.string()));
  ASSERT_EQ(::mkfifo((w.dir.path / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(link_watch::stamp((w.dir.path / "fifo").string()));
}

TEST(LinkWatch, ChangedFilesUpdateOneStepEachInPathOrder) {
  const commands::FamilyServicesScope scope(with_render());
  Watched w;
  EXPECT_EQ(updated(w.s), ids({}));  // first sight: remembered only
  const std::size_t start = w.steps();
  set_mtime(w.a, 1'000'050);  // touched: same size, new time
  EXPECT_EQ(updated(w.s), ids({w.a2, w.a1}));
  EXPECT_EQ(w.steps(), start + 1);
  EXPECT_EQ(w.s.active_state()->history.current_label, "Update Modified Content");
  EXPECT_EQ(updated(w.s), ids({}));  // twice in a row: nothing more
  write(w.b, "bbbbbb");  // a new size, the old time
  set_mtime(w.b, 1'000'000);
  set_mtime(w.a, 1'000'060);
  EXPECT_EQ(updated(w.s), ids({w.a2, w.a1, w.b1}));
  EXPECT_EQ(w.steps(), start + 3);
  // Deleted: nothing; restored byte for byte with the old time: nothing; a new time: updated.
  fs::remove(w.a);
  EXPECT_EQ(updated(w.s), ids({}));
  write(w.a, "aaaa");
  set_mtime(w.a, 1'000'060);
  EXPECT_EQ(updated(w.s), ids({}));
  set_mtime(w.a, 1'000'070);
  EXPECT_EQ(updated(w.s), ids({w.a2, w.a1}));
}

// A document linking a FIFO: never stamped, so never read; the command returns at once.
TEST(LinkWatch, AFifoIsNeverStampedNorRead) {
  const commands::FamilyServicesScope scope(with_render());
  testing::TempDir dir("brevanto-fifo");
  const fs::path fifo = dir.path / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(linked("P", fifo));
  s.add_document(std::move(d));
  EXPECT_EQ(updated(s), ids({}));
  EXPECT_EQ(updated(s), ids({}));
  s.start_link_scan();
  EXPECT_EQ(json::write_compact(scanned(s)), ids({}));
}

TEST(LinkWatch, FailedRendersChangeNothing) {
  Watched w;  // this build renders no smart object: the changed file changes nothing
  EXPECT_EQ(updated(w.s), ids({}));
  set_mtime(w.a, 1'000'100);
  const std::size_t steps = w.steps();
  EXPECT_EQ(updated(w.s), ids({}));
  EXPECT_EQ(w.steps(), steps);
  Session none;
  EXPECT_EQ(updated(none), "command `layer.smartObjects.updateChanged` is not available right now: no document open");
}

TEST(LinkWatch, BackgroundScanIsPolledAndDiscardedAfterASwitch) {
  const commands::FamilyServicesScope scope(with_render());
  Watched w;
  EXPECT_FALSE(w.s.poll_link_scan());  // nothing pending
  w.s.start_link_scan();
  w.s.start_link_scan();  // harmless while pending
  EXPECT_EQ(json::write_compact(scanned(w.s)), ids({}));
  set_mtime(w.a, 1'000'200);
  w.s.start_link_scan();
  // The user switches documents before the result is taken: it is discarded.
  w.s.add_document(Document::create("other", 4, 4, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(json::write_compact(scanned(w.s)), ids({}));
  w.s.start_link_scan();  // the other document links nothing: no scan
  EXPECT_FALSE(w.s.poll_link_scan());
  ASSERT_TRUE(w.s.set_active(0));
  w.s.start_link_scan();
  EXPECT_EQ(json::write_compact(scanned(w.s)), ids({w.a2, w.a1}));
}

// The smart-object renderer itself, for the tests that check the layer's pixels.
commands::FamilyServices with_real_render() {
  commands::FamilyServices f = commands::family_services();
  f.refresh_smart = smart_cmds::refresh_or_fail;
  return f;
}

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A 2×2 picture of one colour, in a file of the same size whatever the colour.
void write_solid(const fs::path& p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  testing::write_ppm(p, 2, 2, {r, g, b, r, g, b, r, g, b, r, g, b});
}

// The file written anew, blue, as an editor saves it: same size, a modification time one
// second past the old one's (which a file system that stamps whole seconds keeps apart too).
void rewrite_blue(const fs::path& p) {
  const auto before = fs::last_write_time(p);
  write_solid(p, 0, 0, 255);
  fs::last_write_time(p, before + std::chrono::seconds(1));
}

LayerId layer_of(const std::expected<json::Value, std::string>& r) {
  EXPECT_TRUE(r.has_value()) << r.error();
  if (!r) return LayerId{};
  return LayerId{*r->find("layer")->if_number()->as_u64()};
}

std::vector<float> pixels_of(const Session& s, LayerId id) {
  const SmartObject* smart = s.active_state()->doc->layer(id)->content.get_if<SmartObject>();
  if (smart == nullptr || !smart->cache) return {};
  return smart->cache->read_region(Rect{0, 0, 8, 8});
}

// The ways a linked smart object comes to show a file; each returns the layer.
struct Linking {
  std::string_view name;
  std::function<LayerId(Session&, const fs::path&)> link;
};

const std::vector<Linking>& linkings() {
  static const std::vector<Linking> rows{
      {"file.placeLinked",
       [](Session& s, const fs::path& p) {
         return layer_of(run(s, "file.placeLinked", json::Value(json::Object{{"path", json::Value(p.string())}})));
       }},
      // The interface's Place Linked: the file dialog stamps the file, reads it, and places
      // the bytes with the link path and that stamp.
      {"place_bytes with the stamp from before the read",
       [](Session& s, const fs::path& p) {
         const std::optional<link_watch::Stamp> read = link_watch::stamp(p.string());
         const std::vector<std::uint8_t> bytes = bytes_of(p);
         auto r = file_cmds::place_bytes(s, p.filename().string(), bytes, p.string(), json::Value(json::Object{}), read);
         if (!r) return layer_of(std::unexpected(r.error().message()));
         return layer_of(*r);
       }},
      {"layer.smartObjects.relinkToFile",
       [](Session& s, const fs::path& p) {
         const fs::path other = p.parent_path() / "other.ppm";
         write_solid(other, 0, 255, 0);
         const LayerId id =
             layer_of(run(s, "file.placeLinked", json::Value(json::Object{{"path", json::Value(other.string())}})));
         return layer_of(run(s, "layer.smartObjects.relinkToFile",
                             json::Value(json::Object{{"layer", json::Value(id.value)}, {"path", json::Value(p.string())}})));
       }},
      // Converting writes the embedded contents to the file, which the smart object then reads.
      {"layer.smartObjects.convertToLinked",
       [](Session& s, const fs::path& p) {
         const LayerId id = layer_of(run(
             s, "file.placeEmbedded",
             json::Value(json::Object{{"path", json::Value(p.string())}, {"smartObject", json::Value(true)}})));
         fs::remove(p);
         return layer_of(run(s, "layer.smartObjects.convertToLinked",
                             json::Value(json::Object{{"layer", json::Value(id.value)}, {"path", json::Value(p.string())}})));
       }},
  };
  return rows;
}

// A linked file rewritten right after the command linked it, before the watch ever looked:
// the first scan updates the layer, which then shows the new file; a file left alone is
// not updated by the first scan.
TEST(LinkWatch, AFileRewrittenRightAfterItsLinkIsUpdatedByTheFirstScan) {
  const commands::FamilyServicesScope scope(with_real_render());
  testing::TempDir dir("brevanto-linked-now");
  const fs::path blue_file = dir.path / "blue.ppm";
  write_solid(blue_file, 0, 0, 255);
  for (const Linking& row : linkings()) {
    for (const bool rewritten : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (rewritten ? ", rewritten" : ", left alone"));
      const fs::path file = dir.path / "linked.ppm";
      write_solid(file, 255, 0, 0);
      Session s;
      s.add_document(Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8));
      const LayerId id = row.link(s, file);
      ASSERT_NE(s.active_state()->doc->layer(id), nullptr);
      const std::vector<float> red = pixels_of(s, id);
      if (rewritten) rewrite_blue(file);
      const std::size_t steps = s.active_state()->history.undo_.size();
      s.start_link_scan();
      EXPECT_EQ(json::write_compact(scanned(s)), rewritten ? ids({id}) : ids({}));
      EXPECT_EQ(s.active_state()->history.undo_.size(), steps + (rewritten ? 1 : 0));
      if (rewritten) {
        EXPECT_EQ(s.active_state()->history.current_label, "Update Modified Content");
        // The oracle: the blue file placed linked in a document of its own.
        Session fresh;
        fresh.add_document(Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8));
        const LayerId want = layer_of(
            run(fresh, "file.placeLinked", json::Value(json::Object{{"path", json::Value(blue_file.string())}})));
        EXPECT_NE(pixels_of(s, id), red);
        EXPECT_EQ(pixels_of(s, id), pixels_of(fresh, want));
      } else {
        EXPECT_EQ(pixels_of(s, id), red);
      }
      s.start_link_scan();  // seen now: nothing more
      EXPECT_EQ(json::write_compact(scanned(s)), ids({}));
    }
  }
}

// A stamp recorded for a file the document did not link when a scan began outlives that
// scan's result, and the watch's older stamp of a file already linked is kept: a new layer
// of a changed file updates every layer of the file.
TEST(LinkWatch, TheStampReadForALinkOutlivesAScanBegunBeforeIt) {
  const commands::FamilyServicesScope scope(with_render());
  Watched w;
  const fs::path c = w.dir.path / "c.ppm";
  write_solid(c, 255, 0, 0);
  w.s.start_link_scan();  // stamps a and b, not c
  const LayerId c1 = layer_of(run(w.s, "file.placeLinked", json::Value(json::Object{{"path", json::Value(c.string())}})));
  rewrite_blue(c);
  EXPECT_EQ(json::write_compact(scanned(w.s)), ids({}));  // a and b first seen; c not scanned
  w.s.start_link_scan();
  EXPECT_EQ(json::write_compact(scanned(w.s)), ids({c1}));

  // c changes while the watch holds its stamp; a second layer placed from it then keeps
  // the watch's older stamp, so both layers are updated.
  rewrite_blue(c);
  const LayerId c2 = layer_of(run(w.s, "file.placeLinked", json::Value(json::Object{{"path", json::Value(c.string())}})));
  w.s.start_link_scan();
  EXPECT_EQ(json::write_compact(scanned(w.s)), ids({c1, c2}));  // walk order
}

}  // namespace link_watch_test
}  // namespace brevanto
