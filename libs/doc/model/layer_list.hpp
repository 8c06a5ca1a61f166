// LayerList: a list of layers, bottom to top, read and written like std::vector<Layer>,
// whose layers sit in shared copy-on-write blocks, so that copying a list (and with it a
// document for undo) copies one pointer, and an edit copies only the block it touches and
// the block index.
//
// Layout: an index, held behind a shared pointer, lists the blocks in order with the
// position just past each one; a block holds up to kBlockSize layers in a vector of its
// own, also behind a shared pointer. An empty list holds no index.
//
// The sharing rule is the tiles' rule: a block or an index that another list can see is
// never modified. Copying a list shares its index. Const access (the const operator[],
// at, front, back, const iterators) never copies or writes anything, so several threads
// may read one list at once. Mutable access (the non-const operator[], at, front, back,
// and dereferencing a mutable iterator) first gives this list an index of its own when
// the index is shared, then the block being reached its own copy when that is shared, so a
// write through one list never changes what another list reads. A reference obtained by
// mutable access stays exclusive only until the list is next copied; edits that change the
// number of layers (insert, erase, push_back, ...) invalidate references and iterators,
// as a vector's would.
//
// Layer is incomplete here: doc/model/layer.hpp defines it and, below it, the members
// that read or build layers (doc/model/layer_list_impl.hpp). A user includes layer.hpp.
//
// Teardown of deeply nested trees is the group's concern (layer.cpp): a group's destructor
// takes the children lists of its descendants apart level by level, so the destruction of
// a block never recurses into another non-empty one.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace brevanto {

struct Layer;
struct LayerBlockSummary;

class LayerList {
 public:
  // The most layers a block holds; a block that grows past it is split in two halves.
  static constexpr std::size_t kBlockSize = 64;

  using value_type = Layer;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Layer&;
  using const_reference = const Layer&;
  using record_sequence = void;  // stored as a sequence (base/record.hpp)

  template <bool Const>
  class Iter;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  LayerList() noexcept = default;
  LayerList(const LayerList&) noexcept = default;
  LayerList(LayerList&& o) noexcept : index_(std::move(o.index_)), size_(std::exchange(o.size_, 0)) {}
  // Both assignments read `o` before releasing what this list held, so `o` may live
  // inside those layers.
  LayerList& operator=(const LayerList& o) noexcept {
    LayerList copy(o);
    swap(copy);
    return *this;
  }
  LayerList& operator=(LayerList&& o) noexcept;
  ~LayerList() = default;

  LayerList(std::initializer_list<Layer> layers);
  LayerList(const std::vector<Layer>& layers);  // NOLINT: a vector converts implicitly
  LayerList(std::vector<Layer>&& layers);       // NOLINT
  template <class It>
    requires(!std::is_integral_v<It>)
  LayerList(It first, It last);
  explicit LayerList(std::size_t n);

  // The layers in order, copied into a vector.
  std::vector<Layer> to_vector() const;
  explicit operator std::vector<Layer>() const;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Does nothing: blocks are made as layers arrive. Kept for the vector's interface.
  void reserve(std::size_t) noexcept {}

  const Layer& operator[](std::size_t i) const;
  Layer& operator[](std::size_t i);
  // Throws std::out_of_range for an index at or past the end, as a vector does.
  const Layer& at(std::size_t i) const;
  Layer& at(std::size_t i);
  const Layer& front() const { return (*this)[0]; }
  Layer& front() { return (*this)[0]; }
  const Layer& back() const { return (*this)[size_ - 1]; }
  Layer& back() { return (*this)[size_ - 1]; }

  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;
  const_iterator cbegin() const noexcept;
  const_iterator cend() const noexcept;
  iterator begin() noexcept;
  iterator end() noexcept;
  const_reverse_iterator rbegin() const noexcept;
  const_reverse_iterator rend() const noexcept;
  const_reverse_iterator crbegin() const noexcept;
  const_reverse_iterator crend() const noexcept;
  reverse_iterator rbegin() noexcept;
  reverse_iterator rend() noexcept;

  void push_back(const Layer& l);
  void push_back(Layer&& l);
  template <class... A>
  Layer& emplace_back(A&&... a);
  void pop_back();
  // Each returns an iterator to the first layer inserted (to `pos` when none is).
  iterator insert(const_iterator pos, const Layer& l);
  iterator insert(const_iterator pos, Layer&& l);
  template <class It>
    requires(!std::is_integral_v<It>)
  iterator insert(const_iterator pos, It first, It last);
  iterator insert(const_iterator pos, std::initializer_list<Layer> layers);
  template <class... A>
  iterator emplace(const_iterator pos, A&&... a);
  // Each returns an iterator to the layer after the last one erased.
  iterator erase(const_iterator pos);
  iterator erase(const_iterator first, const_iterator last);
  void clear() noexcept;
  // New layers are default-constructed.
  void resize(std::size_t n);
  void swap(LayerList& o) noexcept;
  friend void swap(LayerList& a, LayerList& b) noexcept { a.swap(b); }
  // Erases the layers for which pred(const Layer&) holds, in order; returns how many.
  template <class P>
  friend std::size_t erase_if(LayerList& list, P pred) {
    return list.erase_where(pred);
  }

  // Layer by layer in order, as a vector compares (Layer equality is not reflexive, so a
  // shared block is compared too).
  bool operator==(const LayerList& o) const;
  bool operator==(const std::vector<Layer>& o) const;

  // ---- block access, for walks that skip what two lists share ----
  std::size_t block_count() const noexcept;
  // The layers of block b (b < block_count()), read only.
  const std::vector<Layer>& block(std::size_t b) const;
  // The position of block b's first layer.
  std::size_t block_start(std::size_t b) const;
  // The block holding position i (i < size()) and i's offset in it.
  std::pair<std::size_t, std::size_t> block_of(std::size_t i) const noexcept { return locate(i); }
  // Whether block b of this list and block ob of `o` are one shared block (so they hold
  // the same layer records without a look).
  bool same_block(std::size_t b, const LayerList& o, std::size_t ob) const noexcept;
  // The identity of block b: equal for two lists exactly when they share that block.
  const void* block_identity(std::size_t b) const noexcept;
  // Whether both lists share one index (and so every block).
  bool same_index(const LayerList& o) const noexcept { return index_ == o.index_; }
  // The number of blocks this list holds that no other list shares.
  std::size_t unshared_block_count() const noexcept;
  // The summary of block b's layers and their descendants (doc/model/layer_summary.hpp),
  // built on the first call and kept with the block, when the block can no longer change
  // (another list or another list's index shares it); null while this list alone holds it,
  // the caller then reads the layers. Safe to call from several threads at once.
  const LayerBlockSummary* block_summary(std::size_t b) const;

  // For a group's destructor (layer.cpp): moves the non-empty children lists of the groups
  // in the blocks that releasing this list would destroy (those no other list shares,
  // under an index no other list shares) to `out`, so that releasing the list destroys no
  // non-empty group. Should another list release a shared block at the same moment, the
  // release here may destroy it with its groups, whose own destructors then do the same
  // one level down: a nesting of the stack per such coincidence, never per tree level.
  void take_nested_children(std::vector<LayerList>& out);

  template <class P>
  std::size_t erase_where(P& pred);

 private:
  struct Block {
    std::vector<Layer> items;
    // Built by block_summary() only while the block is shared, so never stale; dropped
    // when the block, left alone again, is written (block_mut).
    mutable std::atomic<const LayerBlockSummary*> summary{nullptr};

    Block() noexcept = default;
    // A copy starts without a summary: it is about to be written.
    Block(const Block& o);
    Block& operator=(const Block&) = delete;
    ~Block();  // layer_summary.cpp, where the summary is complete
    void forget_summary() noexcept;
    void drop_summary() noexcept;  // layer_summary.cpp
  };
  struct Index {
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<std::size_t> ends;  // ends[b]: the position just past block b
  };

  // The block holding position i (i < size_), and i's offset in it.
  std::pair<std::size_t, std::size_t> locate(std::size_t i) const noexcept;
  // The index for writing, copied first when shared; made when there is none.
  Index& index_mut();
  // Block b's layers for writing, the block copied first when shared. Gives this list an
  // index of its own too.
  std::vector<Layer>& block_mut(std::size_t b);
  // block_summary() once no summary is kept (layer_summary.cpp).
  const LayerBlockSummary* build_block_summary(std::size_t b) const;
  // Recomputes ends from block b on.
  void renumber(Index& x, std::size_t b) noexcept;
  // Splits block b when it holds more than kBlockSize layers; drops it when empty.
  void rebalance(Index& x, std::size_t b);
  // Makes room for one layer at position pos and returns the vector and the offset at
  // which to put it (the caller inserts there, then calls finish_insert).
  std::pair<std::size_t, std::size_t> insert_slot(std::size_t pos);
  void finish_insert(std::size_t b);
  iterator iter_at(std::size_t pos) noexcept;
  const_iterator citer_at(std::size_t pos) const noexcept;

  std::shared_ptr<Index> index_;
  std::size_t size_ = 0;

  template <bool>
  friend class Iter;
};

// A random-access iterator over a list: the list and a position, with the block and the
// offset of that position kept to step without a search. A mutable iterator writes
// through the list's mutable access, so dereferencing it gives its block to this list
// alone first.
template <bool Const>
class LayerList::Iter {
 public:
  using List = std::conditional_t<Const, const LayerList, LayerList>;
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = Layer;
  using difference_type = std::ptrdiff_t;
  using pointer = std::conditional_t<Const, const Layer*, Layer*>;
  using reference = std::conditional_t<Const, const Layer&, Layer&>;

  Iter() noexcept = default;
  Iter(List* list, std::size_t pos, std::size_t block, std::size_t offset) noexcept
      : list_(list), pos_(pos), block_(block), offset_(offset) {}
  // A mutable iterator converts to a const one.
  template <bool C = Const>
    requires C
  Iter(const Iter<false>& o) noexcept  // NOLINT: implicit, as a vector's
      : list_(o.list_), pos_(o.pos_), block_(o.block_), offset_(o.offset_) {}

  reference operator*() const;
  pointer operator->() const { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }

  Iter& operator++() noexcept;
  Iter operator++(int) noexcept {
    Iter t = *this;
    ++*this;
    return t;
  }
  Iter& operator--() noexcept;
  Iter operator--(int) noexcept {
    Iter t = *this;
    --*this;
    return t;
  }
  Iter& operator+=(difference_type n) noexcept;
  Iter& operator-=(difference_type n) noexcept { return *this += -n; }
  friend Iter operator+(Iter it, difference_type n) noexcept { return it += n; }
  friend Iter operator+(difference_type n, Iter it) noexcept { return it += n; }
  friend Iter operator-(Iter it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const Iter& a, const Iter& b) noexcept {
    return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
  }
  friend bool operator==(const Iter& a, const Iter& b) noexcept { return a.pos_ == b.pos_; }
  friend std::strong_ordering operator<=>(const Iter& a, const Iter& b) noexcept {
    return a.pos_ <=> b.pos_;
  }

  // The position in the list.
  std::size_t position() const noexcept { return pos_; }

 private:
  List* list_ = nullptr;
  std::size_t pos_ = 0, block_ = 0, offset_ = 0;

  friend class LayerList;
  friend class Iter<!Const>;
};

// A read-only view of consecutive layers: a stretch of a LayerList, or of layers stored
// one after another (a single layer, a vector). It reads like LayerSpan and
// stays valid while what it views is neither edited nor destroyed.
class LayerSpan {
 public:
  class const_iterator;
  using iterator = const_iterator;
  using value_type = Layer;
  using size_type = std::size_t;

  LayerSpan() noexcept = default;
  LayerSpan(const LayerList& list) noexcept  // NOLINT: implicit, as a span's
      : list_(&list), size_(list.size()) {}
  LayerSpan(const std::vector<Layer>& layers) noexcept;  // NOLINT
  LayerSpan(const Layer* first, std::size_t count) noexcept : at_(first), size_(count) {}

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Layer& operator[](std::size_t i) const;
  const Layer& front() const { return (*this)[0]; }
  const Layer& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  // The `count` layers from `offset` (all the rest by default), as std::span's.
  LayerSpan subspan(std::size_t offset, std::size_t count = static_cast<std::size_t>(-1)) const noexcept;
  LayerSpan first(std::size_t count) const noexcept { return subspan(0, count); }
  LayerSpan last(std::size_t count) const noexcept { return subspan(size_ - count, count); }

 private:
  const LayerList* list_ = nullptr;  // set for a stretch of a list
  const Layer* at_ = nullptr;        // set for contiguous layers
  std::size_t first_ = 0;            // in a list: the position of the first layer
  std::size_t size_ = 0;
};

// A random-access iterator of a LayerSpan: a list iterator or a pointer.
class LayerSpan::const_iterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = Layer;
  using difference_type = std::ptrdiff_t;
  using pointer = const Layer*;
  using reference = const Layer&;

  const_iterator() noexcept = default;
  explicit const_iterator(LayerList::const_iterator it) noexcept : it_(it), pos_(it.position()) {}
  explicit const_iterator(const Layer* at) noexcept : at_(at) {}

  reference operator*() const { return at_ != nullptr ? *at_ : *it_; }
  pointer operator->() const { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }
  const_iterator& operator++() noexcept { return *this += 1; }
  const_iterator operator++(int) noexcept {
    const_iterator t = *this;
    *this += 1;
    return t;
  }
  const_iterator& operator--() noexcept { return *this += -1; }
  const_iterator operator--(int) noexcept {
    const_iterator t = *this;
    *this += -1;
    return t;
  }
  const_iterator& operator+=(difference_type n) noexcept;
  const_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
  friend const_iterator operator+(const_iterator it, difference_type n) noexcept { return it += n; }
  friend const_iterator operator+(difference_type n, const_iterator it) noexcept { return it += n; }
  friend const_iterator operator-(const_iterator it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
    return a.distance(b);
  }
  friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
    return a.at_ == b.at_ && a.pos_ == b.pos_;
  }
  friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) noexcept {
    return a - b <=> 0;
  }

 private:
  difference_type distance(const const_iterator& b) const noexcept;

  LayerList::const_iterator it_;
  const Layer* at_ = nullptr;
  std::size_t pos_ = 0;
};

}  // namespace brevanto
