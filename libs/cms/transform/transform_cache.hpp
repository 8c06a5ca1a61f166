// The process-wide cache of built transforms, keyed by the two profiles' content hashes and
// the options. Concurrent requests for one key share one build; failed builds are not kept.
// Holds at most 65 transforms: an insertion into a fuller cache empties it first.
#pragma once

#include <expected>
#include <memory>

#include "cms/transform/transform.hpp"

namespace brevanto::transform {

std::expected<std::shared_ptr<const Transform>, CmsError> cached(
    const profile::Profile& source, const profile::Profile& destination,
    TransformOptions options);
// Transforms held now.
std::size_t cached_count();

}  // namespace brevanto::transform
