// The composite of a whole document as the segmentation reads it: rgba renders the
// rectangle in 256-pixel tiles. A render the compositor refuses (a size that overflows,
// memory that can't be had, groups nested too deep) is the read's error with the
// renderer's message, never transparent pixels. Mask All Objects, the smart selections
// and Select Sky all read the document through this one type.
#pragma once

#include <memory>
#include <vector>

#include "algo/segment/sampler.hpp"

namespace brevanto {

struct Document;

class CompositeSampler final : public segment::Sampler {
 public:
  explicit CompositeSampler(std::shared_ptr<const Document> doc) : doc_(std::move(doc)) {}
  segment::Expected<std::vector<float>> rgba(const Rect& r) override;

 private:
  std::shared_ptr<const Document> doc_;
};

}  // namespace brevanto
