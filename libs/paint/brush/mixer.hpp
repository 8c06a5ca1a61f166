// The mixer brush's paint settings, the `mixer` section of a brush. Written as an object
// with the five keys; read from an object or the array [wet, load, mix, flow,
// sampleAllLayers], absent keys or trailing elements taking the defaults. Numbers are not
// clamped here.
#pragma once

#include "base/record_fwd.hpp"

namespace brevanto::mixer {

struct MixerSettings {
  float wet = 0.5f;
  float load = 0.5f;
  float mix = 0.5f;
  float flow = 1.0f;
  bool sample_all_layers = false;  // "sampleAllLayers"

  bool operator==(const MixerSettings&) const = default;
  void serialize(Sink& s) const;
  static record::Result<MixerSettings> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::mixer
