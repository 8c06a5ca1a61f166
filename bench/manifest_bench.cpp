// The native manifest's record conversion for a document of many layers, beside the JSON
// work alone on the same text: saving (the document to its records and their text) against
// writing the parsed text again, loading (the text to its records and the document) against
// parsing it. The layers hold no tiles and no blobs, so only the records are measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/sink.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/document_convert.hpp"

namespace {

using namespace brevanto;

class NoObjects final : public convert::Sink, public convert::Fetch {
 public:
  std::string tile(PixelFormat, const ::brevanto::TileRef&) override { return "t"; }
  std::string blob(const SharedBytes&) override { return "b"; }
  std::expected<std::vector<std::uint8_t>, FormatError> tile(std::string_view,
                                                             std::size_t) override {
    return std::unexpected(FormatError::Corrupt("no tiles"));
  }
  std::expected<SharedBytes, FormatError> blob(std::string_view) override {
    return std::unexpected(FormatError::Corrupt("no blobs"));
  }
};

// `groups` groups of nine pixel layers and one text layer each, every layer with a few
// fields away from their defaults.
Document many_layers(int groups) {
  Document doc = Document::create("bench", 64, 64, ColorMode::Rgb, SampleType::U8);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  for (int g = 0; g < groups; ++g) {
    LayerContent::Group group;
    for (int i = 0; i < 9; ++i) {
      Layer l = Layer::raster("pixels " + std::to_string(i), format);
      l.opacity = 0.5f;
      l.blend = BlendMode::Multiply;
      l.link_group = static_cast<std::uint64_t>(g);
      group.children.push_back(std::move(l));
    }
    TextLayer text;
    text.text = "caption";
    text.font_family = "Serif";
    text.size_pt = 12.0f;
    group.children.push_back(Layer::create("text", LayerContent(std::move(text))));
    doc.layers.push_back(Layer::create("group", LayerContent(std::move(group))));
  }
  return doc;
}

const Document& document() {
  static const Document doc = many_layers(200);
  return doc;
}

const std::string& manifest_text() {
  static const std::string text = [] {
    NoObjects objects;
    auto saved = convert::doc_m(document(), {}, objects);
    return *manifest::write_manifest(saved->manifest);
  }();
  return text;
}

void BM_ManifestSave(benchmark::State& state) {
  for (auto _ : state) {
    NoObjects objects;
    auto saved = convert::doc_m(document(), {}, objects);
    auto text = manifest::write_manifest(saved->manifest);
    benchmark::DoNotOptimize(text);
  }
}

void BM_ManifestLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto m = manifest::read_manifest(manifest_text());
    NoObjects objects;
    convert::Loader loader(objects);
    auto doc = loader.document(m->document);
    benchmark::DoNotOptimize(doc);
  }
}

// The reference: the same text parsed, and the parsed value written again as indented text.
void BM_ReferenceJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::parse(manifest_text(), {.max_depth = 367});
    benchmark::DoNotOptimize(v);
  }
}

void BM_ReferenceJsonWrite(benchmark::State& state) {
  const json::Value v = *json::parse(manifest_text(), {.max_depth = 367});
  for (auto _ : state) {
    TextSink sink(/*pretty=*/true);
    record::write(sink, v);
    benchmark::DoNotOptimize(sink.take());
  }
}

BENCHMARK(BM_ManifestSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceJsonWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace
