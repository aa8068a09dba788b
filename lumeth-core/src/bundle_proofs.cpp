// Rating the proofs of an element against its current content and age.
//
// Each function here answers for one subject and scans the lists once; a
// caller that asks about many subjects shares a ScoreLookup instead
// (reprise_score.hpp), which indexes them once for the whole call.

#include <limits>
#include <string_view>

#include "lumeth/core/id_map.hpp"

#include "lumeth/core/bundle.hpp"

namespace lumeth::core {

namespace {

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace

int proof_class_rank(ProofStatus status) {
  switch (status) {
    case ProofStatus::Declared:
      return 1;
    case ProofStatus::Reviewed:
      return 2;
    case ProofStatus::Observed:
      return 3;
    case ProofStatus::Tested:
      return 4;
  }
  return 0;
}

ProofAssessment assess_proof(const Proof& proof, const std::optional<std::string>& subject_hash, std::int64_t now) {
  ProofAssessment a;
  a.proof_id = proof.id;
  a.observed_at = proof.observed_at;
  a.status = proof.status;
  a.from_exercise = proof.exercise_id.has_value();
  if (proof.status == ProofStatus::Declared) {
    a.stale = 0;
  } else if (subject_hash && proof.content_hash) {
    a.stale = *subject_hash == *proof.content_hash ? 0 : 1;
  } else {
    a.stale = saturating_sub(now, proof.observed_at) > kProofMaxAgeSecs ? 2 : 0;
  }
  return a;
}

std::vector<ProofAssessment> assess_subject_proofs(const Bundle& bundle, const Id& subject_id, std::int64_t now) {
  std::vector<ProofAssessment> out;
  // The subject's hash is computed once, and only when a proof needs it.
  std::optional<std::optional<std::string>> subject_hash;
  for (const auto& p : bundle.proofs) {
    if (p.subject_id != subject_id) continue;
    if (!subject_hash && p.status != ProofStatus::Declared && p.content_hash) {
      subject_hash = current_content_hash(bundle, subject_id);
    }
    out.push_back(assess_proof(p, subject_hash ? *subject_hash : std::nullopt, now));
  }
  return out;
}

std::optional<ProofStatus> best_proof_class(const Bundle& bundle, const Id& subject_id, std::int64_t now) {
  const auto assessments = assess_subject_proofs(bundle, subject_id, now);
  if (assessments.empty()) return std::nullopt;
  std::optional<ProofStatus> best;
  for (const auto& a : assessments) {
    if (a.stale != 0) continue;
    if (!best || proof_class_rank(a.status) > proof_class_rank(*best)) best = a.status;
  }
  return best ? *best : ProofStatus::Declared;
}

bool has_demonstrated_takeover(const Bundle& bundle, const Id& capability_id, std::int64_t now) {
  bool fresh_tested = false;
  for (const auto& a : assess_subject_proofs(bundle, capability_id, now)) {
    if (a.status == ProofStatus::Tested && a.from_exercise && a.stale == 0) fresh_tested = true;
  }
  if (!fresh_tested) return false;

  // A run's contract is the first contract with its id.
  IdMap<const ExerciseContract*> contracts;
  contracts.reserve(bundle.contracts.size());
  for (const auto& c : bundle.contracts) contracts.try_emplace(c.id.str(), &c);
  for (const auto& run : bundle.runs) {
    const auto* found = contracts.find(run.contract_id.str());
    if (!found) continue;
    const ExerciseContract* contract = *found;
    if (contract->capability_id != capability_id) continue;
    if (run.state != ExerciseRunState::Completed) continue;
    if (!run.outcome) continue;
    if (!run.outcome->succeeded_mission) continue;
    if (run.outcome->run_state == ExerciseRunState::Interrupted) continue;
    if (run.outcome->interruptions != 0) continue;
    if (contract->kind != ExerciseKind::HumanTakeover) continue;
    return true;
  }
  return false;
}

}  // namespace lumeth::core
