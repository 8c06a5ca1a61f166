// LayerBlockSummary: what the tree queries of a new layer need to know about one block of
// a layer list (doc/model/layer_list.hpp) without reading its layers: the numbers N of the
// names "<prefix> N", the ids and the stored bytes of the counted surfaces, over the block's layers and all their descendants.
//
// A summary is built once per block, only for a block that cannot change any more (one
// that another list, or another list's index, shares: the sharing rule forbids writing
// it), and is kept with the block until the block is freed or, left alone again, written.
// Several threads may ask for it at once: the first to finish publishes it with an atomic
// exchange and the others take that one, so nobody reads a summary being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/ids.hpp"

namespace brevanto {

struct Layer;

struct LayerBlockSummary {
  // The numbers of the names "<prefix> N" held under one prefix, as sorted runs of
  // consecutive numbers [first, last] that neither overlap nor touch.
  struct Numbered {
    std::string prefix;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  };
  std::vector<Numbered> names;  // sorted by prefix
  std::vector<LayerId> ids;     // sorted, repeats dropped
  // The lowest and the highest of `ids` (meaningless when `ids` is empty), kept beside the
  // other counts so that ruling a block out by its range reads no more than the summary.
  LayerId lowest_id{}, highest_id{};
  std::size_t layers = 0;       // the layers counted, descendants included
  // The bytes the stored tiles of the layers' counted surfaces (each layer's own surface
  // and its mask's, as Document::counted_surfaces lists them) take, as tiles times tile
  // bytes, each surface counted once per holder.
  unsigned __int128 stored_bytes = 0;
  bool has_video = false;  // a layer carries video
  // How deep the groups nest: the number of groups around the deepest children list (an
  // empty one too) a group of the block holds; 0 without groups.
  std::size_t list_depth = 0;

  // The runs under `prefix`, or null when no name of the block carries it.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>* runs_of(std::string_view prefix) const;
  // Whether a layer of the block, or a descendant, has the id. Ids grow with the order
  // layers are made, so most blocks are ruled out by their range.
  bool holds(LayerId id) const {
    return !ids.empty() && !(id < lowest_id) && !(highest_id < id) && holds_within_range(id);
  }
  bool holds_within_range(LayerId id) const;

  // The summary of these layers and their descendants.
  static LayerBlockSummary of(const std::vector<Layer>& layers);
};

// A name "<prefix> N", N written as std::to_string writes a number from 1 (1 to 19 ASCII
// digits, the first not 0), split into its prefix (everything before the last space) and N.
std::optional<std::pair<std::string_view, std::uint64_t>> numbered_name(std::string_view name);

}  // namespace brevanto
