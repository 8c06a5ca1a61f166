// The linked-file watch: first sight only remembers, a new modification time or size
// updates (one undo step per file, in path order, every layer of the file), a missing file
// changes nothing and a file restored with its old time neither; a FIFO is never stamped;
// the background scan on its "link-watch" thread is applied by polling and discarded when
// the user switched documents meanwhile. Smart-object rendering is stood in for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/testing/temp_dir.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/smart/link_watch.hpp"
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

}  // namespace link_watch_test
}  // namespace brevanto
