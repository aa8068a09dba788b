// Every refusal of the edit operations, for the input that raises it, on the
// demo dossier: the exact French text, and not a row, a byte or an audit
// event changed anywhere in the file.

#include <gtest/gtest.h>

#include <functional>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// A well-formed identifier that no element of the demo has.
const std::string kUnknown = "01J7PX8M0000000000000000ZZ";

// One row of the table: `what` names the case in a failure report, `edit` performs the edit on the
// fixture it is given and returns the refusal's text, and `text` is the exact string expected.
// Because the fixture arrives as a parameter, the table can be built without an open dossier, and
// no edit runs until the test loop calls it.
struct Refusal {
  const char* what;
  std::function<std::string(DemoFixture&)> edit;
  std::string text;
};

// Starts from a mission whose name and expected result are both filled and whose dependency has no
// group, then lets `change` spoil it in place. The input thus differs from an acceptable one only
// by the fault under test.
CapabilityInput mission_with(std::function<void(CapabilityInput&)> change) {
  auto in = mission_input("Nouvelle mission");
  change(in);
  return in;
}
// Same idea for roles: the base input has only a display name, so access, relay and id stay at
// their defaults unless `change` sets them.
RoleInput role_with(std::function<void(RoleInput&)> change) {
  auto in = role_input("Nouveau rôle");
  change(in);
  return in;
}

// Adapts a callable on the dossier handle to the signature stored in the table. The edits may
// return different result types; turning each into its failure text here lets them share one
// vector.
template <class F>
std::function<std::string(DemoFixture&)> edit(F f) {
  // `f` is captured by copy because the closure outlives this call and runs only after refusals()
  // has returned.
  return [f](DemoFixture& d) { return failure_text(f(d.handle())); };
}

// Builds the cases grouped by operation, then those with several faults, which pin down the order
// of the checks. A lambda in here must capture by value, as `h` is, since no local of this
// function exists any more when the edits run.
std::vector<Refusal> refusals() {
  // Text of the demo's fixed id n, used both to fill inputs and to compose expected messages, so
  // the two cannot drift apart.
  const auto h = [](std::uint64_t n) { return demo_text(n); };
  return {
      // Missions
      {"blank mission name", edit([](auto& hd) { return upsert_capability(hd, mission_with([](auto& m) { m.name = " \n\t"; })); }),
       "nom de la mission : champ obligatoire"},
      {"blank expected result",
       edit([](auto& hd) { return upsert_capability(hd, mission_with([](auto& m) { m.expected_result = "\u00a0"; })); }),
       "résultat attendu : champ obligatoire"},
      {"malformed mission id",
       edit([](auto& hd) { return upsert_capability(hd, mission_with([](auto& m) { m.id = " abc "; })); }),
       "identifiant invalide : abc"},
      {"mission id of 25 characters",
       edit([](auto& hd) {
         // One character short of the 26 an identifier needs, so it is refused as malformed before
         // the question of whether it exists comes up.
         return upsert_capability(hd, mission_with([](auto& m) { m.id = "01J7PX8M00000000000000000"; }));
       }),
       "identifiant invalide : 01J7PX8M00000000000000000"},
      {"unknown mission id, as typed",
       edit([](auto& hd) {
         // The leading space is dropped and the lower case is accepted, so the id parses and the
         // lookup is what fails. The message repeats the trimmed input in the case it was typed,
         // not the upper-case form.
         return upsert_capability(hd, mission_with([](auto& m) { m.id = " 01j7px8m0000000000000000zz"; }));
       }),
       "mission introuvable : 01j7px8m0000000000000000zz"},
      {"a role's id for a mission",
       edit([](auto& hd) {
         // This id exists, but as the creator role. The lookup therefore succeeds and the refusal
         // names both the kind found and the kind wanted, instead of saying the mission is
         // missing.
         return upsert_capability(hd, mission_with([](auto& m) { m.id = "01j7px8m000000000000000002"; }));
       }),
       "l'identifiant 01j7px8m000000000000000002 désigne un(e) rôle et non un(e) mission"},
      {"refused group",
       edit([h](auto& hd) {
         // The first group is acceptable and only the second is at fault, which shows that the
         // message counts groups from 1 and reports the number of means received.
         return upsert_capability(hd, mission_with([h](auto& m) {
                                    m.dependency = all_of({h(7)});
                                    // A group of mode Any needs at least two means; this one has a
                                    // single mean, hence "groupe 2" and "reçu 1". The mean itself
                                    // is an existing role, so the count is the only fault.
                                    m.dependency.groups.push_back(DependencyGroup{GroupMode::Any, {}, {}, {{h(2), true}}});
                                  }));
       }),
       "groupe 2 : un groupe « au moins un » demande au moins 2 moyens (reçu 1)"},
      {"means id with a space", edit([h](auto& hd) {
         // Ids of means are not trimmed, unlike the mission's own id: the space makes an otherwise
         // good id malformed, and the message keeps it. That is why the expected text has two
         // spaces after the colon.
         return upsert_capability(hd, mission_with([h](auto& m) { m.dependency = all_of({" " + h(7)}); }));
       }),
       "identifiant invalide :  " + h(7)},
      {"mission depending on itself", edit([h](auto& hd) {
         // The input must carry the id of an existing mission, since a new one has no id that its
         // own means could name.
         return upsert_capability(hd, mission_with([h](auto& m) {
                                    m.id = h(20);
                                    // The document comes first and passes, so the refusal is
                                    // raised by the second mean.
                                    m.dependency = all_of({h(7), h(20)});
                                  }));
       }),
       "une mission ne peut pas dépendre d'elle-même"},
      {"unknown means", edit([](auto& hd) {
         // Typed in lower case but reported in upper case: for a mean the message prints the
         // parsed id, whereas an unknown mission id is echoed as typed.
         return upsert_capability(hd, mission_with([](auto& m) { m.dependency = all_of({"01j7px8m0000000000000000zz"}); }));
       }),
       "moyen : entité introuvable (" + kUnknown + ")"},
      {"proof as means",
       edit([h](auto& hd) { return upsert_capability(hd, mission_with([h](auto& m) { m.dependency = all_of({h(30)}); })); }),
       "moyen : une preuve (" + h(30) + ") n'est pas un moyen"},
      {"malformed validation owner", edit([](auto& hd) {
         // The owner's id is trimmed before it is parsed, so the message shows "xyz" without its
         // spaces.
         return upsert_capability(hd, mission_with([](auto& m) { m.validation_owner_role_id = " xyz "; }));
       }),
       "identifiant invalide : xyz"},
      {"unknown validation owner", edit([](auto& hd) {
         // As with an unknown mean, the lower-case id comes back in upper case; only the label in
         // front of the message tells the two fields apart.
         return upsert_capability(hd, mission_with([](auto& m) { m.validation_owner_role_id = "01j7px8m0000000000000000zz"; }));
       }),
       "responsable de validation : entité introuvable (" + kUnknown + ")"},
      {"document as validation owner",
       edit([h](auto& hd) { return upsert_capability(hd, mission_with([h](auto& m) { m.validation_owner_role_id = h(7); })); }),
       "responsable de validation : RELEASE.md n'est pas un rôle mais un(e) document"},
      {"delete unknown mission", edit([](auto& hd) { return delete_capability(hd, *core::parse_id(kUnknown)); }),
       "mission introuvable : " + kUnknown},
      {"delete mission under exercise", edit([](auto& hd) { return delete_capability(hd, demo_id(22)); }),
       "suppression refusée : un exercice est en cours sur « Faire reprendre la maintenance ». Terminez-le ou "
       "interrompez-le d'abord."},
      {"select a role", edit([](auto& hd) { return set_capability_selected(hd, demo_id(2), false); }),
       "mission introuvable : " + h(2)},

      // Roles
      {"blank role name", edit([](auto& hd) { return upsert_role(hd, role_input("  ")); }), "nom du rôle : champ obligatoire"},
      {"unknown role id", edit([](auto& hd) { return upsert_role(hd, role_with([](auto& r) { r.id = "01J7PX8M0000000000000000ZZ"; })); }),
       "rôle introuvable : " + kUnknown},
      {"a document's id for a role", edit([h](auto& hd) { return upsert_role(hd, role_with([h](auto& r) { r.id = h(7); })); }),
       "l'identifiant " + h(7) + " désigne un(e) document et non un(e) rôle"},
      {"malformed access", edit([h](auto& hd) {
         // The first access is an existing dependency, so the list is read past it to the
         // malformed entry. Access ids are trimmed in the message, unlike ids of means.
         return upsert_role(hd, role_with([h](auto& r) { r.required_access = {h(4), " bad "}; }));
       }),
       "identifiant invalide : bad"},
      {"own access", edit([h](auto& hd) {
         // Self-reference can only be tested on an existing role, so the input takes the id of the
         // demo's relay role and names it again as access.
         return upsert_role(hd, role_with([h](auto& r) {
                              r.id = h(3);
                              r.required_access = {h(3)};
                            }));
       }),
       "un rôle ne peut pas être son propre accès requis"},
      {"unknown access", edit([](auto& hd) {
         // The lower-case id is well formed, so this reaches the lookup and is reported in its
         // parsed, upper-case form.
         return upsert_role(hd, role_with([](auto& r) { r.required_access = {"01j7px8m0000000000000000zz"}; }));
       }),
       "accès requis : entité introuvable (" + kUnknown + ")"},
      {"mission as access", edit([h](auto& hd) { return upsert_role(hd, role_with([h](auto& r) { r.required_access = {h(20)}; })); }),
       "accès requis : « Publier une version de corlis-cli » n'est pas un moyen"},
      {"proof as access", edit([h](auto& hd) { return upsert_role(hd, role_with([h](auto& r) { r.required_access = {h(33)}; })); }),
       "accès requis : « preuve:Declared » n'est pas un moyen"},
      {"malformed relay", edit([](auto& hd) { return upsert_role(hd, role_with([](auto& r) { r.identified_relay = "rel"; })); }),
       "identifiant invalide : rel"},
      {"own relay", edit([h](auto& hd) {
         // The relay counterpart of the self-access case, again on an existing role. The access
         // list stays empty so that nothing is refused before the relay is looked at.
         return upsert_role(hd, role_with([h](auto& r) {
                              r.id = h(3);
                              r.identified_relay = h(3);
                            }));
       }),
       "un rôle ne peut pas être son propre relais"},
      {"unknown relay", edit([](auto& hd) { return upsert_role(hd, role_with([](auto& r) { r.identified_relay = "01J7PX8M0000000000000000ZZ"; })); }),
       "relais identifié : entité introuvable (" + kUnknown + ")"},
      {"know-how as relay", edit([h](auto& hd) { return upsert_role(hd, role_with([h](auto& r) { r.identified_relay = h(9); })); }),
       "relais identifié : procédure de release incomplète n'est pas un rôle mais un(e) savoir-faire"},

      // The other means
      {"blank know-how name", edit([](auto& hd) { return upsert_know_how(hd, KnowHowInput{}); }),
       "nom du savoir-faire : champ obligatoire"},
      {"unknown know-how id", edit([](auto& hd) {
         // The name is filled in so that the blank-name refusal cannot answer in place of the
         // unknown id.
         KnowHowInput in;
         in.id = "01J7PX8M0000000000000000ZZ";
         in.name = "Savoir";
         return upsert_know_how(hd, in);
       }),
       "savoir-faire introuvable : " + kUnknown},
      {"blank asset name", edit([](auto& hd) { return upsert_digital_asset(hd, DigitalAssetInput{}); }),
       "nom de l'actif : champ obligatoire"},
      {"a mission's id for an asset", edit([h](auto& hd) {
         // Id 20 is a mission, so the element is found but has the wrong kind for an asset.
         DigitalAssetInput in;
         in.id = h(20);
         in.name = "Actif";
         return upsert_digital_asset(hd, in);
       }),
       "l'identifiant " + h(20) + " désigne un(e) mission et non un(e) actif numérique"},
      {"blank dependency name", edit([](auto& hd) { return upsert_technical_dependency(hd, TechnicalDependencyInput{}); }),
       "nom de la dépendance : champ obligatoire"},
      {"a source's id for a dependency", edit([h](auto& hd) {
         // Id 10 is a source: a means of another kind still cannot be overwritten as a technical
         // dependency.
         TechnicalDependencyInput in;
         in.id = h(10);
         in.name = "Dépendance";
         return upsert_technical_dependency(hd, in);
       }),
       "l'identifiant " + h(10) + " désigne un(e) source et non un(e) dépendance technique"},
      {"blank document name", edit([](auto& hd) { return upsert_document(hd, document_input("")); }),
       "nom du document : champ obligatoire"},
      {"a proof's id for a document", edit([h](auto& hd) {
         // Id 31 is a proof. It is recognised as an existing element of another kind, not reported
         // as missing.
         auto in = document_input("Doc");
         in.id = h(31);
         return upsert_document(hd, in);
       }),
       "l'identifiant " + h(31) + " désigne un(e) preuve et non un(e) document"},

      // Deletion
      {"delete unknown element", edit([](auto& hd) { return delete_entity(hd, *core::parse_id(kUnknown)); }),
       "entité introuvable : " + kUnknown},
      {"delete the organisation", edit([](auto& hd) { return delete_entity(hd, demo_id(1)); }),
       "entité introuvable : " + h(1)},
      {"delete a proof", edit([](auto& hd) { return delete_entity(hd, demo_id(33)); }),
       "une preuve ne se supprime pas : elle fait partie de l'historique du dossier"},
      {"delete a know-how named by two missions", edit([](auto& hd) { return delete_entity(hd, demo_id(9)); }),
       "suppression refusée : « procédure de release incomplète » est encore référencé(e) par la mission « Faire "
       "reprendre la maintenance » (moyen), la mission « Transmettre le dossier à un mainteneur » (moyen). Retirez "
       "ces références d'abord."},
      {"delete the relay role", edit([](auto& hd) { return delete_entity(hd, demo_id(3)); }),
       "suppression refusée : « Nalie (relais) » est encore référencé(e) par la mission « Publier une version de "
       "corlis-cli » (moyen), la mission « Restaurer la documentation » (moyen), la mission « Restaurer la "
       "documentation » (responsable de validation), la mission « Faire reprendre la maintenance » (moyen), la "
       "mission « Transmettre le dossier à un mainteneur » (moyen), la mission « Transmettre le dossier à un "
       "mainteneur » (responsable de validation), le rôle « Oriel (créateur) » (relais identifié). Retirez ces "
       "références d'abord."},
      {"delete a dependency that roles need", edit([](auto& hd) { return delete_entity(hd, demo_id(4)); }),
       "suppression refusée : « compte GitHub personnel » est encore référencé(e) par la mission « Publier une "
       "version de corlis-cli » (moyen), la mission « Faire reprendre la maintenance » (moyen), le rôle « Oriel "
       "(créateur) » (accès requis), le rôle « Nalie (relais) » (accès requis). Retirez ces références d'abord."},
      {"delete a mission under exercise through delete_entity", edit([](auto& hd) { return delete_entity(hd, demo_id(22)); }),
       "suppression refusée : un exercice est en cours sur « Faire reprendre la maintenance ». Terminez-le ou "
       "interrompez-le d'abord."},

      // Proofs
      {"declare tested", edit([](auto& hd) { return declare_proof(hd, demo_id(21), " tested ", ""); }),
       "une preuve « testé » ne se déclare pas : elle ne vient que d'un exercice réussi"},
      {"status with a capital", edit([](auto& hd) { return declare_proof(hd, demo_id(21), " Observed", ""); }),
       "statut de preuve inconnu : Observed (attendu declared, observed ou reviewed)"},
      {"proof of a proof", edit([](auto& hd) { return declare_proof(hd, demo_id(30), "declared", ""); }),
       "une preuve ne porte pas sur une preuve"},
      {"proof of the organisation", edit([](auto& hd) { return declare_proof(hd, demo_id(1), "declared", ""); }),
       "sujet de la preuve introuvable : " + h(1)},
      {"proof of a link", edit([](auto& hd) { return declare_proof(hd, demo_id(60), "declared", ""); }),
       "sujet de la preuve introuvable : " + h(60)},
      {"proof of an exercise run", edit([](auto& hd) { return declare_proof(hd, demo_id(41), "observed", ""); }),
       "sujet de la preuve introuvable : " + h(41)},

      // Several faults in one input: the first check in the edit's order decides.
      {"blank name over blank result and bad id", edit([](auto& hd) {
         // Three faults at once: blank name, blank result, malformed id. Only the name is
         // reported, so it is checked first, and an edit stops at its first refusal.
         return upsert_capability(hd, mission_with([](auto& m) {
                                    m.name = " ";
                                    m.expected_result = "";
                                    m.id = "bad";
                                  }));
       }),
       "nom de la mission : champ obligatoire"},
      {"blank result over bad id", edit([](auto& hd) {
         // With the name valid again, the blank result wins over the malformed id, giving the
         // order name, result, id.
         return upsert_capability(hd, mission_with([](auto& m) {
                                    m.expected_result = "\n";
                                    m.id = "bad";
                                  }));
       }),
       "résultat attendu : champ obligatoire"},
      {"mission id over refused group", edit([h](auto& hd) {
         // The id is well formed but belongs to a role, and the added Any group has no means at
         // all. The kind of the id is reported, so the lookup of the mission comes before the
         // check of the groups.
         return upsert_capability(hd, mission_with([h](auto& m) {
                                    m.id = h(2);
                                    m.dependency.groups.push_back(DependencyGroup{GroupMode::Any, {}, {}, {}});
                                  }));
       }),
       "l'identifiant " + h(2) + " désigne un(e) rôle et non un(e) mission"},
      {"refused group over a proof in an earlier group", edit([h](auto& hd) {
         // Group 1 holds a proof, which is not a means, and group 2 has too few means. Group 2 is
         // reported, so the shape of all groups is checked before any single mean is looked up.
         return upsert_capability(hd, mission_with([h](auto& m) {
                                    m.dependency = all_of({h(30)});
                                    m.dependency.groups.push_back(DependencyGroup{GroupMode::Any, {}, {}, {{h(7), true}}});
                                  }));
       }),
       "groupe 2 : un groupe « au moins un » demande au moins 2 moyens (reçu 1)"},
      {"first faulty leaf decides", edit([h](auto& hd) {
         // The means are checked one by one in list order: the document passes and the proof stops
         // the walk. Neither the unknown id nor the mission's own id further on has a pass of its
         // own that runs earlier.
         return upsert_capability(hd, mission_with([h](auto& m) {
                                    m.id = h(20);
                                    m.dependency = all_of({h(7), h(30), kUnknown, h(20)});
                                  }));
       }),
       "moyen : une preuve (" + h(30) + ") n'est pas un moyen"},
      {"means over validation owner", edit([h](auto& hd) {
         // Even a malformed owner id loses to an unknown mean, so the owner is not parsed until
         // the means have been resolved.
         return upsert_capability(hd, mission_with([h](auto& m) {
                                    m.dependency = all_of({kUnknown});
                                    m.validation_owner_role_id = "bad";
                                  }));
       }),
       "moyen : entité introuvable (" + kUnknown + ")"},
      {"blank role name over bad id", edit([](auto& hd) {
         // Roles follow the same order as missions: the name is checked before the id is even
         // parsed.
         return upsert_role(hd, role_with([](auto& r) {
                              r.display_name = "\t";
                              r.id = "bad";
                            }));
       }),
       "nom du rôle : champ obligatoire"},
      {"role id over bad access", edit([](auto& hd) {
         // The role id is well formed but unknown, the access id malformed. The lookup of the role
         // is reported, so it precedes the parsing of the access list.
         return upsert_role(hd, role_with([](auto& r) {
                              r.id = kUnknown;
                              r.required_access = {"bad"};
                            }));
       }),
       "rôle introuvable : " + kUnknown},
      {"first faulty access decides, before the relay", edit([h](auto& hd) {
         // Accesses are also checked in list order: 4 passes, the unknown id is refused, and the
         // role's own id and the mission behind it are not reached. The relay, also the role
         // itself, would be refused too but is checked later.
         return upsert_role(hd, role_with([h](auto& r) {
                              r.id = h(3);
                              r.required_access = {h(4), kUnknown, h(3), h(20)};
                              r.identified_relay = h(3);
                            }));
       }),
       "accès requis : entité introuvable (" + kUnknown + ")"},
      {"blank document name over bad id", edit([](auto& hd) {
         // Documents share the rule that a blank name is reported before a malformed id.
         auto in = document_input(" ");
         in.id = "bad";
         return upsert_document(hd, in);
       }),
       "nom du document : champ obligatoire"},
      {"tested over a proof as subject", edit([](auto& hd) { return declare_proof(hd, demo_id(30), "tested", ""); }),
       "une preuve « testé » ne se déclare pas : elle ne vient que d'un exercice réussi"},
      {"unknown status over unknown subject",
       edit([](auto& hd) { return declare_proof(hd, *core::parse_id(kUnknown), "vu", ""); }),
       "statut de preuve inconnu : vu (attendu declared, observed ou reviewed)"},
  };
}

// Each test gets a freshly seeded demo dossier in its own temporary folder, so the trigger one
// test installs cannot reach the other.
struct EditRefusals : DemoFixture {};

// All cases run one after another on the same dossier, which works only because none of them may
// change it. Comparing after each edit, and not once at the end, ties an unwanted write to the
// case that made it.
TEST_F(EditRefusals, EveryRefusedEditGivesItsTextAndLeavesTheFileAsItWas) {
  // Two deletion cases expect mission 22 to be under exercise. The session has to be stored before
  // the snapshot, since saving it writes rows itself.
  start_exercise(22);
  const auto before = dossier_snapshot(conn());
  const auto events = must(verify_audit_chain(handle()));
  for (const auto& r : refusals()) {
    // Failures in the loop all come from the same lines; the trace tells which case is meant.
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.edit(*this), r.text);
    EXPECT_EQ(dossier_snapshot(conn()), before);
  }
  // The snapshot already covers the rows of the audit table; this also runs the chain verification
  // again after all the refusals and expects the same result.
  EXPECT_EQ(must(verify_audit_chain(handle())), events);
}

// A failure inside the transaction, here the audit append refused by the
// database, takes the change back with it.
TEST_F(EditRefusals, AnEditWhoseAuditEventFailsLeavesNothing) {
  // RAISE(ABORT) undoes only the failing insert and leaves the surrounding transaction open, so
  // rows the edit wrote earlier disappear only if the edit itself rolls back. The trigger does not
  // show up in the snapshot, which reads tables only.
  must(exec(conn(),
            "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'audit refusé'); END"));
  const auto before = dossier_snapshot(conn());
  auto creator = role_input("Nouveau créateur");
  creator.is_creator = true;
  // These edits are valid, so they get past the checks and fail only at the audit append. A
  // refusal text in place of the trigger's message would mean that the case no longer reaches the
  // write.
  const std::vector<std::pair<const char*, std::function<std::string()>>> edits{
      {"mission", [&] { return failure_text(upsert_capability(handle(), mission_input("M", all_of({demo_text(7)})))); }},
      {"role and creator", [&] { return failure_text(upsert_role(handle(), creator)); }},
      {"document", [&] { return failure_text(upsert_document(handle(), document_input("D", "x"))); }},
      {"selection", [&] { return failure_text(set_capability_selected(handle(), demo_id(20), false)); }},
      {"mission deletion", [&] { return failure_text(delete_capability(handle(), demo_id(24))); }},
      {"source deletion", [&] { return failure_text(delete_entity(handle(), demo_id(10))); }},
      {"proof", [&] { return failure_text(declare_proof(handle(), demo_id(7), "observed", "vu")); }},
  };
  for (const auto& [what, run] : edits) {
    SCOPED_TRACE(what);
    // The trigger's message comes through unchanged behind the prefix for database errors,
    // whichever edit was running.
    EXPECT_EQ(run(), "sqlite : audit refusé");
    EXPECT_EQ(dossier_snapshot(conn()), before);
    // The snapshot is read on the same connection, which would see its own uncommitted rows, and
    // autocommit shows that no transaction was left open for the next edit to run into.
    EXPECT_TRUE(conn().autocommit());
  }
}

}  // namespace
}  // namespace lumeth::storage
