/*
 * Works out on each call whether the stored mask view applies, so a change of active layer needs
 * no update of the stored view.
 */
#include "engine/model/shown_mask.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/doc_state.hpp"

namespace brevanto::mask_view_cmds {

MaskMode stored_mode(const ChannelView& v) {
  if (!v.shown_mask) return MaskMode::None;
  return v.mask_overlay ? MaskMode::Overlay : MaskMode::Gray;
}

ShownMask current(const DocState& state) {
  const ChannelView& v = state.channel_view;
  const MaskMode mode = stored_mode(v);
  // The order matters: a mode other than None proves `shown_mask` is set, which makes the last
  // comparison valid.
  if (mode == MaskMode::None || !state.active_layer || *v.shown_mask != *state.active_layer)
    return {};
  const Layer* l = state.doc->layer(*v.shown_mask);
  if (l == nullptr || !l->mask) return {};
  return {*v.shown_mask, mode};
}

}  // namespace brevanto::mask_view_cmds
