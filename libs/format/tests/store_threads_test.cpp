// The native store's threads, built into the ThreadSanitizer pass as well: a folder save
// hands its compressed objects to its own writer threads; the autosave worker saves a
// document on its thread while the main thread saves, edits and copies the same shared
// document (tiles shared between the copies, written copy-on-write beside the reader);
// two folder saves of one document run on two threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "format/autosave/autosave.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/tests/autosave_test_util.hpp"
#include "format/tests/store_doc_util.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace store_threads_test {

namespace fs = std::filesystem;
using store_test::TempDir;

// The document in `bundle`, compared with `want` apart from ids ("" when equal).
std::string bundle_difference(const fs::path& bundle, const Document& want) {
  auto loaded = load_path_with(bundle, LoadLimits{});
  if (!loaded) return bundle.string() + " does not load: " + loaded.error().message();
  return store_doc::difference_apart_from_ids(*loaded, want);
}

// The autosave worker saves revision 1 while the main thread saves the same document as
// the user's file, then paints a copy of it (its untouched tiles still shared with the
// document the worker reads) and queues that copy: each bundle holds what was asked.
TEST(StoreThreads, AnAutosaveRunsBesideTheUsersSaveAndEditOfTheSameDocument) {
  TempDir dir;
  const auto first = std::make_shared<const Document>(autosave_doc::saved_at_revision(1));
  autosave::Autosaver saver(dir.path / "Recovery", "shared");
  ASSERT_TRUE(saver.request_checked(first, 1, std::nullopt, {}));

  store::QveltWriter writer;
  const auto saved = writer.save_dir(*first, dir.path / "user.qvelt", {});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_GT(saved->tiles_written, 16u) << "enough objects for the writer threads";

  Document edited = *first;
  Surface& big = *edited.layers.back().content.get_if<LayerContent::Raster>();
  store_doc::paint(big, Rect{0, 0, 300, 300}, 42);  // one corner's tiles, copy-on-write
  edited.name = "edited";
  const auto second = std::make_shared<const Document>(edited);
  ASSERT_TRUE(saver.request_checked(second, 2, "/pictures/shared.qvelt", {}));
  // The user's file saved again: unchanged tiles reused, the painted ones written.
  const auto again = writer.save_dir(*second, dir.path / "user.qvelt", {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_GT(again->tiles_reused, 0u);
  saver.shutdown();

  const auto completed = saver.take_completed();
  ASSERT_FALSE(completed.empty());
  EXPECT_EQ(completed.back().first, 2u);
  for (const auto& [revision, result] : completed) EXPECT_TRUE(result) << revision << ": " << result.error();
  EXPECT_EQ(bundle_difference(dir.path / "Recovery" / "shared.qvelt", *second), "");
  EXPECT_EQ(bundle_difference(dir.path / "user.qvelt", *second), "");
  // The first document was never written to: its tiles are as they were made.
  EXPECT_EQ(store_doc::difference_apart_from_ids(*first, autosave_doc::saved_at_revision(1)), "");
}

// Two writers save one document into two folders at the same moment, and a third makes
// its ZIP form on the main thread meanwhile: every copy loads back as the document.
TEST(StoreThreads, SavesOfOneDocumentOnSeveralThreadsAtOnceEachWriteItWhole) {
  TempDir dir;
  const Document doc = autosave_doc::saved_at_revision(3);
  std::latch start(3);
  std::vector<std::string> errors(2);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      store::QveltWriter writer;
      start.arrive_and_wait();
      const auto r = writer.save_dir(doc, dir.path / ("copy" + std::to_string(i) + ".qvelt"), {});
      if (!r) errors[i] = r.error().message();
    });
  start.arrive_and_wait();
  const auto zip = save_to_bytes(doc, {});
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(zip) << zip.error().message();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(errors[i], "") << "copy " << i;
    EXPECT_EQ(bundle_difference(dir.path / ("copy" + std::to_string(i) + ".qvelt"), doc), "") << "copy " << i;
  }
  auto from_zip = load_from_bytes_with(*zip, {});
  ASSERT_TRUE(from_zip) << from_zip.error().message();
  EXPECT_EQ(store_doc::difference_apart_from_ids(*from_zip, doc), "");
}

}  // namespace store_threads_test
}  // namespace brevanto
