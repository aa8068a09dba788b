#pragma once

// Sorbine, the rule-based explaining assistant: an answer is a short Markdown
// text and a list of claims, each tagged with how sure it is and, where it
// applies, the element it rests on. Sorbine never judges whether an exercise
// succeeded and never states a success in its own voice.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::core {

enum class SorbineAct : std::uint8_t { Explain, Compare, Interview, Propose };
enum class ClaimKind : std::uint8_t { Established, Assumed, Verify };

template <>
struct EnumNames<SorbineAct> {
  static constexpr std::string_view type_name = "SorbineAct";
  static constexpr std::array<std::string_view, 4> names{"explain", "compare", "interview", "propose"};
};
template <>
struct EnumNames<ClaimKind> {
  static constexpr std::string_view type_name = "ClaimKind";
  static constexpr std::array<std::string_view, 3> names{"established", "assumed", "verify"};
};

struct ClaimTag {
  ClaimKind kind = ClaimKind::Assumed;
  // The element the claim rests on: a mission, a means, a proof, a run or a
  // mission sheet.
  std::optional<Id> pointing_to;
  bool operator==(const ClaimTag&) const = default;
};

struct Claim {
  std::string text;
  ClaimTag tag;
  bool operator==(const Claim&) const = default;
};

struct SorbineAnswer {
  std::string markdown;
  std::vector<Claim> claims;
  // Always the act that was asked for, also when the answer falls back to an
  // explanation.
  SorbineAct act = SorbineAct::Explain;
  bool operator==(const SorbineAnswer&) const = default;
};

template <>
struct JsonCodec<ClaimTag> {
  static void write(JsonWriter& w, const ClaimTag& v);
};
template <>
struct JsonCodec<Claim> {
  static void write(JsonWriter& w, const Claim& v);
};
template <>
struct JsonCodec<SorbineAnswer> {
  static void write(JsonWriter& w, const SorbineAnswer& v);
};
inline std::string write_sorbine_answer_json(const SorbineAnswer& v) { return write_json(v); }

// "compare", "interview" and "propose", exactly; any other text is explain.
SorbineAct parse_sorbine_act(std::string_view text);

// The answer of one act about one element. `sheet` is the latest mission sheet
// stored for the subject id, when there is one.
SorbineAnswer answer_sorbine(const Bundle& bundle, const Id& subject_id, SorbineAct act,
                             const std::optional<MissionSheet>& sheet);

// What the dossier says about one element (the explain act), before the
// final pass of answer_sorbine.
SorbineAnswer explain_subject(const Bundle& bundle, const Id& subject_id, const std::optional<MissionSheet>& sheet);

// The pass every answer goes through: an established claim without an element
// becomes assumed, and a claim whose text states a success is replaced.
void apply_sorbine_final_pass(std::vector<Claim>& claims);

// The sentence that replaces a claim stating a success.
inline constexpr std::string_view kSorbineSuccessReplacement =
    "Un texte du dossier affirme un succès ; seul le constat du vérificateur, dans l'espace Épreuve, fait foi.";

}  // namespace lumeth::core
