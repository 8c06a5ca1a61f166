// BLAKE3 (O'Connor, Aumasson, Neves and Wilcox-O'Hearn, 2020): the standard unkeyed hash
// with its default 32-byte output, which names every object of a native bundle after its
// uncompressed content.
//
// The input is cut into 1024-byte chunks, each chunk hashed on its own (its 64-byte blocks
// chained through the compression function), and the chunk values combined pairwise in a
// binary tree whose left subtrees always hold a power of two chunks. The digest depends
// only on the bytes: hashing on the calling thread and hashing on the pool give the same
// value for every input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brevanto::blake3 {

using Digest = std::array<std::uint8_t, 32>;

// Inputs from this size on are hashed on the oneTBB pool by `hash`; smaller ones cost
// more to hand out than they take to hash.
inline constexpr std::size_t kPoolMinBytes = std::size_t{1} << 20;

// The digest of `bytes`, on the pool from kPoolMinBytes on, else on the calling thread.
Digest hash(std::span<const std::uint8_t> bytes);

// The digest of `bytes` computed on the calling thread alone.
Digest hash_serial(std::span<const std::uint8_t> bytes);

// The digest of `bytes` with the tree's subtrees handed to the pool whatever the input's
// size (inputs of at most a few chunks still have nothing to split).
Digest hash_parallel(std::span<const std::uint8_t> bytes);

// The compiled forms of the wide compression, which hashes sixteen chunks side by side: the
// same code for the baseline instruction set, for AVX2 and for AVX-512 (the last two on
// x86-64 only). Every function above uses the best form the processor runs; the ones
// below take the form, so that each can be checked and measured.
enum class Kernel : std::uint8_t { Baseline, Avx2, Avx512 };

// The forms this build has and this processor runs, Baseline first and the best last.
std::vector<Kernel> runnable_kernels();

// hash_serial and hash_parallel with the form given, which must be one of
// runnable_kernels() (anything else aborts).
Digest hash_serial(std::span<const std::uint8_t> bytes, Kernel kernel);
Digest hash_parallel(std::span<const std::uint8_t> bytes, Kernel kernel);

// The digest as 64 lowercase hexadecimal digits, each byte high nibble first.
std::string hex(const Digest& digest);

}  // namespace brevanto::blake3

namespace brevanto::store {

// The content address of a native bundle's object: the BLAKE3 digest of its uncompressed
// bytes as 64 lowercase hexadecimal digits.
std::string hash_bytes(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::store
