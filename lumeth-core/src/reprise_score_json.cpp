/*
 * Builds a score component, with the common axis maximum filled in as its max, and writes one as a
 * JSON object whose keys come in a fixed order: key, name, points, max, why.
 */
#include "lumeth/core/reprise_score.hpp"

namespace lumeth::core {

void JsonCodec<ScoreComponent>::write(JsonWriter& w, const ScoreComponent& v) {
  w.begin_object();
  w.key("key");
  w.string(v.key);
  w.key("name");
  w.string(v.name);
  w.key("points");
  w.unsigned_integer(v.points);
  w.key("max");
  w.unsigned_integer(v.max);
  w.key("why");
  w.string(v.why);
  w.end_object();
}

ScoreComponent make_score_component(std::string_view key, std::string_view name, std::uint32_t points,
                                    std::string why) {
  return ScoreComponent{std::string(key), std::string(name), points, kScoreAxisMax, std::move(why)};
}

}  // namespace lumeth::core
