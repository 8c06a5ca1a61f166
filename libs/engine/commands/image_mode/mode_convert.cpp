#include "engine/commands/image_mode/mode_convert.hpp"

#include "cms/icc/profile.hpp"
#include "color/color_records.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/profile_cmds.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/commands/image_mode/multichannel.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mode_cmds {

std::expected<json::Value, EngineError> convert_mode(Session& s, ColorMode target, const ModeRequest& request) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::string target_name(record::name_of(target));
  if (st->doc->mode == ColorMode::Multichannel && target != ColorMode::Multichannel) {
    if (target != ColorMode::Grayscale && target != ColorMode::Rgb && target != ColorMode::Cmyk &&
        target != ColorMode::Lab)
      return std::unexpected(EngineError::failed("a Multichannel document can't be converted to " + target_name));
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
    // One step, computed as an edit job on the document's copy: the inks read one by one
    // (or the composite rendered) with the cancel read between them.
    return jobs::edit_job(
        s, "Mode Change",
        [target](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
          static constexpr std::string_view kLabel = "Mode Change";
          ctx.progress(kLabel, 0.0f);
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          const Interrupt interrupt = ctx.interrupt(kLabel);
          auto done = from_multichannel(d, target, interrupt);
          if (!done) return std::unexpected(std::move(done.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          active = d.layers.empty() ? std::nullopt : std::optional<LayerId>(d.layers.front().id);
          return done;
        },
        [](json::Value reply) { return CommandResult(std::move(reply)); });
  }
  if (st->doc->mode == target && !request.profile) return json::Value();

  // The destination: a "profile" text resolved with the working aliases meaning the user's
  // working space of the target's family; anything else is that working space itself.
  color_cmds::SharedProfile destination;
  if (const std::string* name = request.profile ? request.profile->if_string() : nullptr) {
    auto r = s.color->resolve(*name, st->doc.get(), target, &s.read_roots);
    if (!r) return std::unexpected(std::move(r.error()));
    destination = std::move(*r);
  } else {
    destination = s.color->working(target, &s.read_roots);
  }
  if (color_cmds::mode_of(destination->color_space) != target)
    return std::unexpected(EngineError::failed("profile `" + destination->description + "` is " +
                                               color_cmds::family_name(destination->color_space) +
                                               "; the document is " + target_name));

  Intent intent = ::brevanto::parse_intent(s.color->settings.intent).value_or(Intent::RelativeColorimetric);
  if (request.intent) {
    const auto parsed = ::brevanto::parse_intent(*request.intent);
    if (!parsed)
      return std::unexpected(
          EngineError::failed("unknown intent `" + *request.intent + "` (perceptual|relative|saturation|absolute)"));
    intent = *parsed;
  }
  const bool bpc = request.bpc.value_or(s.color->settings.bpc);
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // Every surface goes through the colour engine: one step, computed as an edit job on the
  // document's copy. The conversion cannot be cut off midway, so a cancel is read before
  // and after it and drops the whole result.
  json::Value answer(json::Object{{"profile", json::Value(destination->description)},
                                  {"intent", json::Value(color_cmds::intent_word(intent))},
                                  {"bpc", json::Value(bpc)}});
  return jobs::edit_job(
      s, "Mode Change",
      [destination = std::move(destination), intent, bpc](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Mode Change";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (auto ok = color_cmds::convert_document(d, destination, intent, bpc); !ok)
          return std::unexpected(std::move(ok.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [answer = std::move(answer)](bool) { return CommandResult(answer); });
}

}  // namespace brevanto::mode_cmds
