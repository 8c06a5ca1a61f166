// The filter preview worker's thread, built into the ThreadSanitizer pass as well: the
// canvas's job body runs a real filter in a scratch session on "filter-preview" while the
// main thread renders the same shared document and paints a copy of it (tiles shared
// between the two, written copy-on-write); a worker dropped while its job runs leaves the
// job to send into nothing; a job cancelled for a newer key has its answer dropped. The
// waits are on the job's wake call, never on a clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

#include "base/json.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "background/preview/filter_preview_worker.hpp"

namespace brevanto::background {
namespace filter_preview_threads_test {

using filter_preview_worker::Request;
using filter_preview_worker::Worker;
using filter_preview_worker::filter_preview_job;

// A white 256 x 256 document with a raster layer of a gradient over it (one tile).
Document gradient_doc() {
  Document d = Document::with_background("d", 256, 256, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  Layer top = Layer::raster("gradient", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> samples;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) samples.insert(samples.end(), {x / 255.0f, y / 255.0f, 0.5f, 1.0f});
  top.content.get_if<LayerContent::Raster>()->write_region(Rect{0, 0, 256, 256}, samples);
  d.layers.push_back(std::move(top));
  return d;
}

FilterPreviewKey blur_key(const Document& d, std::uint64_t revision) {
  FilterPreviewKey k;
  k.layer = d.layers.back().id;
  k.command = "filter.blur.gaussianBlur";
  k.params = json::Object{{"radius", 3}};
  k.doc = d.id.value;
  k.revision = revision;
  return k;
}

std::shared_ptr<const Document> filtered(const Request& r) {
  return filtered_copy(*r.source, r.key.layer, r.key.command, r.key.params, r.key.factor);
}

bool same_pixels(const Buffer& a, const Buffer& b) {
  return a.rect == b.rect && std::ranges::equal(a.pixels, b.pixels);
}

// The preview computed on the worker's thread while the main thread renders and edits the
// document it reads equals the same filter run on the main thread afterwards.
TEST(FilterPreviewThreads, TheWorkerFiltersASharedDocumentWhileTheMainThreadEditsACopy) {
  const auto source = std::make_shared<const Document>(gradient_doc());
  // Shared with the job, which may still be inside its wake call when the test ends.
  const auto woke = std::make_shared<std::counting_semaphore<4>>(0);
  Worker worker(filter_preview_job(filtered, [woke] { woke->release(); }));
  const FilterPreviewKey key = blur_key(*source, 1);
  ASSERT_EQ(worker.start(key, source), std::nullopt);
  EXPECT_TRUE(worker.running());

  // Meanwhile, on this thread: the source rendered, a copy painted and rendered.
  const auto shown = flatten(source);
  ASSERT_TRUE(shown);
  Document edited = *source;
  std::vector<float> red(64 * 64 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 1.0f;
  edited.layers.back().content.get_if<LayerContent::Raster>()->write_region(Rect{0, 0, 64, 64}, red);
  const auto edited_shown = flatten(std::make_shared<const Document>(edited));
  ASSERT_TRUE(edited_shown);
  EXPECT_FALSE(same_pixels(*shown, *edited_shown));
  worker.supersede(blur_key(*source, 2), 0.0);

  woke->acquire();  // the job sent its result
  auto polled = worker.poll();
  ASSERT_TRUE(polled.has_value());
  ASSERT_TRUE(*polled) << polled->error();
  EXPECT_TRUE(same_key((*polled)->key, key));
  ASSERT_TRUE((*polled)->result) << (*polled)->result.error();
  const filter_preview_worker::Computed& c = *(*polled)->result;
  ASSERT_NE(c.doc, nullptr);
  ASSERT_TRUE(c.composite.has_value());
  EXPECT_FALSE(worker.running());

  const auto oracle = filtered({key, source});
  ASSERT_NE(oracle, nullptr);
  const auto oracle_shown = flatten(oracle);
  ASSERT_TRUE(oracle_shown);
  EXPECT_TRUE(same_pixels(*c.composite, *oracle_shown));
  EXPECT_FALSE(same_pixels(*c.composite, *shown)) << "the blur changed the gradient";
  // The source the worker read is as it was made.
  const auto again = flatten(source);
  ASSERT_TRUE(again);
  EXPECT_TRUE(same_pixels(*again, *shown));
}

// A worker dropped while its job runs: the job finishes on its own thread, sends into
// nothing and ends.
TEST(FilterPreviewThreads, AJobWhoseWorkerIsGoneSendsIntoNothing) {
  const auto source = std::make_shared<const Document>(gradient_doc());
  // Shared with the job, which outlives the worker and may outlive the test's wait.
  struct Gates {
    std::latch entered{1}, release{1};
    std::binary_semaphore woke{0};
  };
  const auto g = std::make_shared<Gates>();
  {
    Worker worker(filter_preview_job(
        [g](const Request& r) {
          g->entered.count_down();
          g->release.wait();
          return filtered(r);
        },
        [g] { g->woke.release(); }));
    ASSERT_EQ(worker.start(blur_key(*source, 1), source), std::nullopt);
    g->entered.wait();
  }
  g->release.count_down();
  g->woke.acquire();  // the job ran to its end after its send found no receiver
}

// A job cancelled for a newer key sees its handle cancelled, and whatever it answers is
// dropped: the worker is free at once to start the wanted key, whose job runs on a handle
// of its own and answers.
TEST(FilterPreviewThreads, ACancelledJobsAnswerIsDroppedAndTheNextJobRunsAfresh) {
  const auto source = std::make_shared<const Document>(gradient_doc());
  struct Gates {
    std::counting_semaphore<4> entered{0}, release{0}, woke{0};
    std::atomic<int> cancelled_seen{0};
  };
  const auto g = std::make_shared<Gates>();
  Worker worker(filter_preview_job(
      [g](const Request& r) {
        g->entered.release();
        g->release.acquire();
        if (r.job.is_cancelled()) g->cancelled_seen.fetch_add(1);
        return filtered(r);
      },
      [g] { g->woke.release(); }));
  const FilterPreviewKey first = blur_key(*source, 1), second = blur_key(*source, 2);
  ASSERT_EQ(worker.start(first, source), std::nullopt);
  g->entered.acquire();
  worker.cancel_unless(first);  // its own key: nothing happens
  worker.cancel_unless(second);
  g->release.release();
  g->woke.acquire();
  EXPECT_EQ(g->cancelled_seen.load(), 1);
  EXPECT_FALSE(worker.poll().has_value()) << "the cancelled job's answer is dropped";
  EXPECT_FALSE(worker.running());
  ASSERT_EQ(worker.start(second, source), std::nullopt);
  g->entered.acquire();
  worker.cancel_unless(second);
  g->release.release();
  g->woke.acquire();
  EXPECT_EQ(g->cancelled_seen.load(), 1) << "the new job's handle is not cancelled";
  auto polled = worker.poll();
  ASSERT_TRUE(polled.has_value());
  ASSERT_TRUE(*polled) << polled->error();
  EXPECT_TRUE(same_key((*polled)->key, second));
  ASSERT_TRUE((*polled)->result);
  EXPECT_NE((*polled)->result->doc, nullptr);
}

}  // namespace filter_preview_threads_test
}  // namespace brevanto::background
