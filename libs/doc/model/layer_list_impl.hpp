// The members of LayerList that need Layer complete (doc/model/layer_list.hpp states the
// rules). Included by doc/model/layer.hpp below the definition of Layer; include that
// header, not this one.
#pragma once

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "doc/model/layer_list.hpp"

namespace brevanto {

// Copies the layers but not the summary: each block deletes its own summary when it is destroyed,
// and the copy is made in order to be written, which would make a copied summary stale.
inline LayerList::Block::Block(const Block& o) : items(o.items) {}

// Only a block this list alone holds is written, so no other thread reads the summary.
inline void LayerList::Block::forget_summary() noexcept {
  if (summary.load(std::memory_order_relaxed) != nullptr) drop_summary();
}

inline LayerList& LayerList::operator=(LayerList&& o) noexcept {
  // After the swap `taken` holds this list's former contents and releases them on return.
  LayerList taken(std::move(o));
  swap(taken);
  return *this;
}

// Exchanges only the index pointer and the count, touching no layer. Iterators reach the blocks
// through their list, so an iterator keeps its list and sees the swapped contents.
inline void LayerList::swap(LayerList& o) noexcept {
  index_.swap(o.index_);
  std::swap(size_, o.size_);
}

template <class It>
  requires(!std::is_integral_v<It>)
LayerList::LayerList(It first, It last) {
  for (; first != last; ++first) push_back(*first);
}

inline LayerList::LayerList(std::initializer_list<Layer> layers)
    : LayerList(layers.begin(), layers.end()) {}
inline LayerList::LayerList(const std::vector<Layer>& layers)
    : LayerList(layers.begin(), layers.end()) {}
inline LayerList::LayerList(std::vector<Layer>&& layers) {
  for (Layer& l : layers) push_back(std::move(l));
  // Leaves the source empty instead of full of moved-from layers.
  layers.clear();
}
inline LayerList::LayerList(std::size_t n) { resize(n); }

inline std::vector<Layer> LayerList::to_vector() const {
  std::vector<Layer> out;
  out.reserve(size_);
  if (index_)
    for (const auto& b : index_->blocks) out.insert(out.end(), b->items.begin(), b->items.end());
  return out;
}

inline LayerList::operator std::vector<Layer>() const { return to_vector(); }

inline LayerList::const_reverse_iterator LayerList::rbegin() const noexcept {
  return const_reverse_iterator(end());
}
inline LayerList::const_reverse_iterator LayerList::rend() const noexcept {
  return const_reverse_iterator(begin());
}
inline LayerList::const_reverse_iterator LayerList::crbegin() const noexcept { return rbegin(); }
inline LayerList::const_reverse_iterator LayerList::crend() const noexcept { return rend(); }
inline LayerList::reverse_iterator LayerList::rbegin() noexcept { return reverse_iterator(end()); }
inline LayerList::reverse_iterator LayerList::rend() noexcept { return reverse_iterator(begin()); }

// Turns a position into its block and the offset inside it. Needs i < size_, and so an existing
// index. `ends[b]` is the number of layers in blocks 0 to b, so block b covers the positions from
// ends[b - 1] up to but not including ends[b].
inline std::pair<std::size_t, std::size_t> LayerList::locate(std::size_t i) const noexcept {
  const auto& ends = index_->ends;
  // A list built by appending holds full blocks: block i / kBlockSize then holds i, and
  // the search is skipped.
  const std::size_t guess = i / kBlockSize;
  if (guess < ends.size() && ends[guess] > i && (guess == 0 || ends[guess - 1] <= i))
    return {guess, i - (guess == 0 ? 0 : ends[guess - 1])};
  // The first end greater than i belongs to the block holding i. With ends {3, 7, 9}, position 5
  // gives block 1, offset 2, and position 3 gives block 1, offset 0.
  const std::size_t b =
      static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), i) - ends.begin());
  return {b, i - (b == 0 ? 0 : ends[b - 1])};
}

// Gives an index that this list alone holds: a new one for an empty list, the present one if
// unshared, else a copy. The copy still points to the same blocks, which block_mut then copies one
// by one as they are written.
inline LayerList::Index& LayerList::index_mut() {
  // Only lists reach an index, and copying this list while it is written would be a data
  // race on the list itself, so a count of 1 cannot rise under us. The acquire fence
  // orders this write after the reads of any list on another thread whose release brought
  // the count down to 1 (the same rule as the shared records' holders).
  if (!index_) {
    index_ = std::make_shared<Index>();
  } else if (index_.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
  } else {
    index_ = std::make_shared<Index>(std::as_const(*index_));
  }
  return *index_;
}

inline std::vector<Layer>& LayerList::block_mut(std::size_t b) {
  // The index must be made our own before the block's count is read: copying a shared index raises
  // the count of its blocks. Tested earlier, a block reached through a shared index could show a
  // count of 1 and be written under the other list.
  Index& x = index_mut();
  std::shared_ptr<Block>& p = x.blocks[b];
  if (p.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    // The caller is about to write these layers, so the summary would go stale. The copying branch
    // needs no such step, as a copied block starts without one.
    p->forget_summary();
  } else
    p = std::make_shared<Block>(std::as_const(*p));
  return p->items;
}

// Recomputes the running ends from block b on; the entries before b must already be right. With
// block sizes 3, 4, 2 and b = 1, it starts from 3 and writes 7 and 9.
inline void LayerList::renumber(Index& x, std::size_t b) noexcept {
  x.ends.resize(x.blocks.size());
  std::size_t end = b == 0 ? 0 : x.ends[b - 1];
  for (; b < x.blocks.size(); ++b) x.ends[b] = end += x.blocks[b]->items.size();
}

// Restores the index after block b changed size: an empty block is removed, an oversized one is
// cut in two, and the ends are renumbered. One cut is enough because insertions call this after
// each single layer. Small neighbours are not merged.
inline void LayerList::rebalance(Index& x, std::size_t b) {
  std::vector<Layer>& items = x.blocks[b]->items;
  if (items.empty()) {
    x.blocks.erase(x.blocks.begin() + static_cast<std::ptrdiff_t>(b));
  } else if (items.size() > kBlockSize) {
    auto upper = std::make_shared<Block>();
    // The lower half keeps size / 2 layers, so a block of 5 would split into 2 and 3.
    const auto half = items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2);
    upper->items.assign(std::make_move_iterator(half), std::make_move_iterator(items.end()));
    items.erase(half, items.end());
    x.blocks.insert(x.blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
  }
  renumber(x, b);
  // An emptied list goes back to having no index. This comes last because `x` is the object being
  // released.
  if (x.blocks.empty()) index_.reset();
}

inline const Layer& LayerList::operator[](std::size_t i) const {
  const auto [b, off] = locate(i);
  return index_->blocks[b]->items[off];
}
// Merely calling this counts as a write: it copies a shared index and block and drops the block's
// summary. Read through a const list to keep the sharing.
inline Layer& LayerList::operator[](std::size_t i) {
  const auto [b, off] = locate(i);
  return block_mut(b)[off];
}
inline const Layer& LayerList::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("LayerList::at");
  return (*this)[i];
}
inline Layer& LayerList::at(std::size_t i) {
  if (i >= size_) throw std::out_of_range("LayerList::at");
  return (*this)[i];
}

inline LayerList::const_iterator LayerList::citer_at(std::size_t pos) const noexcept {
  // The end position is block count, offset 0, which is also where ++ arrives after the last
  // layer. Positions beyond the end are clamped to it.
  if (pos >= size_) return const_iterator(this, size_, index_ ? index_->blocks.size() : 0, 0);
  const auto [b, off] = locate(pos);
  return const_iterator(this, pos, b, off);
}
// Making a writable iterator copies nothing; the unsharing waits until it is dereferenced.
inline LayerList::iterator LayerList::iter_at(std::size_t pos) noexcept {
  const const_iterator c = citer_at(pos);
  return iterator(this, c.pos_, c.block_, c.offset_);
}
inline LayerList::const_iterator LayerList::begin() const noexcept { return citer_at(0); }
inline LayerList::const_iterator LayerList::end() const noexcept { return citer_at(size_); }
inline LayerList::const_iterator LayerList::cbegin() const noexcept { return citer_at(0); }
inline LayerList::const_iterator LayerList::cend() const noexcept { return citer_at(size_); }
inline LayerList::iterator LayerList::begin() noexcept { return iter_at(0); }
inline LayerList::iterator LayerList::end() noexcept { return iter_at(size_); }

// Chooses the block and offset for one new layer and makes the index writable, but not yet the
// block. The caller must add the layer through block_mut and then call finish_insert; until then
// the block may be empty and size_ and the ends are behind.
inline std::pair<std::size_t, std::size_t> LayerList::insert_slot(std::size_t pos) {
  Index& x = index_mut();
  if (x.blocks.empty() || (pos == size_ && x.blocks.back()->items.size() >= kBlockSize)) {
    // A new block on top: appending to a full block would split it and leave two half
    // full ones.
    x.blocks.push_back(std::make_shared<Block>());
    x.blocks.back()->items.reserve(kBlockSize);
    renumber(x, x.blocks.size() - 1);
    return {x.blocks.size() - 1, 0};
  }
  // The end is handled apart because locate only accepts positions below size_.
  if (pos == size_) {
    const std::size_t b = x.blocks.size() - 1;
    return {b, x.blocks[b]->items.size()};
  }
  return locate(pos);
}

// Closes what insert_slot opened, once exactly one layer has gone into block b. It relies on
// insert_slot having left the index unshared, since it writes it directly.
inline void LayerList::finish_insert(std::size_t b) {
  ++size_;
  rebalance(*index_, b);
}

inline void LayerList::push_back(const Layer& l) {
  Layer copy = l;  // `l` may live in this list
  push_back(std::move(copy));
}
inline void LayerList::push_back(Layer&& l) {
  const auto [b, off] = insert_slot(size_);
  std::vector<Layer>& items = block_mut(b);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(off), std::move(l));
  finish_insert(b);
}
template <class... A>
Layer& LayerList::emplace_back(A&&... a) {
  // The layer is complete before the list changes, so the arguments may refer to layers of this
  // list.
  push_back(Layer(std::forward<A>(a)...));
  return back();
}
// Needs a non-empty list: with size_ at 0 the subtraction wraps around.
inline void LayerList::pop_back() { erase(citer_at(size_ - 1)); }

inline LayerList::iterator LayerList::insert(const_iterator pos, Layer&& l) {
  const std::size_t at = pos.pos_;
  const auto [b, off] = insert_slot(at);
  std::vector<Layer>& items = block_mut(b);
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(off), std::move(l));
  finish_insert(b);
  // Looked up again by position, since a split may have moved the new layer to another block.
  return iter_at(at);
}
inline LayerList::iterator LayerList::insert(const_iterator pos, const Layer& l) {
  Layer copy = l;  // `l` may live in this list
  return insert(pos, std::move(copy));
}
template <class It>
  requires(!std::is_integral_v<It>)
LayerList::iterator LayerList::insert(const_iterator pos, It first, It last) {
  // Copied out first: the range may be this list's own.
  std::vector<Layer> taken(first, last);
  const std::size_t at = pos.pos_;
  // Every round finds its place anew because the previous insertion may have split a block. Two
  // layers inserted at 2 go to positions 2 and 3, keeping their order.
  for (std::size_t i = 0; i < taken.size(); ++i) insert(citer_at(at + i), std::move(taken[i]));
  return iter_at(at);
}
inline LayerList::iterator LayerList::insert(const_iterator pos,
                                             std::initializer_list<Layer> layers) {
  return insert(pos, layers.begin(), layers.end());
}
template <class... A>
LayerList::iterator LayerList::emplace(const_iterator pos, A&&... a) {
  return insert(pos, Layer(std::forward<A>(a)...));
}

// Removes the range one block at a time. `from` stays fixed because later layers slide down to it.
// With blocks of 4, 4, 4, erasing [2, 9) takes 2 layers from the first block, then the whole
// second block, then 1 layer of the third. An empty range copies nothing.
inline LayerList::iterator LayerList::erase(const_iterator first, const_iterator last) {
  const std::size_t from = first.pos_;
  std::size_t count = last.pos_ - first.pos_;
  while (count > 0) {
    const auto [b, off] = locate(from);
    std::vector<Layer>& items = block_mut(b);
    const std::size_t k = std::min(count, items.size() - off);
    // Moved out before they are destroyed, so the index is consistent should a layer's
    // destructor run code that reads it (it does not today; this costs nothing).
    std::vector<Layer> removed(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(off)),
                               std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(off + k)));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(off),
                items.begin() + static_cast<std::ptrdiff_t>(off + k));
    size_ -= k;
    count -= k;
    // `items` must not be used after this call, which may free its block. If the list is now empty
    // the index is gone too, but then count is 0 and the loop ends.
    rebalance(*index_, b);
  }
  return iter_at(from);
}
inline LayerList::iterator LayerList::erase(const_iterator pos) { return erase(pos, pos + 1); }

// Drops this list's hold on the index without first copying anything shared; other lists keep
// their layers.
inline void LayerList::clear() noexcept {
  LayerList old;
  swap(old);
}

inline void LayerList::resize(std::size_t n) {
  if (n < size_) {
    erase(citer_at(n), citer_at(size_));
  } else {
    while (size_ < n) push_back(Layer());
  }
}

inline bool LayerList::operator==(const LayerList& o) const {
  // The sizes are compared first, so `o` can be walked without a check for its end.
  return size_ == o.size_ && std::equal(begin(), end(), o.begin());
}
inline bool LayerList::operator==(const std::vector<Layer>& o) const {
  return size_ == o.size() && std::equal(begin(), end(), o.begin());
}

inline std::size_t LayerList::block_count() const noexcept {
  return index_ ? index_->blocks.size() : 0;
}
inline const std::vector<Layer>& LayerList::block(std::size_t b) const {
  return index_->blocks[b]->items;
}
inline std::size_t LayerList::block_start(std::size_t b) const {
  return b == 0 ? 0 : index_->ends[b - 1];
}
// Valid for comparison only while the block is held, since a freed address can be reused. A block
// held by one list is also written in place, so the same address does not prove unchanged layers.
inline const void* LayerList::block_identity(std::size_t b) const noexcept {
  return index_->blocks[b].get();
}
// True means the same stored layers, known without reading them. False proves no difference, as
// separate blocks may hold equal layers. A block number out of range gives false.
inline bool LayerList::same_block(std::size_t b, const LayerList& o,
                                  std::size_t ob) const noexcept {
  return index_ && o.index_ && b < index_->blocks.size() && ob < o.index_->blocks.size() &&
         index_->blocks[b] == o.index_->blocks[ob];
}
// A kept summary is current: it is built only while the block is shared and dropped
// before the block is written in place.
inline const LayerBlockSummary* LayerList::block_summary(std::size_t b) const {
  // The acquire pairs with the publishing exchange in build_block_summary, so a summary seen here
  // is seen complete. The block owns it. The result can be null: no summary is built for a block
  // held by this list alone.
  if (const LayerBlockSummary* s = index_->blocks[b]->summary.load(std::memory_order_acquire)) return s;
  return build_block_summary(b);
}

inline std::size_t LayerList::unshared_block_count() const noexcept {
  // With a shared index every block is reachable from another list, whatever its own count says.
  if (!index_ || index_.use_count() != 1) return 0;
  std::size_t n = 0;
  for (const auto& b : index_->blocks) n += b.use_count() == 1 ? 1 : 0;
  return n;
}

template <class P>
std::size_t LayerList::erase_where(P& pred) {
  std::size_t erased = 0;
  for (std::size_t i = 0; i < size_;) {
    // Tested through the const operator so that layers which stay do not unshare their blocks.
    // After an erase the next layer has moved to i, so i advances only past kept layers.
    if (pred(std::as_const(*this)[i])) {
      erase(citer_at(i));
      ++erased;
    } else {
      ++i;
    }
  }
  return erased;
}

// Moves the non-empty children lists of this list's groups into `out`, one level deep; the lists
// taken may hold groups themselves. Shared indexes and blocks are passed over because other lists
// still show those children.
inline void LayerList::take_nested_children(std::vector<LayerList>& out) {
  if (!index_ || index_.use_count() != 1) return;
  for (const auto& b : index_->blocks) {
    if (b.use_count() != 1) continue;
    // The summary counts descendants, so it no longer fits once the children leave.
    b->forget_summary();
    for (Layer& l : b->items)
      if (auto* g = std::get_if<LayerContent::Group>(&l.content.value); g != nullptr && !g->children.empty())
        out.push_back(std::move(g->children));
  }
}

template <bool Const>
typename LayerList::Iter<Const>::reference LayerList::Iter<Const>::operator*() const {
  if constexpr (Const)
    return list_->index_->blocks[block_]->items[offset_];
  else
    return list_->block_mut(block_)[offset_];
}

template <bool Const>
LayerList::Iter<Const>& LayerList::Iter<Const>::operator++() noexcept {
  ++pos_;
  // Checking only one block boundary relies on the index holding no empty block.
  if (++offset_ == list_->index_->blocks[block_]->items.size()) {
    ++block_;
    offset_ = 0;
  }
  return *this;
}

template <bool Const>
LayerList::Iter<Const>& LayerList::Iter<Const>::operator--() noexcept {
  --pos_;
  // Also steps back from the end, whose offset is 0, to the last layer of the last block.
  if (offset_ == 0) {
    --block_;
    offset_ = list_->index_->blocks[block_]->items.size() - 1;
  } else {
    --offset_;
  }
  return *this;
}

template <bool Const>
LayerList::Iter<Const>& LayerList::Iter<Const>::operator+=(difference_type n) noexcept {
  if (n == 0) return *this;
  // Signed arithmetic lets n be negative: position 5 with n = -2 gives 3. A target before the
  // start wraps to a huge value, which citer_at turns into the end.
  const std::size_t pos = static_cast<std::size_t>(static_cast<difference_type>(pos_) + n);
  const auto c = list_->citer_at(pos);
  pos_ = c.pos_;
  block_ = c.block_;
  offset_ = c.offset_;
  return *this;
}

// The span only points into the vector, which must outlive it and not reallocate meanwhile.
inline LayerSpan::LayerSpan(const std::vector<Layer>& layers) noexcept
    : at_(layers.data()), size_(layers.size()) {}

inline const Layer& LayerSpan::operator[](std::size_t i) const {
  return at_ != nullptr ? at_[i] : (*list_)[first_ + i];
}

inline LayerSpan LayerSpan::subspan(std::size_t offset, std::size_t count) const noexcept {
  LayerSpan s = *this;
  s.first_ += offset;
  if (at_ != nullptr) s.at_ += offset;
  // A count of -1 means the rest: offset 4 of 10 layers leaves 6. Another count is taken
  // unchecked, so offset + count must not exceed the size.
  s.size_ = count == static_cast<std::size_t>(-1) ? size_ - offset : count;
  return s;
}

inline LayerSpan::const_iterator& LayerSpan::const_iterator::operator+=(difference_type n) noexcept {
  if (at_ != nullptr) {
    // Three cases: an array moves its pointer, single steps over a list use the cheap ++ and --,
    // and longer jumps search the index once. pos_ has to follow it_ because distance reads it.
    at_ += n;
  } else if (n == 1) {
    ++it_;
    ++pos_;
  } else if (n == -1) {
    --it_;
    --pos_;
  } else {
    it_ += n;
    pos_ = it_.position();
  }
  return *this;
}

inline LayerSpan::const_iterator::difference_type LayerSpan::const_iterator::distance(
    const const_iterator& b) const noexcept {
  return at_ != nullptr ? at_ - b.at_
                        : static_cast<difference_type>(pos_) - static_cast<difference_type>(b.pos_);
}

inline LayerSpan::const_iterator LayerSpan::begin() const noexcept {
  if (list_ != nullptr) return const_iterator(list_->begin() + static_cast<std::ptrdiff_t>(first_));
  return const_iterator(at_);
}
inline LayerSpan::const_iterator LayerSpan::end() const noexcept {
  // If the span reaches the list's end, the jump lands on the list's own end position.
  if (list_ != nullptr) return const_iterator(list_->begin() + static_cast<std::ptrdiff_t>(first_ + size_));
  return const_iterator(at_ + size_);
}

}  // namespace brevanto
