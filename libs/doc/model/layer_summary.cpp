// The block summaries of layer lists (doc/model/layer_summary.hpp) and the members of
// LayerList that build, keep and free them.
#include "doc/model/layer_summary.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <variant>

#include "doc/model/layer.hpp"

namespace brevanto {

std::optional<std::pair<std::string_view, std::uint64_t>> numbered_name(std::string_view name) {
  const std::size_t space = name.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view digits = name.substr(space + 1);
  if (digits.empty() || digits.size() > 19 || digits.front() == '0') return std::nullopt;
  std::uint64_t n = 0;  // 19 digits stay below 2^64
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  return std::pair{name.substr(0, space), n};
}

namespace {

// Whether two texts of one length hold the same bytes, compared in a loop here: a short
// prefix costs less so than a call to the library's compare.
bool same_bytes(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

const std::vector<std::pair<std::uint64_t, std::uint64_t>>* LayerBlockSummary::runs_of(
    std::string_view prefix) const {
  // Most blocks hold names under one or two short prefixes: each is tested by its length,
  // then byte by byte in place (a library compare costs a call per block), and the sorted
  // search serves the rest.
  if (names.size() <= 4) {
    for (const Numbered& n : names)
      if (n.prefix.size() == prefix.size() && same_bytes(n.prefix, prefix)) return &n.runs;
    return nullptr;
  }
  const auto it = std::lower_bound(names.begin(), names.end(), prefix,
                                   [](const Numbered& a, std::string_view p) { return a.prefix < p; });
  return it != names.end() && it->prefix == prefix ? &it->runs : nullptr;
}

bool LayerBlockSummary::holds_within_range(LayerId id) const {
  return std::binary_search(ids.begin(), ids.end(), id);
}

LayerBlockSummary LayerBlockSummary::of(const std::vector<Layer>& layers) {
  using Wide = unsigned __int128;
  LayerBlockSummary out;
  std::map<std::string_view, std::vector<std::uint64_t>, std::less<>> numbers;
  const auto note = [&](const Layer& l) {
    ++out.layers;
    out.has_video = out.has_video || static_cast<bool>(l.video);
    out.ids.push_back(l.id);
    if (const Surface* px = l.surface()) out.stored_bytes += Wide{px->tiles.size()} * px->tiles.tile_bytes();
    if (l.mask) out.stored_bytes += Wide{l.mask->surface.tiles.size()} * l.mask->surface.tiles.tile_bytes();
    if (const auto n = numbered_name(l.name)) numbers[n->first].push_back(n->second);
  };
  // Descendants through an explicit stack of children lists, so a deep tree cannot exhaust
  // the call stack.
  struct Level {
    LayerList::const_iterator at, end;
    std::size_t depth;  // the groups around this list
  };
  std::vector<Level> stack;
  const auto descend = [&](const Layer& l, std::size_t depth) {
    const auto* g = std::get_if<LayerContent::Group>(&l.content.value);
    if (g == nullptr) return;
    out.list_depth = std::max(out.list_depth, depth + 1);
    if (!g->children.empty()) stack.push_back(Level{g->children.begin(), g->children.end(), depth + 1});
  };
  for (const Layer& top : layers) {
    note(top);
    descend(top, 0);
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.at == level.end) {
        stack.pop_back();
        continue;
      }
      const Layer& l = *level.at;
      ++level.at;
      note(l);
      descend(l, level.depth);  // may move `level`, no longer used
    }
  }
  std::sort(out.ids.begin(), out.ids.end());
  out.ids.erase(std::unique(out.ids.begin(), out.ids.end()), out.ids.end());
  out.ids.shrink_to_fit();
  if (!out.ids.empty()) {
    out.lowest_id = out.ids.front();
    out.highest_id = out.ids.back();
  }
  out.names.reserve(numbers.size());
  for (auto& [prefix, ns] : numbers) {
    std::sort(ns.begin(), ns.end());
    Numbered entry{std::string(prefix), {}};
    for (const std::uint64_t n : ns) {
      if (!entry.runs.empty() && n <= entry.runs.back().second + 1)
        entry.runs.back().second = std::max(entry.runs.back().second, n);
      else
        entry.runs.emplace_back(n, n);
    }
    out.names.push_back(std::move(entry));
  }
  return out;
}

LayerList::Block::~Block() { delete summary.load(std::memory_order_acquire); }

void LayerList::Block::drop_summary() noexcept {
  delete summary.exchange(nullptr, std::memory_order_acquire);
}

const LayerBlockSummary* LayerList::build_block_summary(std::size_t b) const {
  const std::shared_ptr<Block>& p = index_->blocks[b];
  // Held by this list alone, the block may still be written through this list.
  if (index_.use_count() == 1 && p.use_count() == 1) return nullptr;
  const LayerBlockSummary* made = new LayerBlockSummary(LayerBlockSummary::of(p->items));
  const LayerBlockSummary* there = nullptr;
  if (p->summary.compare_exchange_strong(there, made, std::memory_order_acq_rel, std::memory_order_acquire))
    return made;
  delete made;  // another thread published one first
  return there;
}

}  // namespace brevanto
