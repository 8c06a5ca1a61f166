// The documents the autosave tests save, in the test executable and in the write tool that
// the kill test runs as a child process: both must make the same document for a revision.
#pragma once

#include <cstdint>
#include <string>

#include "format/tests/store_doc_util.hpp"

namespace brevanto::autosave_doc {

// A 64 x 64 document with a layer of every kind, named "rev {revision}", whose bottom
// layer's pixels differ from revision to revision (so each save writes new tiles).
inline Document at_revision(std::uint64_t revision) {
  Document d = store_doc::every_kind(ColorMode::Rgb, SampleType::U8, true);
  d.name = "rev " + std::to_string(revision);
  Surface& base = *d.layers[0].content.get_if<LayerContent::Raster>();
  store_doc::paint(base, Rect{0, 0, 64, 64}, static_cast<std::uint32_t>(100 + revision));
  return d;
}

// The document the store's kill test saves: at_revision's layers and a 1024 x 1024 layer of
// 16 tiles that change with the revision, so a save writes many objects and a kill lands
// among them.
inline Document saved_at_revision(std::uint64_t revision) {
  Document d = at_revision(revision);
  Layer big = Layer::raster("big", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  store_doc::paint(*big.content.get_if<LayerContent::Raster>(), Rect{0, 0, 1024, 1024},
                   static_cast<std::uint32_t>(7000 + revision));
  d.layers.push_back(std::move(big));
  return d;
}

}  // namespace brevanto::autosave_doc
