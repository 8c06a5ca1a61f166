/*
 * Measures tone histograms by rendering a small thumbnail of an altered copy of the document and
 * counting its pixels into 256 bins per channel. The copy either shows one layer alone or hides
 * it, and the document itself is not changed. histograms() is the cached way in: it compares
 * document, layer, parameter key and revision with the single result kept in the canvas's preview
 * sources and computes a new one when they differ.
 */
#include "interface/dialogs/adjust/tone.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "color/convert.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/gpu_canvas/perf.hpp"

namespace brevanto::interface::tone {

namespace {

// Values outside 0..1 land in the end bins; halves round up, so 0.5 gives 127.5 and bin 128.
std::size_t tone_bin(float v) { return std::size_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

bool tone_holds(const Layer& l, LayerId id) {
  if (l.id == id) return true;
  if (const auto* group = l.content.get_if<LayerContent::Group>())
    return std::any_of(group->children.begin(), group->children.end(), [&](const Layer& c) { return tone_holds(c, id); });
  return false;
}

}  // namespace

std::uint64_t key_of(bool isolate_layer, std::uint64_t layer, std::uint8_t space) {
  const std::uint64_t base = isolate_layer ? (std::uint64_t{1} << 61) : (std::uint64_t{1} << 60);
  return base ^ (layer * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{space} << 56);
}

// Descends only into groups on the path to the layer, so siblings are hidden at each depth. Groups
// off the path are hidden as a whole and their children's flags stay as they were.
bool isolate(LayerList& layers, LayerId layer) {
  bool found = false;
  for (Layer& l : layers) {
    const bool holds = tone_holds(l, layer);
    l.visible = holds;
    found = found || holds;
    if (holds && l.id != layer)
      if (auto* group = l.content.get_if<LayerContent::Group>()) (void)isolate(group->children, layer);
  }
  return found;
}

Histograms compute_histograms(const Document& doc, bool isolate_layer, std::uint64_t layer, std::uint8_t space) {
  Document copy = doc;
  if (isolate_layer) {
    (void)isolate(copy.layers, LayerId{layer});
  } else if (Layer* l = copy.layer_mut(LayerId{layer})) {
    l->visible = false;
  }
  Histograms out;
  out.key = key_of(isolate_layer, layer, space);
  out.channels.assign(space == 0 ? 4 : space == 1 ? 5 : 3, std::array<std::uint32_t, 256>{});
  const auto rendered = thumbnail(std::make_shared<const Document>(std::move(copy)), 384);
  // A failed render gives all-zero channels with the key already set, so histograms() caches it
  // like any other result.
  if (!rendered) return out;
  const std::vector<std::uint8_t>& px = rendered->bytes;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    if (px[i + 3] == 0) continue;
    const std::uint8_t r = px[i], g = px[i + 1], b = px[i + 2];
    if (space == 0) {
      ++out.channels[1][r];
      ++out.channels[2][g];
      ++out.channels[3][b];
      // Integer division drops the remainder: 10, 20 and 32 sum to 62 and count in bin 20.
      ++out.channels[0][(unsigned(r) + g + b) / 3];
    } else if (space == 1) {
      const std::array<float, 4> k = rgb_to_cmyk(r / 255.0f, g / 255.0f, b / 255.0f);
      for (std::size_t c = 0; c < 4; ++c) ++out.channels[c + 1][tone_bin(1.0f - k[c])];
      // An ink sum of 1 out of 4 gives 0.75 and bin 191.
      ++out.channels[0][tone_bin(1.0f - (k[0] + k[1] + k[2] + k[3]) / 4.0f)];
    } else {
      const std::array<float, 3> lab = srgb_to_lab(r / 255.0f, g / 255.0f, b / 255.0f);
      ++out.channels[0][tone_bin(lab[0] / 100.0f)];
      ++out.channels[1][tone_bin((lab[1] + 128.0f) / 255.0f)];
      ++out.channels[2][tone_bin((lab[2] + 128.0f) / 255.0f)];
    }
  }
  return out;
}

std::shared_ptr<const Histograms> histograms(BrevantoApp& app, bool isolate_layer, std::uint64_t layer,
                                             std::uint8_t space) {
  const DocState* st = app.session->active_state();
  // The set returned here has no channels at all, so check the size before indexing. It is not
  // cached.
  if (st == nullptr) return std::make_shared<const Histograms>();
  canvas::PreviewSources& ps = canvas::sources(app);
  if (!ps.histograms) ps.histograms = std::make_shared<HistogramCache>();
  HistogramCache& cache = *ps.histograms;
  const std::uint64_t doc = st->doc->id.value, rev = st->revision;
  // Accepted only one revision past the cached one, because the damage read here does not vouch
  // for revisions skipped in between.
  const bool untouched = !st->damage.whole && st->damage.region.is_empty() && cache.revision + 1 == rev;
  if (cache.histograms && cache.doc == doc && cache.layer == layer &&
      cache.histograms->key == key_of(isolate_layer, layer, space) && (cache.revision == rev || untouched)) {
    // Moving the revision forward lets a run of changes without pixels keep the result: cached 7
    // accepts 8, then 9.
    cache.revision = rev;
    return cache.histograms;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto made = std::make_shared<const Histograms>(compute_histograms(*st->doc, isolate_layer, layer, space));
  app.perf.span("histogram", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  cache = HistogramCache{doc, layer, rev, made};
  return made;
}

}  // namespace brevanto::interface::tone
