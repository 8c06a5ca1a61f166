/*
 * Checks the copy-on-write holders Shared and SharedOrDefault through two small records, Whole and
 * Real. Copies of a holder share one block until a mutable access, so the tests read through const
 * views and compare block addresses to see when a block is shared or replaced. Both records count
 * their comparisons in one global counter, which a test sets to zero just before the comparisons
 * it measures. The two records differ in whether their equality is declared reflexive, which
 * decides if a shared block may be judged equal without looking at its value.
 */
#include "doc/model/shared_record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace brevanto {
namespace shared_record_test {

// Value comparisons made so far by the records below.
int value_compares = 0;

// A record whose equality is reflexive (declared so below).
struct Whole {
  int v = 0;
  friend bool operator==(const Whole& a, const Whole& b) {
    // Counting here lets a test tell an answer taken from the block address, which leaves the
    // counter alone, from one that compared the values.
    ++value_compares;
    return a.v == b.v;
  }
};

// A record holding a float: a NaN is unequal to itself, so its equality is not reflexive.
struct Real {
  float v = 0.0f;
  friend bool operator==(const Real& a, const Real& b) {
    ++value_compares;
    return a.v == b.v;
  }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The address a holder reads, taken without a mutable access.
template <class H>
const void* block(const H& h) {
  // The const reference selects the const operator*, which leaves the block where it is. A mutable
  // access on a shared holder would first give it a new block, and the address would no longer
  // show what was shared.
  return &*h;
}

}  // namespace shared_record_test

// A specialisation must stand in a namespace enclosing its template, so the test namespace is
// closed and reopened around it. It also has to precede the first comparison of Whole holders,
// which would otherwise instantiate the general version.
template <>
inline constexpr bool equality_is_reflexive<shared_record_test::Whole> = true;

namespace shared_record_test {

// ---- Incomplete types ---------------------------------------------------------------------

struct Never;  // declared only: nothing below may need it complete

// Holders of an incomplete type can be declared, copied, moved, assigned, destroyed and
// tested; only reading, writing, comparing and making values need the type.
struct HoldsNever {
  Shared<Never> maybe;
  SharedOrDefault<Never> always;
};
static_assert(std::is_nothrow_move_constructible_v<HoldsNever>);
static_assert(std::is_copy_assignable_v<HoldsNever>);

bool all_empty_after_copies(const HoldsNever& h) {
  HoldsNever copy = h;
  HoldsNever moved = std::move(copy);
  // Assigns into a holder that has just been moved from, which must still be a valid target.
  copy = moved;
  copy.maybe.reset();
  copy.always.reset();
  moved.maybe = std::nullopt;
  return !copy.maybe.has_value() && !moved.maybe && moved.maybe == std::nullopt;
}

TEST(SharedTest, HoldersOfAnIncompleteTypeCopyMoveAndTest) {
  EXPECT_TRUE(all_empty_after_copies(HoldsNever{}));
}

// ---- Sharing and copy on write ------------------------------------------------------------

TEST(SharedTest, CopiesShareOneBlockUntilOneIsWritten) {
  Shared<Whole> a = Whole{1};
  Shared<Whole> b = a;
  ASSERT_EQ(block(std::as_const(b)), block(std::as_const(a)));

  // b is not const, so this arrow is the mutable access even though the statement looks like a
  // plain member write.
  b->v = 2;  // shared: b gets a block of its own first
  EXPECT_NE(block(std::as_const(b)), block(std::as_const(a)));
  EXPECT_EQ(std::as_const(a)->v, 1);
  EXPECT_EQ(std::as_const(b)->v, 2);

  // Each now holds its block alone, so further writes stay in place.
  const void* own = block(std::as_const(b));
  (*b).v = 3;
  // Together with the arrow and the star above, this covers the three mutable accessors; 3 plus 1
  // gives the 4 expected below.
  b.value().v += 1;
  EXPECT_EQ(block(std::as_const(b)), own);
  EXPECT_EQ(std::as_const(b)->v, 4);
  EXPECT_EQ(std::as_const(a)->v, 1);
}

TEST(SharedTest, BlockLeftByItsOtherHoldersIsWrittenInPlace) {
  Shared<Whole> a = Whole{5};
  const void* first = block(std::as_const(a));
  {
    // The second holder lives only to the end of this scope. After that a is alone again, so the
    // write below needs no new block and the address stays the same.
    const Shared<Whole> other = a;
    EXPECT_EQ(block(other), first);
  }
  a->v = 6;
  EXPECT_EQ(block(std::as_const(a)), first);
  EXPECT_EQ(std::as_const(a)->v, 6);
}

TEST(SharedTest, AssignsLikeOptional) {
  Shared<Whole> s;
  EXPECT_FALSE(s.has_value());
  EXPECT_FALSE(s);
  EXPECT_TRUE(s == std::nullopt);

  s = Whole{3};
  EXPECT_TRUE(s.has_value());
  EXPECT_EQ(std::as_const(s).value().v, 3);
  s = std::nullopt;
  EXPECT_FALSE(s);
  s = std::optional<Whole>{Whole{4}};
  EXPECT_EQ(std::as_const(s)->v, 4);
  s = std::optional<Whole>{};
  EXPECT_FALSE(s);
  // emplace returns a mutable reference to the new value, so it can be written in the same
  // expression.
  s.emplace().v = 7;
  EXPECT_EQ(std::as_const(s)->v, 7);
  s.reset();
  EXPECT_TRUE(s == std::nullopt);

  const Shared<Whole> from_optional = std::optional<Whole>{Whole{8}};
  EXPECT_EQ(from_optional->v, 8);
}

TEST(SharedDeathTest, ValueOfEmptyHolderAborts) {
  const Shared<Whole> empty;
  EXPECT_DEATH((void)empty.value(), "Shared::value called on an empty holder");
}

TEST(SharedOrDefaultTest, EmptyReadsTheDefaultAndFirstWriteGivesABlock) {
  SharedOrDefault<Whole> d;
  EXPECT_EQ(std::as_const(d)->v, 0);

  SharedOrDefault<Whole> copy = d;
  // Both holders were empty here, so the write must build a block for copy alone and leave the
  // default that d reads untouched.
  copy->v = 9;
  EXPECT_EQ(std::as_const(copy)->v, 9);
  EXPECT_EQ(std::as_const(d)->v, 0);

  SharedOrDefault<Whole> shared = copy;
  EXPECT_EQ(block(std::as_const(shared)), block(std::as_const(copy)));
  shared->v = 10;
  EXPECT_EQ(std::as_const(copy)->v, 9);
  EXPECT_EQ(std::as_const(shared)->v, 10);

  shared.reset();
  EXPECT_EQ(std::as_const(shared)->v, 0);
  shared = Whole{11};
  EXPECT_EQ(std::as_const(shared)->v, 11);
}

// ---- Equality -----------------------------------------------------------------------------

TEST(SharedTest, EqualityComparesValuesAndSkipsOnlyReflexiveSharedBlocks) {
  struct Case {
    const char* what;
    std::function<std::pair<Shared<Whole>, Shared<Whole>>()> make;
    bool equal;
    int compares;  // value comparisons made
  };
  const Shared<Whole> one = Whole{1};
  const std::vector<Case> cases{
      {"both empty", [] { return std::pair{Shared<Whole>{}, Shared<Whole>{}}; }, true, 0},
      {"empty and a value",
       [] { return std::pair{Shared<Whole>{}, Shared<Whole>{Whole{0}}}; }, false, 0},
      {"equal values in two blocks",
       [] { return std::pair{Shared<Whole>{Whole{1}}, Shared<Whole>{Whole{1}}}; }, true, 1},
      {"different values",
       [] { return std::pair{Shared<Whole>{Whole{1}}, Shared<Whole>{Whole{2}}}; }, false, 1},
      {"one shared block", [&] { return std::pair{one, one}; }, true, 0},
  };
  for (const Case& c : cases) {
    const auto [a, b] = c.make();
    // Reset after make, so that only the two comparisons below are counted. They run once in each
    // direction, hence twice the expected count.
    value_compares = 0;
    EXPECT_EQ(a == b, c.equal) << c.what;
    EXPECT_EQ(b == a, c.equal) << c.what;
    EXPECT_EQ(value_compares, 2 * c.compares) << c.what;
  }
}

TEST(SharedTest, SharedBlockOfANonReflexiveRecordIsStillCompared) {
  const Shared<Real> nan = Real{kNaN};
  const Shared<Real> nan_copy = nan;
  ASSERT_EQ(block(nan_copy), block(nan));
  // Even a holder compared with itself must be unequal here, since a shortcut on the address would
  // wrongly report a NaN as equal.
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan_copy == nan);

  const Shared<Real> half = Real{0.5f};
  const Shared<Real> half_copy = half;
  value_compares = 0;
  EXPECT_TRUE(half_copy == half);
  EXPECT_EQ(value_compares, 1);
  // Comparison follows the float operator, under which the two zeros are equal although their bits
  // differ.
  EXPECT_TRUE(Shared<Real>{Real{-0.0f}} == Shared<Real>{Real{0.0f}});
}

TEST(SharedOrDefaultTest, EqualityReadsAMissingBlockAsTheDefault) {
  EXPECT_TRUE(SharedOrDefault<Whole>{} == SharedOrDefault<Whole>{});
  // One side has no block and the other stores a value equal to the default; the two states must
  // not be told apart.
  EXPECT_TRUE(SharedOrDefault<Whole>{} == SharedOrDefault<Whole>{Whole{0}});
  EXPECT_FALSE(SharedOrDefault<Whole>{} == SharedOrDefault<Whole>{Whole{1}});

  const SharedOrDefault<Whole> one = Whole{1};
  const SharedOrDefault<Whole> one_copy = one;
  value_compares = 0;
  EXPECT_TRUE(one_copy == one);
  EXPECT_EQ(value_compares, 0);

  const SharedOrDefault<Real> nan = Real{kNaN};
  const SharedOrDefault<Real> nan_copy = nan;
  EXPECT_FALSE(nan_copy == nan);
  EXPECT_FALSE(nan == nan);
}

}  // namespace shared_record_test
}  // namespace brevanto
