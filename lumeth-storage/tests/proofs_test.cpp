// Proofs: what a declaration stores, and the storing of a tested proof. The
// refusals are in edit_refusals_test.cpp.

#include <gtest/gtest.h>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// A document is stored before each test to serve as the subject of its proofs. Declared proofs go
// through declare_proof, which checks the status, sets the limits and stores the result; a tested
// proof is built from a run and goes through save_proof. The tests then compare the returned proof
// with the element row, the mirror row in proofs and the last audit event, which must agree.
struct Proofs : DossierFixture {
  core::Document doc = must(upsert_document(handle(), document_input("Procédure", "docs/p.md")));
};

TEST_F(Proofs, ADeclaredProofIsStoredAsAnElementWithItsMirrorRowAndEvent) {
  const auto before = core::now_secs();
  // Both texts carry outer blanks on purpose: the status must still be recognised and the note
  // must be stored trimmed.
  const auto p = must(declare_proof(handle(), doc.id, " observed\n", "  vu dans le dépôt "));
  EXPECT_EQ(p.status, core::ProofStatus::Observed);
  EXPECT_EQ(p.subject_id, doc.id);
  EXPECT_EQ(p.organization_id, org_id());
  EXPECT_EQ(p.protocol, "vu dans le dépôt");
  // The clock may pass to the next second during the call, so the time is bounded from below and
  // not compared for equality.
  EXPECT_GE(p.observed_at, before);
  EXPECT_EQ(p.limits, "Observé dans une source : ne prouve pas qu'un relais peut reprendre.");
  EXPECT_EQ(std::make_tuple(p.source_id, p.exercise_id, p.reviewer_role_id, p.content_hash),
            std::make_tuple(std::nullopt, std::nullopt, std::nullopt, std::nullopt));

  EXPECT_EQ(must(load_dossier(handle())).proofs, std::vector<core::Proof>{p});
  const std::string at = std::to_string(p.observed_at);
  // The two times of the element must both be the proof's observed_at.
  EXPECT_EQ(query_texts(conn(), "SELECT kind || '|' || name || '|' || created_at || '|' || updated_at FROM entities "
                                "WHERE kind = 'proof'"),
            std::vector<std::string>{"proof|preuve:Observed|" + at + "|" + at});
  // In SQL a NULL operand makes the whole concatenation NULL. The coalesce avoids that, and gives
  // '-' only if the four optional columns are all NULL.
  EXPECT_EQ(query_texts(conn(), "SELECT status || '|' || subject_id || '|' || coalesce(source_id, exercise_id, "
                                "reviewer_role_id, content_hash, '-') || '|' || observed_at || '|' || limits FROM proofs"),
            std::vector<std::string>{"observed|" + doc.id.str() + "|-|" + at + "|" + p.limits});
  EXPECT_EQ(last_audit(conn()),
            "proof_observed {\"id\":\"" + p.id.str() + "\",\"kind\":\"proof\",\"name\":\"preuve:Observed\"}");
  EXPECT_GE(must(read_dossier_summary(handle(), "x")).updated_at, p.observed_at);
}

TEST_F(Proofs, EachDeclarableStatusHasItsLimitsAndABlankNoteNoProtocol) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {"declared", "Déclaration d'un utilisateur identifié : pas une observation, pas un exercice."},
      {"observed", "Observé dans une source : ne prouve pas qu'un relais peut reprendre."},
      {"reviewed", "Relu par un humain : ne vaut pas exercice réussi."},
  };
  for (const auto& [status, limits] : cases) {
    // A note made only of blanks must become no protocol, not an empty one.
    const auto p = must(declare_proof(handle(), doc.id, status, " \t"));
    EXPECT_EQ(core::enum_name(p.status), status);
    EXPECT_EQ(p.limits, limits);
    EXPECT_EQ(p.protocol, std::nullopt);
    EXPECT_EQ(audit_actions(conn()).back(), std::string("proof_") + status);
  }
}

TEST_F(Proofs, TheStatusIsCheckedBeforeTheDossierIsRead) {
  // Without an organisation, reading the dossier fails. The first two calls still report their
  // status, so that check comes first; only the valid "declared" gets as far as the missing
  // organisation. "Observed" is refused because the case must match.
  must(execute(conn(), "DELETE FROM organizations"));
  EXPECT_EQ(failure_text(declare_proof(handle(), doc.id, "Observed", "")),
            "statut de preuve inconnu : Observed (attendu declared, observed ou reviewed)");
  EXPECT_EQ(failure_text(declare_proof(handle(), doc.id, "tested", "")),
            "une preuve « testé » ne se déclare pas : elle ne vient que d'un exercice réussi");
  EXPECT_EQ(failure_text(declare_proof(handle(), doc.id, "declared", "")), "aucune organisation dans le dossier");
}

TEST_F(Proofs, ATestedProofIsStoredUnderItsOwnNameAndAction) {
  core::ExerciseRun run;
  run.id = core::new_id();
  // This end time must become the creation time of the stored element, 42 below, instead of the
  // time of saving.
  run.ended_at = 42;
  auto p = core::new_takeover_proof(run, doc.id, org_id());
  // The hash is filled in so that its column can be compared; left NULL, it would make the whole
  // selected text NULL.
  p.content_hash = core::content_hash_str("x");
  must(save_proof(handle(), p));
  EXPECT_EQ(must(load_dossier(handle())).proofs, std::vector<core::Proof>{p});
  EXPECT_EQ(query_texts(conn(), "SELECT name || '|' || created_at FROM entities WHERE kind = 'proof'"),
            std::vector<std::string>{"preuve:Tested|42"});
  EXPECT_EQ(query_texts(conn(), "SELECT status || '|' || exercise_id || '|' || content_hash FROM proofs"),
            std::vector<std::string>{"tested|" + run.id.str() + "|" + *p.content_hash});
  EXPECT_EQ(last_audit(conn()),
            "proof_tested {\"id\":\"" + p.id.str() + "\",\"kind\":\"proof\",\"name\":\"preuve:Tested\"}");
}

}  // namespace
}  // namespace lumeth::storage
