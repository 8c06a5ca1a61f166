// The .kys reader runs expat over the whole text and walks its events as the document
// order of a tree: each element before its children. The text of a "shortcut" or "tool"
// element is its first child node when that is text, so collecting stops at the first
// comment, processing instruction or child element (CDATA sections and entity references
// belong to the text, as in a tree reader). Only the innermost open element can be
// collecting text at any time.
#include "engine/commands/shortcut_sets/kys.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/shortcut.hpp"

namespace brevanto::kys {

namespace {

constexpr std::string_view kRefused = "not a keyboard shortcut set (.kys): ";
// The refusal's text, appended to the prefix: from the concatenation's move GCC 12 at -O2
// reports a short-string copy that never runs (-Warray-bounds) when this source compiles on
// its own.
std::string refused(std::string_view why) { return std::string(kRefused).append(why); }
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::size_t kNoCommand = static_cast<std::size_t>(-1);

enum class FrameKind : std::uint8_t { Other, Command, Shortcut, Tool };
enum class TextState : std::uint8_t { Waiting, Collecting, Done };

struct Frame {
  FrameKind kind = FrameKind::Other;
  TextState text = TextState::Done;
  std::size_t command = kNoCommand;  // Command: its entry; Shortcut: its command's entry
};

struct KysReader {
  XML_Parser parser = nullptr;
  KysSet set;
  std::vector<Frame> open;
  std::string text;  // the text being collected by the innermost element
  std::optional<std::string> root;
  std::optional<std::string> filename;
  std::optional<std::string> refusal;  // our own error, which stopped the parser

  // The innermost element's first child is not text (or its text has ended).
  void end_text() {
    if (!open.empty() && open.back().text != TextState::Done) {
      if (open.back().text == TextState::Collecting) take_text(open.back());
      open.back().text = TextState::Done;
    }
  }

  void take_text(const Frame& f) {
    const std::string_view t = utf8::trim_white_space(text);
    if (!t.empty()) {
      if (f.kind == FrameKind::Shortcut) set.commands[f.command].shortcuts.emplace_back(t);
      if (f.kind == FrameKind::Tool) ++set.tool_count;
    }
    text.clear();
  }
};

const char* attribute(const XML_Char** atts, const char* name) {
  for (; atts[0] != nullptr; atts += 2)
    if (std::strcmp(atts[0], name) == 0) return atts[1];
  return nullptr;
}

void XMLCALL kys_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& r = *static_cast<KysReader*>(data);
  r.end_text();
  const std::string_view tag(name);
  if (!r.root) {
    r.root = std::string(tag);
    if (const char* f = attribute(atts, "filename")) r.filename = f;
  }
  Frame f;
  if (tag == "command") {
    const char* n = attribute(atts, "name");
    const std::string_view trimmed = n != nullptr ? utf8::trim_white_space(n) : std::string_view();
    if (!trimmed.empty()) {
      // Reserved now so that the command keeps its place before any command inside it.
      f.kind = FrameKind::Command;
      f.command = r.set.commands.size();
      r.set.commands.push_back(KysCommand{std::string(trimmed), {}});
    }
  } else if (tag == "shortcut" && !r.open.empty() && r.open.back().kind == FrameKind::Command) {
    f.kind = FrameKind::Shortcut;
    f.command = r.open.back().command;
    f.text = TextState::Waiting;
  } else if (tag == "tool") {
    f.kind = FrameKind::Tool;
    f.text = TextState::Waiting;
  }
  r.open.push_back(f);
}

void XMLCALL kys_end(void* data, const XML_Char*) {
  auto& r = *static_cast<KysReader*>(data);
  r.end_text();
  r.open.pop_back();
}

void XMLCALL kys_chars(void* data, const XML_Char* s, int len) {
  auto& r = *static_cast<KysReader*>(data);
  if (r.open.empty()) return;
  Frame& f = r.open.back();
  if (f.text == TextState::Waiting) f.text = TextState::Collecting;
  if (f.text == TextState::Collecting) r.text.append(s, static_cast<std::size_t>(len));
}

void XMLCALL kys_comment(void* data, const XML_Char*) { static_cast<KysReader*>(data)->end_text(); }

void XMLCALL kys_instruction(void* data, const XML_Char*, const XML_Char*) {
  static_cast<KysReader*>(data)->end_text();
}

void XMLCALL kys_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& r = *static_cast<KysReader*>(data);
  r.refusal = "document type declarations are not allowed";
  XML_StopParser(r.parser, XML_FALSE);
}

std::string position_of(XML_Parser p) {
  return " at line " + std::to_string(XML_GetCurrentLineNumber(p)) + " column " +
         std::to_string(XML_GetCurrentColumnNumber(p) + 1);
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

std::expected<KysSet, std::string> parse(std::string_view text) {
  if (text.size() > kMaxKysBytes)
    return std::unexpected(refused("larger than 4 MiB"));
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());

  // The text is UTF-8 whatever its XML declaration says.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::unexpected(refused("out of memory"));
  KysReader r;
  r.parser = parser.get();
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, kys_start, kys_end);
  XML_SetCharacterDataHandler(r.parser, kys_chars);
  XML_SetCommentHandler(r.parser, kys_comment);
  XML_SetProcessingInstructionHandler(r.parser, kys_instruction);
  XML_SetStartDoctypeDeclHandler(r.parser, kys_doctype);
  if (XML_Parse(r.parser, text.data(), static_cast<int>(text.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    const std::string reason = r.refusal ? *r.refusal : XML_ErrorString(XML_GetErrorCode(r.parser));
    return std::unexpected(refused(reason + position_of(r.parser)));
  }
  // format identifier: the root element of a .kys shortcut set.
  if (r.root != "photoshop-keyboard-shortcuts")
    return std::unexpected(refused("no <photoshop-keyboard-shortcuts> root"));

  if (r.filename) {
    std::string_view piece = *r.filename;
    if (const std::size_t cut = piece.find_last_of("=/"); cut != std::string_view::npos)
      piece.remove_prefix(cut + 1);
    piece = utf8::trim_white_space(piece);
    if (!piece.empty()) r.set.name = std::string(piece);
  }
  std::erase_if(r.set.commands, [](const KysCommand& c) { return c.shortcuts.empty(); });
  return std::move(r.set);
}

std::string key(std::string_view label) {
  const std::string_view trimmed = utf8::trim_white_space(label);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.substr(i, 3) == "...") {
      out += kEllipsis;
      i += 3;
    } else {
      out += trimmed[i++];
    }
  }
  while (std::string_view(out).ends_with(kEllipsis)) out.resize(out.size() - kEllipsis.size());
  return unicode::to_lower(utf8::trim_white_space(out));
}

std::vector<Candidate> command_candidates() {
  std::vector<Candidate> out;
  for (const CommandSpec& spec : registry().specs) {
    if (spec.menu.empty()) continue;
    out.push_back(Candidate{std::string(spec.id), std::string(spec.label),
                            spec.shortcut ? std::optional<std::string>(*spec.shortcut)
                                          : std::nullopt});
  }
  return out;
}

Plan plan(const KysSet& kys_set, std::span<const Candidate> candidates) {
  std::map<std::string, std::vector<std::size_t>, std::less<>> by_key;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::vector<std::size_t>& list = by_key[key(candidates[i].label)];
    const bool repeated = std::ranges::any_of(
        list, [&](std::size_t j) { return candidates[j].id == candidates[i].id; });
    if (!repeated) list.push_back(i);
  }
  Plan out;
  for (const KysCommand& entry : kys_set.commands) {
    auto found = by_key.find(key(entry.name));
    if (found == by_key.end()) {
      out.unknown.push_back(entry.name);
      continue;
    }
    if (entry.shortcuts.empty() || !prefs::normalize_shortcut(entry.shortcuts.front())) {
      out.unreadable.push_back(entry.name);
      continue;
    }
    out.alternates += entry.shortcuts.size() - 1;
    std::vector<std::string> readable;
    for (const std::string& text : entry.shortcuts)
      if (auto canonical = prefs::normalize_shortcut(text)) readable.push_back(std::move(*canonical));
    auto in_readable = [&](const std::optional<std::string>& text) {
      return text && std::ranges::find(readable, *text) != readable.end();
    };
    auto canonical_default = [&](std::size_t i) -> std::optional<std::string> {
      return candidates[i].shortcut ? prefs::normalize_shortcut(*candidates[i].shortcut) : std::nullopt;
    };
    const std::vector<std::size_t>& same_key = found->second;
    auto pick = std::ranges::find_if(same_key, [&](std::size_t i) { return in_readable(canonical_default(i)); });
    if (pick == same_key.end())
      pick = std::ranges::find_if(same_key, [&](std::size_t i) { return candidates[i].shortcut.has_value(); });
    if (pick == same_key.end()) pick = same_key.begin();
    const std::optional<std::string> default_text = canonical_default(*pick);
    out.set[candidates[*pick].id] = in_readable(default_text) ? *default_text : readable.front();
  }
  return out;
}

}  // namespace brevanto::kys
