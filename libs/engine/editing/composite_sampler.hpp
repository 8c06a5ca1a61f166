// The composite of a whole document as the segmentation reads it: rgba renders the
// rectangle in 256-pixel tiles. A render the compositor refuses (a size that overflows,
// memory that can't be had, groups nested too deep) is the read's error with the
// renderer's message, never transparent pixels. Mask All Objects, the smart selections
// and Select Sky all read the document through this one type.
#pragma once

#include <memory>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;

class CompositeSampler final : public segment::Sampler {
 public:
  explicit CompositeSampler(std::shared_ptr<const Document> doc) : doc_(std::move(doc)) {}
  segment::Expected<std::vector<float>> rgba(const Rect& r) override;

 private:
  std::shared_ptr<const Document> doc_;
};

// A segmentation's failure as the engine reports it: a source that can't be read is its
// own message; memory is the engine's allocation error, "not enough memory for {purpose}
// ({detail}); the document was not changed".
EngineError segmentation_error(std::string_view purpose, const segment::Error& e);

}  // namespace brevanto
