// The PSD descriptor library and the document-data blocks: reading and writing back a
// 4 MB action descriptor (nested objects, lists, texts and numbers) beside a memcpy of its
// bytes, and opening a PSD of 2000 layers each carrying a "shmd" block with its "cmls"
// layer-comp settings (the comps resource lists four comps), as File > Open does. Shape
// layers: opening and saving a PSD of 500 shape layers of 200 knots each beside parsing
// and serialising the same file's structure alone, and path records to subpaths for 10^6
// knots beside a memcpy of the records. Then open and save of a PSD with 1000 styled
// layers and 200 adjustment layers, the open beside the library's parse of the same bytes.
// Text layers: parsing a 1 MB EngineData payload beside the JSON parser reading a JSON
// text of the same size, and opening a PSD of 500 text layers beside ag-psd's readPsd of
// the same file (timed inside node, so its start-up is not counted). Opening a layerless
// file whose merged image is one ZIP stream, with the passes of inflation it takes.
// The ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/ids.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/descriptors/vector_map.hpp"
#include "psd/descriptor.hpp"
#include "psd/compression.hpp"
#include "psd/file.hpp"
#include "psd/metadata.hpp"
#include "psd/tests/psd_fixture.hpp"
#include "program_memory.hpp"
#include "ratio_reporter.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/psd/engine_data.hpp"

namespace {

using namespace brevanto;
using psd::Descriptor;
using psd::Value;

// About 4 MB: 20000 entries of a list, each an object of a few items.
const psd::Bytes& big_descriptor() {
  static const psd::Bytes bytes = [] {
    std::vector<Value> list;
    for (int i = 0; i < 20000; ++i)
      list.push_back(Value::obj(Descriptor::create("null")
                                    .with("Nm  ", Value::text_nul("entry number " + std::to_string(i)))
                                    .with("Hrzn", Value::unit_float("#Pxl", i * 0.5))
                                    .with("Vrtc", Value::dbl(-i))
                                    .with("enab", Value::boolean(i % 2 == 0))
                                    .with("compList", Value::list({Value::integer(i), Value::integer(i + 1)}))
                                    .with("Type", Value::enumerated("Ordn", "Trgt"))
                                    .with("data", Value{Value::RawData{psd::Bytes(96, static_cast<std::uint8_t>(i))}})));
    return Descriptor::create("null").with("list", Value::list(std::move(list))).to_bytes();
  }();
  return bytes;
}

void BM_DescriptorReadWrite(benchmark::State& state) {
  const psd::Bytes& in = big_descriptor();
  for (auto _ : state) {
    auto d = Descriptor::from_bytes(in);
    psd::Bytes out = d->to_bytes();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_DescriptorReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DescriptorMemcpy(benchmark::State& state) {
  const psd::Bytes& in = big_descriptor();
  for (auto _ : state) {
    psd::Bytes out(in.size());
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DescriptorMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

const psd::Bytes& many_layers() {
  static const psd::Bytes bytes = [] {
    namespace fx = psd_fixture;
    fx::File f;
    f.width = 64;
    f.height = 64;
    f.merged = fx::Bytes(64 * 64 * 3, 128);
    std::vector<Value> comps;
    for (int c = 1; c <= 4; ++c)
      comps.push_back(Value::obj(Descriptor::create("Comp")
                                     .with("Nm  ", Value::text_nul("Comp " + std::to_string(c)))
                                     .with("compID", Value::integer(c))
                                     .with("capturedInfo", Value::integer(7))));
    f.resources = {{1065, psd::VersionedDescriptor{16, Descriptor::create("CompList").with("list", Value::list(comps))}.to_bytes()}};
    for (int i = 0; i < 2000; ++i) {
      fx::Layer l = fx::layer("Layer " + std::to_string(i), i % 60, i % 60, i % 60 + 4, i % 60 + 4);
      for (std::int16_t c : {0, 1, 2, -1}) l.channels.push_back({c, fx::Bytes(16, static_cast<std::uint8_t>(i)), 1});
      std::vector<Value> settings;
      for (int c = 0; c <= 4; ++c) {
        Descriptor s = Descriptor::create("null").with("enab", Value::boolean((i + c) % 2 == 0));
        s = std::move(s).with("Ofst", Value::obj(Descriptor::create("null").with("Hrzn", Value::integer(c)).with("Vrtc", Value::integer(-c))));
        settings.push_back(Value::obj(std::move(s).with("compList", Value::list({Value::integer(c)}))));
      }
      const psd::Bytes cmls = psd::VersionedDescriptor{16, Descriptor::create("null")
                                                                .with("LyrI", Value::integer(i + 1))
                                                                .with("layerSettings", Value::list(std::move(settings)))}
                                  .to_bytes();
      l.blocks = {{"shmd", psd::write_shmd(std::vector{psd::MetadataItem{psd::code("8BIM"), psd::code("cmls"), false, {}, cmls}})}};
      f.layers.push_back(std::move(l));
    }
    return fx::write(f);
  }();
  return bytes;
}

void BM_OpenPsdWithComps(benchmark::State& state) {
  const psd::Bytes& in = many_layers();
  std::size_t comps = 0;
  for (auto _ : state) {
    auto r = io::import("comps.psd", in, io::ImportOptions{});
    comps = r ? r->document.layer_comps.size() : 0;
    benchmark::DoNotOptimize(comps);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
  state.counters["comps"] = static_cast<double>(comps);
}
BENCHMARK(BM_OpenPsdWithComps)->Unit(benchmark::kMillisecond)->UseRealTime();

// A layerless RGBA file of 4096 x 4096 pixels with one extra channel, its merged image one
// ZIP stream of noise beside flat runs: the open reads the Background and the alpha
// channel from it; "inflates" counts the passes of inflation over the stream per open
// (the open's one read of the stream is also its check).
const psd::Bytes& zip_merged() {
  static const psd::Bytes bytes = [] {
    namespace fx = psd_fixture;
    const std::uint32_t side = bench_scale::scaled<std::uint32_t>(4096);
    fx::File f;
    f.width = side;
    f.height = side;
    f.channels = 5;
    f.layer_section = false;
    f.merged_method = 2;
    f.merged.resize(std::size_t{side} * side * 5);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < f.merged.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      f.merged[i] = (i / 64) % 2 == 0 ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>(i / 4096);
    }
    return fx::write(f);
  }();
  return bytes;
}

void BM_OpenZipMergedImage(benchmark::State& state) {
  const psd::Bytes& in = zip_merged();
  std::uint64_t inflates = 0;
  for (auto _ : state) {
    psd::decoded_buffers::reset();
    auto r = io::import("zip.psd", in, io::ImportOptions{});
    inflates = psd::decoded_buffers::inflates();
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
  state.counters["inflates"] = static_cast<double>(inflates);
}
BENCHMARK(BM_OpenZipMergedImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 500 shape layers, each a closed subpath of 200 smooth knots with a solid fill, a stroke
// and the stored pixels of its 32 x 32 box, on a 512 x 512 canvas.
const psd::Bytes& many_shapes() {
  static const psd::Bytes bytes = [] {
    namespace fx = psd_fixture;
    constexpr std::uint32_t side = 512;
    fx::File f;
    f.width = f.height = side;
    f.merged = fx::Bytes(std::size_t{side} * side * 3, 255);
    for (int i = 0; i < 500; ++i) {
      const int x0 = (i * 37) % 480, y0 = (i * 53) % 480;
      ShapeLayer shape;
      Subpath sp;
      sp.closed = true;
      for (int k = 0; k < 200; ++k) {
        const double a = 6.283185307179586 * k / 200;
        const Point at{x0 + 16 + 15 * std::cos(a), y0 + 16 + 15 * std::sin(a)};
        const Point d{-0.2 * std::sin(a), 0.2 * std::cos(a)};
        sp.knots.push_back(Knot{at, {at.x - d.x, at.y - d.y}, {at.x + d.x, at.y + d.y}, true});
      }
      shape.path.subpaths.push_back(std::move(sp));
      shape.stroke = ShapeStroke{};
      const Fill fill{Fill::Solid{Color{ColorMode::Rgb, {float(i % 7) / 7, 0.5f, 0.25f, 0}, 1}}};
      fx::Layer l = fx::layer("Shape " + std::to_string(i), y0, x0, y0 + 32, x0 + 32);
      for (std::int16_t c : {0, 1, 2, -1}) l.channels.push_back({c, fx::Bytes(32 * 32, static_cast<std::uint8_t>(i)), 1});
      l.blocks = {{"vmsk", io::vector_map::vmsk_bytes(shape.path, 0, side, side)},
                  {"vscg", io::vector_map::vscg_bytes(fill)},
                  {"vstk", io::vector_map::vstk_bytes(shape.stroke, true, 72)}};
      f.layers.push_back(std::move(l));
    }
    return fx::write(f);
  }();
  return bytes;
}

// A document of 1000 small layers carrying four effects each (drop shadow, outer glow,
// colour overlay, stroke) and 200 adjustment layers of the sixteen kinds in turn, saved
// as PSD by our writer once.
const Document& styled_document() {
  static const Document doc = [] {
    Document d = Document::create("styled", 64, 64, ColorMode::Rgb, SampleType::U8);
    const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
    effects::Shadow shadow;
    shadow.common = {true, BlendMode::Multiply, 0.75f};
    shadow.distance = 3, shadow.size = 2, shadow.angle = 120;
    effects::Glow glow;
    glow.common = {true, BlendMode::Screen, 0.5f};
    glow.paint = Color{ColorMode::Rgb, {1, 1, 0, 0}, 1};
    glow.size = 4;
    effects::StrokeFx stroke{{true, BlendMode::Normal, 1.0f}, 2, effects::StrokePosition::Outside, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}};
    const std::vector<Adjustment> kinds{adjust::BrightnessContrast{10, 5, false}, adjust::Levels{}, adjust::Curves{}, adjust::Exposure{},
                                        adjust::Vibrance{10, 0}, adjust::HueSaturation{}, adjust::ColorBalance{}, adjust::BlackWhite{},
                                        adjust::PhotoFilter{}, adjust::ChannelMixer{}, adjust::ColorLookup{}, adjust::Invert{},
                                        adjust::Posterize{}, adjust::Threshold{},
                                        adjust::GradientMap{{{0, {0, 0, 0}}, {1, {1, 1, 1}}}, false, false}, adjust::SelectiveColor{}};
    for (int i = 0; i < 1200; ++i) {
      if (i % 6 == 5) {
        Layer a = Layer::create("Adjustment " + std::to_string(i), LayerContent(kinds[std::size_t(i / 6) % kinds.size()]));
        a.visible = false;
        d.layers.push_back(std::move(a));
        continue;
      }
      Layer l = Layer::raster("Layer " + std::to_string(i), rgba);
      const int x = i % 56, y = (i / 56) % 56;
      l.content.get<LayerContent::Raster>().write_region(Rect{x, y, x + 4, y + 4}, std::vector<float>(64, 0.5f));
      l.effects->items = {effects::DropShadow(shadow), effects::OuterGlow(glow),
                          effects::ColorOverlay{{true, BlendMode::Normal, 0.3f}, Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}},
                          effects::Stroke(stroke)};
      l.visible = i % 50 == 0;  // a few drawn: the merged image stays part of the save
      d.layers.push_back(std::move(l));
    }
    return d;
  }();
  return doc;
}

const psd::Bytes& styled_file() {
  static const psd::Bytes bytes = [] {
    auto r = io::export_(styled_document(), "styled.psd", {});
    return r ? std::move(r->bytes) : psd::Bytes{};
  }();
  return bytes;
}

void BM_OpenSaveShapes(benchmark::State& state) {
  const psd::Bytes& in = many_shapes();
  std::size_t written = 0;
  for (auto _ : state) {
    auto r = io::import("shapes.psd", in, io::ImportOptions{});
    auto out = io::export_(r->document, "shapes.psd", {});
    written = out ? out->bytes.size() : 0;
    benchmark::DoNotOptimize(written);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_OpenSaveShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the file's structure parsed and serialised again, no mapping. Parsed as
// File > Open parses it, its channel data left where it lies in the input, so that the
// reference does not copy bytes the open never copies.
void BM_ParseWriteShapesFile(benchmark::State& state) {
  const psd::Bytes& in = many_shapes();
  for (auto _ : state) {
    auto f = psd::PsdFile::from_bytes_borrowed(in);
    auto out = f->to_bytes();
    benchmark::DoNotOptimize(out->data());
  }
}
BENCHMARK(BM_ParseWriteShapesFile)->Unit(benchmark::kMillisecond)->UseRealTime();

const psd::PathData& million_knots() {
  static const psd::PathData records = [] {
    std::vector<psd::PsdSubpath> subs(1000);
    for (std::size_t s = 0; s < subs.size(); ++s) {
      subs[s].closed = s % 2 == 0;
      subs[s].operation = 1;
      for (int k = 0; k < 1000; ++k) {
        const double v = (k % 97) / 97.0;
        subs[s].knots.push_back(psd::PsdKnot{{v, 1 - v}, {v, v}, {1 - v, v}, k % 3 == 0});
      }
    }
    return psd::PathData::from_subpaths(subs, false);
  }();
  return records;
}

void BM_RecordsToSubpaths(benchmark::State& state) {
  const psd::PathData& records = million_knots();
  for (auto _ : state) {
    const Path p = io::vector_map::path_from_records(records, 4096, 4096);
    benchmark::DoNotOptimize(p.subpaths.data());
  }
  state.counters["records"] = static_cast<double>(records.records.size());
}
BENCHMARK(BM_RecordsToSubpaths)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordsMemcpy(benchmark::State& state) {
  const psd::PathData& records = million_knots();
  for (auto _ : state) {
    std::vector<psd::PathRecord> copy(records.records.size());
    std::memcpy(copy.data(), records.records.data(), copy.size() * sizeof(psd::PathRecord));
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_RecordsMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's parse of the file alone: the reference the mapping is measured beside,
// borrowing the channel data as the open's own parse does.
void BM_ParseStyledPsd(benchmark::State& state) {
  const psd::Bytes& in = styled_file();
  for (auto _ : state) {
    auto f = psd::PsdFile::from_bytes_borrowed(in);
    benchmark::DoNotOptimize(f);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_ParseStyledPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenStyledPsd(benchmark::State& state) {
  const psd::Bytes& in = styled_file();
  std::size_t effects = 0;
  for (auto _ : state) {
    auto r = io::import("styled.psd", in, io::ImportOptions{});
    effects = 0;
    if (r)
      for (const Layer& l : r->document.layers) effects += l.effects->items.size();
    benchmark::DoNotOptimize(effects);
  }
  state.counters["effects"] = static_cast<double>(effects);
}
BENCHMARK(BM_OpenStyledPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveStyledPsd(benchmark::State& state) {
  const Document& doc = styled_document();
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = io::export_(doc, "styled.psd", {});
    size = r ? r->bytes.size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveStyledPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- Text layers ------------------------------------------------------------------------

namespace ed = text::engine_data;

// About 1 MB of EngineData: style runs as a type-tool block holds them.
const std::string& big_engine_data() {
  static const std::string bytes = [] {
    ed::Value::Array runs;
    ed::Value::Array lengths;
    for (int i = 0; runs.size() < 2600; ++i) {
      runs.push_back(ed::Value::dict({{"StyleSheet", ed::Value::dict({{"StyleSheetData",
          ed::Value::dict({{"Font", ed::Value::integer(i % 7)}, {"FontSize", ed::Value::real(12.5 + i % 30)},
                           {"FauxBold", ed::Value::boolean(i % 2 == 0)}, {"AutoLeading", ed::Value::boolean(true)},
                           {"Leading", ed::Value::real(0)}, {"HorizontalScale", ed::Value::real(1)},
                           {"Tracking", ed::Value::integer(i % 50)}, {"AutoKerning", ed::Value::boolean(true)},
                           {"Kerning", ed::Value::integer(0)}, {"BaselineShift", ed::Value::real(0.25)},
                           {"FillColor", ed::Value::dict({{"Type", ed::Value::integer(1)},
                               {"Values", ed::Value::array({ed::Value::real(1), ed::Value::real(0.2), ed::Value::real(0.4),
                                                            ed::Value::real(i % 10 / 10.0)})}})}})}})}}));
      lengths.push_back(ed::Value::integer(1 + i % 9));
    }
    return ed::write(ed::Value::dict({{"EngineDict", ed::Value::dict({{"Editor", ed::Value::dict({{"Text", ed::Value::str(std::string(20000, 'x'))}})},
        {"StyleRun", ed::Value::dict({{"RunArray", ed::Value::array(std::move(runs))}, {"RunLengthArray", ed::Value::array(std::move(lengths))}})}})}}));
  }();
  return bytes;
}

// A JSON text of the same size, of the same shape: objects of numbers and flags in arrays.
const std::string& json_of_same_size() {
  static const std::string text = [] {
    const std::size_t want = big_engine_data().size();
    json::Array runs;
    std::string out;
    for (int i = 0; out.size() < want; ++i) {
      for (int k = 0; k < 100; ++k, ++i)
        runs.push_back(json::Object{{"Font", json::Value(i % 7)}, {"FontSize", json::Value(12.5 + i % 30)},
                                    {"FauxBold", json::Value(i % 2 == 0)}, {"AutoLeading", json::Value(true)},
                                    {"Leading", json::Value(0.0)}, {"HorizontalScale", json::Value(1.0)},
                                    {"Tracking", json::Value(i % 50)}, {"AutoKerning", json::Value(true)},
                                    {"Kerning", json::Value(0)}, {"BaselineShift", json::Value(0.25)},
                                    {"FillColor", json::Object{{"Type", json::Value(1)},
                                        {"Values", json::Array{json::Value(1.0), json::Value(0.2), json::Value(0.4), json::Value(i % 10 / 10.0)}}}}});
      out = json::write_pretty(json::Value(json::Object{{"RunArray", json::Value(runs)}}));
    }
    return out;
  }();
  return text;
}

void BM_EngineDataParse(benchmark::State& state) {
  const std::string& in = big_engine_data();
  for (auto _ : state) {
    ed::Parser p(in);
    auto v = p.value(0);
    benchmark::DoNotOptimize(v);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_EngineDataParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonParseSameSize(benchmark::State& state) {
  const std::string& in = json_of_same_size();
  for (auto _ : state) {
    auto v = json::parse(in);
    benchmark::DoNotOptimize(v);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_JsonParseSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// 500 text layers in two runs each, with their pixels, on a 512 x 512 canvas, saved by our
// own export.
const psd::Bytes& many_text_layers() {
  static const psd::Bytes bytes = [] {
    Document doc = Document::create("text", 512, 512, ColorMode::Rgb, SampleType::U8);
    for (int i = 0; i < 500; ++i) {
      TextLayer t;
      t.text = "Layer " + std::to_string(i) + " text";
      text::CharStyle a, b;
      a.font_family = b.font_family = "Inter";
      a.postscript_name = b.postscript_name = "Inter-Regular";
      a.size_pt = 14.0f;
      b.size_pt = 18.0f;
      b.faux_bold = true;
      t.runs = {text::TextRun{6, a}, text::TextRun{t.text.size() - 6, b}};
      t.transform = Affine::translate(i % 20 * 24, i / 20 * 20 + 16);
      t.cache = Surface::create(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
      const std::vector<std::uint8_t> px(32 * 12 * 4, 200);
      t.cache->write_interleaved(Rect{i % 20 * 24, i / 20 * 20 + 4, i % 20 * 24 + 32, i / 20 * 20 + 16}, px);
      t.sync_summary();
      doc.layers.push_back(Layer::create("Text " + std::to_string(i), LayerContent(std::move(t))));
    }
    auto r = io::export_(doc, "text.psd", {});
    return r ? std::move(r->bytes) : psd::Bytes{};
  }();
  return bytes;
}

void BM_OpenTextPsd(benchmark::State& state) {
  const psd::Bytes& in = many_text_layers();
  std::size_t layers = 0;
  for (auto _ : state) {
    auto r = io::import("text.psd", in, io::ImportOptions{});
    layers = r ? r->document.layers.size() : 0;
    benchmark::DoNotOptimize(layers);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
  state.counters["layers"] = static_cast<double>(layers);
}
BENCHMARK(BM_OpenTextPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 100 smart objects sharing 10 embedded contents of 4000 x 3000 (flat PSD files with raw
// planes, each of other colours), each placed with its own small render.
const std::uint32_t kContentW = bench_scale::scaled<std::uint32_t>(4000), kContentH = bench_scale::scaled<std::uint32_t>(3000);

const Document& smart_document() {
  static const Document built = [] {
    Document doc = Document::create("smart", 400, 300, ColorMode::Rgb, SampleType::U8);
    std::vector<SharedBytes> contents;
    std::vector<SmartContentsId> ids;
    for (int k = 0; k < 10; ++k) {
      psd_fixture::File f;
      // The contents' sides shrink with BREVANTO_BENCH_SCALE (bench_scale.hpp).
      f.width = kContentW, f.height = kContentH;
      f.layer_section = false;
      f.merged.assign(std::size_t{kContentW} * kContentH * 3, static_cast<std::uint8_t>(20 + 20 * k));
      contents.push_back(make_shared_bytes(psd_fixture::write(f)));
      ids.push_back(SmartContentsId{take_next_id()});
    }
    for (int i = 0; i < 100; ++i) {
      SmartObject smart;
      smart.contents_id = ids[std::size_t(i % 10)];
      smart.source = SmartSource(SmartEmbedded{"contents" + std::to_string(i % 10) + ".psd", contents[std::size_t(i % 10)]});
      smart.transform = Affine{{0.01, 0, 0, 0.01, double(i % 10) * 40, double(i / 10) * 30}};
      Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
      cache.write_region(Rect{(i % 10) * 40, (i / 10) * 30, (i % 10) * 40 + 40, (i / 10) * 30 + 30}, std::vector<float>(40 * 30 * 4, 0.5f));
      smart.cache = std::move(cache);
      doc.layers.push_back(Layer::create("Smart " + std::to_string(i), LayerContent(std::move(smart))));
    }
    return doc;
  }();
  return built;
}

const psd::Bytes& many_smart_objects() {
  static const psd::Bytes bytes = [] {
    auto r = io::export_(smart_document(), "smart.psd", {});
    return r ? std::move(r->bytes) : psd::Bytes{};
  }();
  return bytes;
}

// The first save of the same smart objects, their contents embedded from the document.
void BM_SaveNewSmartPsd(benchmark::State& state) {
  const Document& doc = smart_document();
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = io::export_(doc, "new.psd", {});
    size = r ? r->bytes.size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveNewSmartPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenSmartPsd(benchmark::State& state) {
  const psd::Bytes& in = many_smart_objects();
  for (auto _ : state) {
    auto r = io::import("smart.psd", in, io::ImportOptions{});
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(in.size());
}
BENCHMARK(BM_OpenSmartPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveSmartPsd(benchmark::State& state) {
  auto opened = io::import("smart.psd", many_smart_objects(), io::ImportOptions{});
  if (!opened) return;
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = io::export_(opened->document, "again.psd", {});
    size = r ? r->bytes.size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  // Every distinct contents once: the file over the 10 contents' own bytes.
  state.counters["over_contents"] = static_cast<double>(size) / (10.0 * double(kContentW * kContentH * 3 + 1000));
}
BENCHMARK(BM_SaveSmartPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ag-psd's readPsd and writePsd of the smart-object file, in milliseconds (node's start-up
// not included); negative when they can't be run.
std::pair<double, double> ag_psd_smart_ms() {
  if (std::string_view(BREVANTO_NODE).empty() ||
      !std::filesystem::exists(std::string(BREVANTO_NODE_MODULES) + "/ag-psd/package.json"))
    return {-1.0, -1.0};
  testing::TempDir dir("brevanto-psd-bench");
  const auto path = dir.path / "smart.psd";
  const psd::Bytes& bytes = many_smart_objects();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto run = testing::run_tool({BREVANTO_NODE, BREVANTO_PSD_SMART_ORACLE, BREVANTO_NODE_MODULES, "time", path.string(), "3"});
  if (run.status != 0) return {-1.0, -1.0};
  const auto v = json::parse(run.out);
  if (!v || !v->find("read") || !v->find("write")) return {-1.0, -1.0};
  return {v->find("read")->if_number()->as_f64(), v->find("write")->if_number()->as_f64()};
}

// ag-psd's readPsd of the same file, in milliseconds; negative when it can't be run.
double ag_psd_read_ms() {
  if (std::string_view(BREVANTO_NODE).empty() ||
      !std::filesystem::exists(std::string(BREVANTO_NODE_MODULES) + "/ag-psd/package.json"))
    return -1.0;
  testing::TempDir dir("brevanto-psd-bench");
  const auto path = dir.path / "text.psd";
  const psd::Bytes& bytes = many_text_layers();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto run = testing::run_tool({BREVANTO_NODE, BREVANTO_PSD_TEXT_ORACLE, BREVANTO_NODE_MODULES, "time", path.string(), "5"});
  return run.status == 0 ? std::atof(run.out.c_str()) : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_DescriptorReadWrite/"), copy = reporter.time("BM_DescriptorMemcpy/");
  if (ours > 0.0 && copy > 0.0) std::printf("descriptor read and write over memcpy of its bytes: %.2f\n", ours / copy);
  const double shapes = reporter.time("BM_OpenSaveShapes/"), structure = reporter.time("BM_ParseWriteShapesFile/");
  if (shapes > 0.0 && structure > 0.0)
    std::printf("open and save of 500 shape layers over parsing and writing the file alone: %.2f\n", shapes / structure);
  const double subpaths = reporter.time("BM_RecordsToSubpaths/"), records = reporter.time("BM_RecordsMemcpy/");
  if (subpaths > 0.0 && records > 0.0) std::printf("path records to subpaths over memcpy of the records: %.2f\n", subpaths / records);
  const double open = reporter.time("BM_OpenStyledPsd/"), parse = reporter.time("BM_ParseStyledPsd/");
  if (open > 0.0 && parse > 0.0) std::printf("open of the styled PSD over the library's parse of it: %.2f\n", open / parse);
  const double ed_parse = reporter.time("BM_EngineDataParse/"), json_parse = reporter.time("BM_JsonParseSameSize/");
  if (ed_parse > 0.0 && json_parse > 0.0)
    std::printf("EngineData parse over JSON parse of a text of the same size: %.2f\n", ed_parse / json_parse);
  const double text_open = reporter.time("BM_OpenTextPsd/");
  if (text_open > 0.0)
    if (const double peer = ag_psd_read_ms(); peer > 0.0)
      std::printf("open of 500 text layers over ag-psd's readPsd of the file: %.2f (ag-psd %.1f ms)\n", text_open / peer, peer);
  const double smart_open = reporter.time("BM_OpenSmartPsd/"), smart_save = reporter.time("BM_SaveSmartPsd/");
  if (smart_open > 0.0 && smart_save > 0.0)
    if (const auto [read, write] = ag_psd_smart_ms(); read > 0.0 && write > 0.0)
      std::printf("open and save of 100 smart objects sharing 10 contents of 4000 x 3000 over ag-psd's readPsd and writePsd: "
                  "%.2f and %.2f (ag-psd %.1f ms and %.1f ms)\n",
                  smart_open / read, smart_save / write, read, write);
  benchmark::Shutdown();
  return 0;
}
