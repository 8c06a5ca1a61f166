// The Edit family's rows in registry order, their parameter records and enable tests.
#include <array>
#include <string_view>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/channel_clip.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/clip.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_cmds {

namespace {

using commands::Param;
using Result = std::expected<json::Value, EngineError>;

// Menu paths, outermost menu first. They have static storage, so a view of one taken in specs()
// stays valid after specs() returns.
constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};
constexpr std::array<std::string_view, 1> kFileMenu{"File"};
constexpr std::array<std::string_view, 2> kPasteSpecialMenu{"Edit", "Paste Special"};
constexpr std::array<std::string_view, 2> kLayerNewMenu{"Layer", "New"};
constexpr std::array<std::string_view, 1> kLayerMenu{"Layer"};
constexpr std::array<std::string_view, 1> kImageMenu{"Image"};
constexpr std::array<std::string_view, 2> kTransformMenu{"Edit", "Transform"};
constexpr std::array<std::string_view, 1> kViewMenu{"View"};

constexpr std::string_view kCutSummary = "{} (a targeted colour channel cuts that channel only)";
constexpr std::string_view kCopyNote = "(a targeted colour or alpha channel copies that channel, as grayscale)";
constexpr std::string_view kNewFromClipNote = "(a new document the size of the clipboard image, holding it as one layer)";
constexpr std::string_view kAgainCopyNote =
    "(duplicates the active layer and repeats the last transform on the copy: step and repeat)";

// "edit.cut" reads whether "target" was given: given, it turns the channel branch off; a
// value that names no plane is refused. The summary keeps the command's own text, which
// says what the Channels panel does rather than listing that key.
struct CutParams {
  // run_cut asks whether the key was given at all, and looks at its value only to catch an alpha
  // channel the document lacks.
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("target", self.target);
  }
};

// The guide rows' records: "orientation" and the keys the row uses.
constexpr std::string_view kOrientations = "horizontal|vertical";
struct NewGuideParams {
  std::optional<std::string> orientation;
  std::optional<double> position;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The New Guide form starts at a horizontal guide on the top edge.
    v.opt(Param{.key = "orientation", .bare = true, .words = kOrientations, .fallback = "horizontal"}, self.orientation);
    v.opt(Param{.key = "position", .shown = "px", .bare = true, .fallback = "0"}, self.position);
  }
};
struct MoveGuideParams {
  std::optional<std::string> orientation;
  std::optional<std::uint64_t> index;
  std::optional<double> position;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Unlike the New Guide record, this one declares no fallbacks. A missing index or position
    // reaches guide_cmd as an empty optional, while is_vertical reads a missing orientation as
    // horizontal.
    v.opt(Param{.key = "orientation", .bare = true, .words = kOrientations}, self.orientation);
    v.opt(Param{.key = "index", .shown = "n", .bare = true}, self.index);
    v.opt(Param{.key = "position", .shown = "px", .bare = true}, self.position);
  }
};
struct DeleteGuideParams {
  std::optional<std::string> orientation;
  std::optional<std::uint64_t> index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "orientation", .bare = true, .words = kOrientations}, self.orientation);
    v.opt(Param{.key = "index", .shown = "n", .bare = true}, self.index);
  }
};

// Exact match only: an empty optional, "horizontal" and even "Vertical" all give false, so
// whatever is not that one word is handled as a horizontal guide.
bool is_vertical(const std::optional<std::string>& o) { return o && *o == "vertical"; }

// The alpha test comes before cut, so a refusal happens before anything is removed.
// read_target_surface is called just for its error, and the surface it finds is not used. With no
// open document the test is skipped and cut gives the answer.
Result run_cut(Session& s, const CutParams& p) {
  // A given alpha channel the document lacks names nothing: refused, never cut as pixels.
  if (const DocState* st = s.active_state(); st != nullptr && p.target.given &&
                                              p.target.value.kind == channel_cmds::Target::Kind::Alpha)
    if (auto plane = channel_cmds::read_target_surface(*st->doc, std::nullopt, p.target.value); !plane)
      return std::unexpected(std::move(plane.error()));
  return cut(s, p.target.given);
}
Result run_copy(Session& s, const commands::NoParamsNoted<kCopyNote>&) {
  // A targeted colour or alpha channel is copied alone, as grayscale.
  auto channel = channel_clip::copy(s);
  // Three outcomes: an error ends the command, a value is the finished channel copy, and an empty
  // optional hands over to the ordinary copy below. The second test asks the inner optional, not
  // the expected around it.
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (*channel) return std::move(**channel);
  return copy(s, false);
}
// True asks for the merged copy. Unlike run_copy this goes straight to copy, so channel_clip gets
// no chance to take over.
Result run_copy_merged(Session& s, const commands::NoParams&) { return copy(s, true); }
Result run_paste(Session& s, const PasteParams& p) { return paste(s, p, false); }
Result run_paste_in_place(Session& s, const PasteInPlaceParams& p) {
  // Paste in Place shares paste with the plain row. Only target is carried over, so any other
  // field of PasteParams keeps its default; a key added to PasteInPlaceParams has to be copied
  // here too, or it would be read and then ignored.
  PasteParams q;
  q.target = p.target;
  return paste(s, q, true);
}
Result run_new_from_clipboard(Session& s, const commands::NoParamsNoted<kNewFromClipNote>&) {
  return new_from_clipboard(s);
}
// Both layer rows share layer_via; the flag says whether the source pixels are cut (true) or left
// in place (false).
Result run_layer_via_copy(Session& s, const commands::NoParams&) { return layer_via(s, false); }
Result run_layer_via_cut(Session& s, const commands::NoParams&) { return layer_via(s, true); }
Result run_merge_visible(Session& s, const commands::NoParams&) { return merge_visible(s); }
// One handler for the three auto adjustments, told apart at compile time. A reference parameter
// can bind only to an object with static storage, so the kinds are the named constants below and
// not string literals written into the rows.
template <const std::string_view& Kind>
Result run_auto(Session& s, const commands::NoParams&) {
  return auto_adjust(s, Kind);
}
constexpr std::string_view kTone = "tone";
constexpr std::string_view kContrast = "contrast";
constexpr std::string_view kColor = "color";
Result run_toggle(Session& s, const commands::NoParams&) { return toggle_last_state(s); }

Result run_again(Session& s, const commands::NoParams&) { return transform_again(s); }
Result run_again_copy(Session& s, const commands::NoParamsNoted<kAgainCopyNote>&) { return transform_again_copy(s); }

Result run_new_guide(Session& s, const NewGuideParams& p) {
  // GuideArgs is filled by position: vertical, index, position. The guide handlers pass nullopt
  // where their record has no such key, and GuideKind names the action.
  return guide_cmd(s, GuideArgs{is_vertical(p.orientation), std::nullopt, p.position}, GuideKind::New);
}
Result run_move_guide(Session& s, const MoveGuideParams& p) {
  return guide_cmd(s, GuideArgs{is_vertical(p.orientation), p.index, p.position}, GuideKind::Move);
}
Result run_delete_guide(Session& s, const DeleteGuideParams& p) {
  return guide_cmd(s, GuideArgs{is_vertical(p.orientation), p.index, std::nullopt}, GuideKind::Delete);
}
Result run_clear_guides(Session& s, const commands::NoParams&) {
  return guide_cmd(s, GuideArgs{}, GuideKind::Clear);
}

}  // namespace

// ---- Enable tests ---------------------------------------------------------------------------

std::optional<std::string> has_pixels(const Session& s) {
  // The enable tests answer nullopt when the command may run, and otherwise the reason it may not.
  // active_layer_of fails with its own text, which is passed on as that reason.
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const LayerContent::Kind k = (*l)->content.kind();
  if (k == LayerContent::Kind::Raster) return std::nullopt;
  if (k == LayerContent::Kind::Smart) return std::string("the smart object is not directly editable");
  return std::string("the active layer has no pixels");
}

std::optional<std::string> can_copy(const Session& s) {
  const DocState* st = s.active_state();
  // An alpha target is enough by itself, without an active layer, so it is tested before the layer
  // is looked up. The index must still be in range: with two channels 0 and 1 pass, while a
  // leftover 2 falls through to the layer tests.
  if (st != nullptr && st->channel_view.target == ChannelView::Target::Alpha &&
      st->channel_view.index < st->doc->channels.size())
    return std::nullopt;
  auto l = active_layer_of(s);
  if (l && (*l)->surface() != nullptr) return std::nullopt;
  if (st != nullptr && st->active_layer && takes_whole(*st, *st->active_layer)) return std::nullopt;
  // The lookup error is reported only now, after the other ways to copy have failed; up to here a
  // failed lookup is no refusal.
  if (!l) return std::string(l.error());
  return std::string("the active layer has no pixels");
}

std::optional<std::string> has_clip_only(const Session& s) {
  // No document is asked for, so edit.paste and file.newFromClipboard, which use this test
  // directly, are enabled with nothing open.
  if (s.clipboard) return std::nullopt;
  return std::string("the clipboard is empty");
}

std::optional<std::string> has_clip(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return has_clip_only(s);
}

// Each row joins an id, a title, a menu path and an enable test to a parameter record and its
// handler. The last two are template arguments, so a handler that does not take its row's record
// is caught at compile time.
std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::NoParams;
  using commands::NoParamsNoted;
  using color_cmds::has_doc;
  // An empty path, for rows that belong to no menu. They stand in the table like the rest, and
  // edit.transform.againCopy still carries a shortcut.
  constexpr std::span<const std::string_view> kNoMenu{};
  // The guide rows are view commands: they run while a job works and keep a floating
  // selection where it is.
  constexpr Traits kView = kNoJobConflict | kKeepsFloating;
  // The traits steer code outside the handlers. Without kFadeable, remember_fadeable would pass
  // over the three auto rows and leave an older memo for Fade; without kKeepsFloating,
  // float_cmds::before_command would drop the floating piece before a guide row ran.
  return {
      // Cut keeps its own summary: it has never listed the "target" its record reads.
      commands::with_summary(command<CutParams, run_cut>("edit.cut", "Cut", kEditMenu, has_pixels, "Cmd+X"),
                             kCutSummary),
      command<NoParamsNoted<kCopyNote>, run_copy>("edit.copy", "Copy", kEditMenu, can_copy, "Cmd+C"),
      command<NoParams, run_copy_merged>("edit.copyMerged", "Copy Merged", kEditMenu, has_doc, "Cmd+Shift+C"),
      command<PasteParams, run_paste>("edit.paste", "Paste", kEditMenu, has_clip_only, "Cmd+V", true,
                                      kFollowsChannelTarget),
      command<NoParamsNoted<kNewFromClipNote>, run_new_from_clipboard>("file.newFromClipboard", "New from Clipboard",
                                                                       kFileMenu, has_clip_only),
      command<PasteInPlaceParams, run_paste_in_place>("edit.pasteSpecial.pasteInPlace", "Paste in Place",
                                                      kPasteSpecialMenu, has_clip, "Cmd+Shift+V", true,
                                                      kFollowsChannelTarget),
      command<NoParams, run_layer_via_copy>("layer.new.layerViaCopy", "Layer via Copy", kLayerNewMenu, has_doc, "Cmd+J"),
      command<NoParams, run_layer_via_cut>("layer.new.layerViaCut", "Layer via Cut", kLayerNewMenu, has_pixels,
                                           "Cmd+Shift+J"),
      command<NoParams, run_merge_visible>("layer.mergeVisible", "Merge Visible", kLayerMenu, has_doc, "Cmd+Shift+E"),
      command<NoParams, run_auto<kTone>>("image.autoTone", "Auto Tone", kImageMenu, has_pixels, "Cmd+Shift+L", true,
                                         kFadeable),
      command<NoParams, run_auto<kContrast>>("image.autoContrast", "Auto Contrast", kImageMenu, has_pixels,
                                             "Cmd+Alt+Shift+L", true, kFadeable),
      command<NoParams, run_auto<kColor>>("image.autoColor", "Auto Color", kImageMenu, has_pixels, "Cmd+Shift+B", true,
                                          kFadeable),
      command<NoParams, run_toggle>("edit.toggleLastState", "Toggle Last State", kEditMenu, has_doc, "Cmd+Alt+Z"),
      command<NoParams, run_again>("edit.transform.again", "Again", kTransformMenu, has_doc, "Cmd+Shift+T"),
      command<NoParamsNoted<kAgainCopyNote>, run_again_copy>("edit.transform.againCopy", "Transform Again on a Copy",
                                                             kNoMenu, has_doc, "Cmd+Alt+Shift+T"),
      command<NewGuideParams, run_new_guide>("view.newGuide", "New Guide…", kViewMenu, has_doc, std::nullopt, true,
                                             kView | kAsksInForm),
      command<MoveGuideParams, run_move_guide>("view.moveGuide", "Move Guide", kNoMenu, has_doc, std::nullopt, true,
                                               kView),
      command<DeleteGuideParams, run_delete_guide>("view.deleteGuide", "Delete Guide", kNoMenu, has_doc, std::nullopt,
                                                   true, kView),
      command<NoParams, run_clear_guides>("view.clearGuides", "Clear Guides", kViewMenu, has_doc, std::nullopt, true,
                                          kView),
  };
}

}  // namespace brevanto::edit_cmds
