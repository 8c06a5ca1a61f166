// Keyboard-shortcut sets of another image editor (".kys" XML files): the reader, the key by
// which a set's command names are matched to this editor's labels, and the commands that
// can be matched (those that sit in the menus).
//
// What the reader takes of a file (names compared exactly): the root element
// "photoshop-keyboard-shortcuts" (the format's own root name, matched byte for byte), whose
// "filename" attribute names the set; anywhere below
// it, "command" elements with a "name" attribute and "shortcut" children, each holding one
// shortcut as its text; and "tool" elements, which are only counted. The text of an
// element is its first child node when that is text. Everything else is skipped.
//
// Messages of parse, the only failures (no partial set is returned):
//   not a keyboard shortcut set (.kys): larger than 4 MiB
//   not a keyboard shortcut set (.kys): {reader's error} at line L column C
//   not a keyboard shortcut set (.kys): no <photoshop-keyboard-shortcuts> root
// The reader's errors are expat's descriptions ("mismatched tag", "not well-formed
// (invalid token)", "no element found", ...) and "document type declarations are not
// allowed"; lines and columns count from 1, columns in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::kys {

// Files larger than this are refused before any XML is read.
inline constexpr std::size_t kMaxKysBytes = std::size_t{4} << 20;

struct KysCommand {
  std::string name;                    // trimmed; never empty
  std::vector<std::string> shortcuts;  // trimmed, in file order; never empty, none empty
  bool operator==(const KysCommand&) const = default;
};

struct KysSet {
  std::vector<KysCommand> commands;  // the commands with at least one shortcut, in file order
  // The last piece of the root's "filename" split at "=" and "/", trimmed; none when the
  // attribute is missing or that piece is blank.
  std::optional<std::string> name;
  std::uint64_t tool_count = 0;  // "tool" elements with non-blank text
  bool operator==(const KysSet&) const = default;
};

// One of the editor's commands a set command may match.
struct Candidate {
  std::string id;
  std::string label;
  std::optional<std::string> shortcut;  // the registry's default
};

// Reads the text of a .kys file. Any number of byte-order marks (U+FEFF) at the start are
// skipped; document type declarations are refused. Pure; any thread.
std::expected<KysSet, std::string> parse(std::string_view text);

// The matching key of a label or name: trimmed, "..." read as "…", every "…" at the end
// removed, trimmed again, lower-cased (full Unicode). Two texts name the same command when
// their keys are equal.
std::string key(std::string_view label);

// Every registry entry with a menu path, in registry order.
std::vector<Candidate> command_candidates();

// A set matched against candidates: which command gets which shortcut.
struct Plan {
  std::map<std::string, std::string, std::less<>> set;  // command id -> normalised shortcut
  std::vector<std::string> unknown;     // names that matched no candidate, file order, repeats kept
  std::vector<std::string> unreadable;  // matched, but the main shortcut is missing or refused
  std::uint64_t alternates = 0;         // shortcuts beyond the first of the matched, readable names
  bool operator==(const Plan&) const = default;
};

// Matches the set's commands by `key` of their names against the candidates (in their
// order; an id repeated under one key keeps its first place). Per name: the first
// candidate whose default (normalised) is one of the name's readable shortcuts, else the
// first with a default, else the first; its shortcut is that default when it is one of
// them, else the name's first shortcut. A later name for the same id replaces an earlier.
Plan plan(const KysSet& set, std::span<const Candidate> candidates);

}  // namespace brevanto::kys
