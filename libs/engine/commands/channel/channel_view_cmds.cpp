/*
 * Handles the commands that pick the targeted channel of the active document and show or hide its
 * channels. A handler checks for a document, turns the request into a channel reference or slot
 * number, and refuses before it writes anything. Targeting goes through target(), which rewrites
 * the view and keeps the tool colours in step; visibility changes edit the same view in place.
 * Both then run fix_view and view_changed before the channel report is built. The table at the end
 * joins these rows with those of the other channel commands.
 */
#include "engine/commands/channel/channel_view_cmds.hpp"
#include "engine/commands/channel/split_merge.hpp"

#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/apply_image.hpp"
#include "engine/commands/channel/channel_alpha_cmds.hpp"
#include "engine/commands/channel/channel_report.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_cmds {

namespace {

using VT = ChannelView::Target;

constexpr std::string_view kTargetId = "channel.target";
constexpr std::string_view kVisibleId = "channel.setVisible";
constexpr std::string_view kGeneral =
    R"(`channel` must be "composite", "mask", "vectorMask", a colour channel name or an alpha channel)";

// The colour channels that can be targeted one by one: none in the single-channel modes,
// where the one channel is the composite.
std::uint32_t targetable(const Document& doc) {
  // With a count of 1 this gives 0, so a colour reference is refused by run_target and slot 3
  // falls through to the first alpha channel.
  const std::uint32_t n = color_channel_count(doc);
  return n == 1 ? 0 : n;
}

// Shared by target_slot and slot_ok, so the refusal and the disabled reason read the same.
std::string no_channel_for(std::uint32_t slot) { return "no channel for ⌘" + std::to_string(slot); }

// Dereferences the active state unchecked; callers must have ruled out a missing document first.
json::Value report(const Session& s) { return channels_json(*s.active_state()); }

struct ChannelTargetParams {
  // May be absent: run_target then takes the composite.
  commands::Given<json::Value> channel;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "channel",
            .shown =
                R"~("composite"|"mask"|"vectorMask"|"red|green|blue|…"|index|name="composite")~",
            .bare = true,
            .own_type_rule = true,
            .takes = record::json_type::number | record::json_type::string},
        self.channel);
  }
};

struct ChannelVisibleParams {
  // Unlike in channel.target, leaving this out is refused by run_visible.
  commands::Given<json::Value> channel;
  // Empty means toggle, which run_visible resolves against the current state.
  std::optional<bool> visible;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "channel",
                          .shown = R"~("composite"|"red|…"|index|name|"quickMask")~",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.channel);
    v.opt(commands::Param{.key = "visible", .shown = "bool?=toggle", .bare = true}, self.visible);
  }
};

// Every refusal comes before the call to target(), so a rejected request leaves both the view and
// the tool colours as they were.
std::expected<json::Value, EngineError> run_target(Session& s, const ChannelTargetParams& p) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!p.channel.given) {
    target(s, VT::Composite);
    return report(s);
  }
  const Document& doc = *st->doc;
  const auto ref = parse_ref(p.channel.value, doc);
  if (!ref) return std::unexpected(EngineError::invalid_params(kTargetId, kGeneral));
  using K = ChannelRef::Kind;
  switch (ref->kind) {
    case K::Composite:
      target(s, VT::Composite);
      return report(s);
    case K::Color:
      // The index is compared at its full 64 bits before the cast below; narrowing first could
      // turn a huge index into a valid small one. Breaking out of the switch leads to the general
      // refusal.
      if (ref->index >= targetable(doc)) break;
      target(s, VT::Color, static_cast<std::uint32_t>(ref->index));
      return report(s);
    case K::Alpha:
      if (ref->index >= doc.channels.size()) break;
      target(s, VT::Alpha, static_cast<std::uint32_t>(ref->index));
      return report(s);
    case K::LayerMask:
    case K::VectorMask: {
      // The lookup's own error text becomes the message of the parameter error.
      auto layer = active_layer_of(s);
      if (!layer) return std::unexpected(EngineError::invalid_params(kTargetId, layer.error()));
      const bool mask = ref->kind == K::LayerMask;
      if (mask ? !(*layer)->mask : !(*layer)->vector_mask)
        return std::unexpected(EngineError::invalid_params(
            kTargetId, mask ? "the active layer has no layer mask" : "the active layer has no vector mask"));
      target(s, mask ? VT::LayerMask : VT::VectorMask);
      return report(s);
    }
    // Quick Mask, selection and transparency parse as channels but cannot be targeted here, so
    // they get the general refusal.
    default:
      break;
  }
  return std::unexpected(EngineError::invalid_params(kTargetId, kGeneral));
}

// Resolves the channel, then edits the view directly without setting its target. Each refusal
// returns before the first write, so no partly changed view is left behind.
std::expected<json::Value, EngineError> run_visible(Session& s, const ChannelVisibleParams& p) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const auto ref = p.channel.given ? parse_ref(p.channel.value, doc) : std::nullopt;
  if (!ref) return std::unexpected(EngineError::invalid_params(kVisibleId, "missing or unknown `channel`"));
  ChannelView& v = st->channel_view;
  const std::uint32_t colors = color_channel_count(doc);
  // Entries past the end of color_visible count as shown, so an empty vector means that no colour
  // channel is hidden.
  auto color_shown = [&](std::size_t k) { return k >= v.color_visible.size() || v.color_visible[k]; };
  using K = ChannelRef::Kind;
  switch (ref->kind) {
    case K::Composite: {
      bool all = true;
      // A toggle hides the colours only if they are all shown now. With three colours and {true,
      // false}, k = 1 makes `all` false, so `show` becomes true and the vector is emptied.
      for (std::uint32_t k = 0; k < colors; ++k) all = all && color_shown(k);
      const bool show = p.visible.value_or(!all);
      v.color_visible = show ? std::vector<bool>{} : std::vector<bool>(colors, false);
      break;
    }
    case K::Color:
      if (ref->index >= colors)
        return std::unexpected(EngineError::invalid_params(kVisibleId, "that channel has no visibility"));
      // Grows with true so that channels without an entry stay shown. Toggling index 2 on an empty
      // vector gives {true, true, true}, then clears the last one.
      if (v.color_visible.size() <= ref->index) v.color_visible.resize(ref->index + 1, true);
      v.color_visible[ref->index] = p.visible.value_or(!v.color_visible[ref->index]);
      break;
    case K::Alpha:
      if (ref->index >= doc.channels.size())
        return std::unexpected(EngineError::invalid_params(kVisibleId, "that channel has no visibility"));
      // Alpha channels default the other way: a missing entry means hidden, so the fill is false
      // and a first toggle shows the channel.
      if (v.alpha_visible.size() <= ref->index) v.alpha_visible.resize(ref->index + 1, false);
      v.alpha_visible[ref->index] = p.visible.value_or(!v.alpha_visible[ref->index]);
      break;
    case K::QuickMask:
      // The field stores hidden rather than shown, hence the negated request; without one the flag
      // simply flips.
      v.quick_mask_hidden = p.visible ? !*p.visible : !v.quick_mask_hidden;
      break;
    default:
      return std::unexpected(EngineError::invalid_params(kVisibleId, "that channel has no visibility"));
  }
  fix_view(*st);
  view_changed(*st);
  return report(s);
}

std::expected<json::Value, EngineError> run_composite(Session& s, const commands::NoParams&) {
  // Needed although target() tolerates a missing document, because report() does not.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  target(s, VT::Composite);
  return report(s);
}

std::expected<json::Value, EngineError> run_list(Session& s, const commands::NoParams&) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return report(s);
}

// The slot is a template argument because the command table takes its handler as one, and the
// handler's parameters carry no slot number.
template <std::uint32_t N>
std::expected<json::Value, EngineError> run_slot(Session& s, const commands::NoParams&) {
  return target_slot(s, N);
}

template <std::uint32_t N>
std::optional<std::string> slot_enabled(const Session& s) {
  return slot_ok(s, N);
}

template <std::uint32_t N>
CommandSpec slot_row() {
  // Each N has its own static strings, which last until the program ends, so the row's texts
  // cannot dangle.
  static const std::string id = "channel.target.slot" + std::to_string(N);
  static const std::string label = "Target Channel " + std::to_string(N);
  static const std::string shortcut = "Cmd+" + std::to_string(N);
  return commands::command<commands::NoParams, run_slot<N>>(id, label, {}, slot_enabled<N>, shortcut);
}

}  // namespace

void view_changed(DocState& state) {
  // The comparison must come before the revision is raised. Saved 7 and revision 7 become 8 and 8,
  // still clean; saved 5 and revision 7 become 5 and 8, still unsaved.
  if (state.saved_revision == state.revision) ++state.saved_revision;
  ++state.revision;
  state.damage = Damage::whole_document();
}

void target(Session& s, ChannelView::Target t, std::uint32_t index) {
  if (DocState* st = s.active_state()) {
    ChannelView& v = st->channel_view;
    v.target = t;
    // Other targets carry no index, so it is reset to 0 and no old one lingers.
    v.index = t == VT::Color || t == VT::Alpha ? index : 0;
    const std::uint32_t colors = color_channel_count(*st->doc);
    if (t == VT::Color) {
      v.color_visible.assign(colors, false);
      // The bounds test guards only this write; range checks on the index belong to the callers.
      if (index < colors) v.color_visible[index] = true;
      v.alpha_visible.clear();
    } else if (t == VT::Alpha) {
      v.color_visible.assign(colors, false);
      v.alpha_visible.assign(st->doc->channels.size(), false);
      if (index < v.alpha_visible.size()) v.alpha_visible[index] = true;
    } else {
      // Emptying the vector shows every colour channel again. Alpha visibility is left alone, so
      // an alpha channel that was shown stays listed as shown.
      v.color_visible.clear();
    }
    fix_view(*st);
    view_changed(*st);
  }
  const bool mask = t == VT::LayerMask;
  // Swaps only when entering or leaving the layer mask. Without this test, targeting the mask
  // twice in a row would swap the ordinary colours back in. It sits outside the document check, so
  // it also runs with no document open.
  if (mask != s.tool.mask_colors) {
    std::swap(s.tool.foreground, s.tool.stored_foreground);
    std::swap(s.tool.background, s.tool.stored_background);
    s.tool.mask_colors = mask;
  }
}

std::expected<json::Value, EngineError> target_cmd(Session& s, const json::Value& params) {
  auto p = commands::read_params<ChannelTargetParams>(params, kTargetId);
  if (!p) return std::unexpected(std::move(p.error()));
  return run_target(s, *p);
}

std::expected<json::Value, EngineError> set_visible(Session& s, const json::Value& params) {
  auto p = commands::read_params<ChannelVisibleParams>(params, kVisibleId);
  if (!p) return std::unexpected(std::move(p.error()));
  return run_visible(s, *p);
}

std::expected<json::Value, EngineError> target_slot(Session& s, std::uint32_t slot) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Wraps around for slots below 3, which is why both branches test the slot before using k.
  const std::uint32_t k = slot - 3;
  const std::uint32_t colors = targetable(*st->doc);
  if (slot >= 3 && k < colors) {
    target(s, VT::Color, k);
  } else if (slot >= 3 && k - colors < st->doc->channels.size()) {
    target(s, VT::Alpha, k - colors);
  } else {
    return std::unexpected(EngineError::failed(no_channel_for(slot)));
  }
  return report(s);
}

std::optional<std::string> slot_ok(const Session& s, std::uint32_t slot) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  // For slots from 3 up this agrees with target_slot: three colours and two alpha channels give 3
  // + 2 + 2 = 7, so slot 7 is enabled and slot 8 is not.
  if (std::uint64_t{targetable(*st->doc)} + st->doc->channels.size() + 2 >= slot) return std::nullopt;
  return no_channel_for(slot);
}

std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::NoParams;
  // Rows are appended in table order, so moving a block changes the order of the returned table.
  std::vector<CommandSpec> rows = selection_rows();
  for (CommandSpec& row : apply_specs()) rows.push_back(std::move(row));
  for (CommandSpec& row : list_rows()) rows.push_back(std::move(row));
  std::vector<CommandSpec> view_rows{
      command<ChannelTargetParams, run_target>(kTargetId, "Target Channel", {}, color_cmds::has_doc),
      command<ChannelVisibleParams, run_visible>(kVisibleId, "Channel Visibility", {},
                                                              color_cmds::has_doc),
  };
  for (CommandSpec& row : view_rows) rows.push_back(std::move(row));
  for (CommandSpec& row : option_rows()) rows.push_back(std::move(row));
  rows.push_back(split_spec());
  rows.push_back(merge_spec());
  std::vector<CommandSpec> tail_rows{
      command<NoParams, run_list>("channel.list", "Channels", {}, color_cmds::has_doc, std::nullopt, false),
      command<NoParams, run_composite>("channel.target.composite", "Target Composite Channel", {},
                                       color_cmds::has_doc, "Cmd+2"),
      slot_row<3>(), slot_row<4>(), slot_row<5>(), slot_row<6>(), slot_row<7>(), slot_row<8>(), slot_row<9>(),
  };
  for (CommandSpec& row : tail_rows) rows.push_back(std::move(row));
  return rows;
}

}  // namespace brevanto::channel_cmds
