// The command table as the page meets it through route: which names exist,
// which keys each command reads and in which order, what each kind of
// argument accepts, and the checks every body makes before it looks at the
// session (identifiers, then a scenario or a signal kind).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumeth/desktop/dispatch.hpp"

namespace lumeth::desktop {
namespace {

enum class Kind { Text, Id, Flag, OptionalText, Input };

struct Arg {
  std::string key;
  Kind kind;
  // The record an input argument holds, as the reader names it, and its one
  // required key.
  std::string record = {};
  std::string required = {};
};

struct Row {
  std::string name;
  std::vector<Arg> args;
};

// The table, in its own order, as the page is entitled to call it.
const std::vector<Row> kTable = {
    {"dossier_status", {}},
    {"dossier_list", {}},
    {"dossier_create", {{"organization_name", Kind::Text}}},
    {"dossier_create_tpe_starter", {{"organization_name", Kind::Text}}},
    {"dossier_open", {{"id", Kind::Text}}},
    {"demo_open", {}},
    {"dossier_close", {}},
    {"dossier_rename", {{"organization_name", Kind::Text}}},
    {"audit_verify", {}},
    {"capability_upsert", {{"input", Kind::Input, "CapabilityInput", "name"}}},
    {"capability_delete", {{"id", Kind::Id}}},
    {"capability_set_selected", {{"id", Kind::Id}, {"selected", Kind::Flag}}},
    {"dependency_view", {{"id", Kind::Id}}},
    {"role_upsert", {{"input", Kind::Input, "RoleInput", "display_name"}}},
    {"know_how_upsert", {{"input", Kind::Input, "KnowHowInput", "name"}}},
    {"digital_asset_upsert", {{"input", Kind::Input, "DigitalAssetInput", "name"}}},
    {"technical_dependency_upsert", {{"input", Kind::Input, "TechnicalDependencyInput", "name"}}},
    {"document_upsert", {{"input", Kind::Input, "DocumentInput", "name"}}},
    {"entity_delete", {{"id", Kind::Id}}},
    {"means_list", {}},
    {"proof_declare", {{"subject_id", Kind::Id}, {"status", Kind::Text}, {"note", Kind::Text}}},
    {"overview", {}},
    {"capability_list", {}},
    {"eval_capability", {{"id", Kind::Id}, {"scenario", Kind::Text}}},
    {"graph_for_capability", {{"id", Kind::Id}}},
    {"transmission_preview", {}},
    {"transmission_export", {}},
    {"transmission_export_html", {}},
    {"mission_sheet", {{"capability_id", Kind::Id}}},
    {"takeover_act", {{"capability_id", Kind::Id}}},
    {"sorbine_explain", {{"subject_id", Kind::Id}, {"act", Kind::OptionalText}}},
    {"exercise_draft_start", {{"capability_id", Kind::Id}}},
    {"exercise_list", {}},
    {"exercise_resume", {{"run_id", Kind::Id}}},
    {"exercise_retry", {{"run_id", Kind::Id}, {"situation", Kind::Text}}},
    {"exercise_signal", {{"run_id", Kind::Id}, {"kind", Kind::Text}, {"note", Kind::Text}}},
    {"exercise_complete", {{"run_id", Kind::Id}, {"succeeded", Kind::Flag}, {"verifier_note", Kind::Text}}},
    {"exercise_interrupt", {{"run_id", Kind::Id}, {"reason", Kind::Text}}},
};

const std::string kId = "01J7PX8M00000000000000000A";
const std::string kInvalidIdPrefix = "identifiant ULID invalide (26 caract\u00e8res attendus) : ";

std::string valid_value(const Arg& arg) {
  switch (arg.kind) {
    case Kind::Text: return "\"texte\"";
    case Kind::Id: return "\"" + kId + "\"";
    case Kind::Flag: return "true";
    case Kind::OptionalText: return "\"propose\"";
    case Kind::Input: return "{\"" + arg.required + "\":\"x\"}";
  }
  return "null";
}

std::string expected_type(const Arg& arg) {
  switch (arg.kind) {
    case Kind::Flag: return "a boolean";
    case Kind::Input: return "struct " + arg.record;
    default: return "a string";
  }
}

// An object of the first `count` arguments with valid values, then `tail`.
std::string args_object(const Row& row, std::size_t count, const std::string& tail = "") {
  std::string out = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ",";
    out += "\"" + row.args[i].key + "\":" + valid_value(row.args[i]);
  }
  if (!tail.empty()) out += (count ? "," : "") + tail;
  return out + "}";
}

std::string refusal(std::string_view name, std::string_view args) {
  auto answer = route(name, args);
  return answer ? "(answered " + *answer + ")" : answer.error();
}

bool is_dispatch_refusal(const std::string& text) {
  return text.starts_with("invalid args ") || text.starts_with("Command ");
}

TEST(Dispatch, EveryCommandOfTheTableReadsItsArgumentsAndReachesItsBody) {
  for (const auto& row : kTable) {
    // Keys that a command does not use are ignored.
    const auto text = refusal(row.name, args_object(row, row.args.size(), R"("unused":[1,{"a":null}])"));
    EXPECT_FALSE(is_dispatch_refusal(text)) << row.name << ": " << text;
  }
}

TEST(Dispatch, NamesOutsideTheTableAreNotFound) {
  for (const std::string name : {"graph_for_capability_cmd", "Overview", "OVERVIEW", " overview", "overview ",
                                 "overvie", "", "dossier-open", "invoke_overview"}) {
    EXPECT_EQ(refusal(name, "{}"), "Command " + name + " not found");
  }
}

TEST(Dispatch, TheFirstMissingOrMistypedArgumentInReadingOrderIsTheOneReported) {
  for (const auto& row : kTable) {
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      const Arg& arg = row.args[i];
      const std::string prefix = "invalid args `" + arg.key + "` for command `" + row.name + "`: ";
      if (arg.kind != Kind::OptionalText) {
        EXPECT_EQ(refusal(row.name, args_object(row, i)),
                  prefix + "command " + row.name + " missing required key " + arg.key);
      }
      // Every later argument is wrong as well: only this one is reported.
      std::string tail;
      for (std::size_t j = i; j < row.args.size(); ++j) {
        tail += (j > i ? "," : "") + ("\"" + row.args[j].key + "\":7");
      }
      EXPECT_EQ(refusal(row.name, args_object(row, i, tail)),
                prefix + "invalid type: integer `7`, expected " + expected_type(arg));
    }
  }
}

TEST(Dispatch, NullIsAWrongTypeExceptForAnOptionalText) {
  struct Case {
    std::string name;
    std::string args;
    std::string text;  // empty: the arguments are accepted
  };
  const std::string selected = R"({"id":")" + kId + R"(","selected":null})";
  const Case cases[] = {
      {"dossier_create", R"({"organization_name":null})",
       "invalid args `organization_name` for command `dossier_create`: invalid type: null, expected a string"},
      {"capability_delete", R"({"id":null})",
       "invalid args `id` for command `capability_delete`: invalid type: null, expected a string"},
      {"capability_set_selected", selected,
       "invalid args `selected` for command `capability_set_selected`: invalid type: null, expected a boolean"},
      {"role_upsert", R"({"input":null})",
       "invalid args `input` for command `role_upsert`: invalid type: null, expected struct RoleInput"},
      {"capability_set_selected", R"({"id":")" + kId + R"(","selected":"true"})",
       "invalid args `selected` for command `capability_set_selected`: invalid type: string \"true\", expected a "
       "boolean"},
      {"document_upsert", R"({"input":"{}"})",
       "invalid args `input` for command `document_upsert`: invalid type: string \"{}\", expected struct "
       "DocumentInput"},
      // An input record may also come in its array form; its reader's own
      // message is the detail.
      {"document_upsert", R"({"input":[null,"x"]})", ""},
      {"document_upsert", R"({"input":["x"]})",
       "invalid args `input` for command `document_upsert`: invalid length 1, expected struct DocumentInput with 4 "
       "elements"},
      {"role_upsert", R"({"input":{"name":"x"}})",
       "invalid args `input` for command `role_upsert`: missing field `display_name`"},
      {"sorbine_explain", R"({"subject_id":")" + kId + R"(","act":null})", ""},
      {"sorbine_explain", R"({"subject_id":")" + kId + R"("})", ""},
      {"sorbine_explain", R"({"subject_id":")" + kId + R"(","act":""})", ""},
      {"sorbine_explain", R"({"subject_id":")" + kId + R"(","act":false})",
       "invalid args `act` for command `sorbine_explain`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto text = refusal(c.name, c.args);
    if (c.text.empty()) EXPECT_FALSE(is_dispatch_refusal(text)) << c.args << ": " << text;
    else EXPECT_EQ(text, c.text) << c.args;
  }
}

TEST(Dispatch, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  const std::string missing =
      "invalid args `id` for command `capability_delete`: command capability_delete missing required key id";
  for (const std::string& args : std::vector<std::string>{"null", "[]", "[\"" + kId + "\"]", "7", "\"id\"", "true", " [] "}) {
    EXPECT_EQ(refusal("capability_delete", args), missing) << args;
  }
  // A text that is not JSON at all is refused by the reader, at the first
  // argument; a command without arguments reads nothing from it.
  EXPECT_EQ(refusal("capability_delete", R"({"id":)"),
            "invalid args `id` for command `capability_delete`: EOF while parsing a value");
  EXPECT_EQ(refusal("capability_delete", ""),
            "invalid args `id` for command `capability_delete`: EOF while parsing a value");
  EXPECT_EQ(refusal("capability_delete", R"({"id":"x"} {})"),
            "invalid args `id` for command `capability_delete`: trailing characters");
  EXPECT_FALSE(is_dispatch_refusal(refusal("overview", "{oops")));
}

TEST(Dispatch, KeysAreLookedUpExactly) {
  const std::string missing = "invalid args `organization_name` for command `dossier_create`: command dossier_create "
                              "missing required key organization_name";
  for (const std::string args : {R"({"organizationName":"Atelier"})", R"({"Organization_name":"Atelier"})",
                                 R"({"organization_name ":"Atelier"})", R"({"input":{"organization_name":"A"}})"}) {
    EXPECT_EQ(refusal("dossier_create", args), missing) << args;
  }
}

// Which of two values was meant cannot be known: a key held twice by one
// object of the arguments, at any depth, refuses the call before any
// argument is read, even a key the command does not use.
TEST(Dispatch, ArgumentsThatRepeatAKeyAreRefusedWhole) {
  struct Case {
    std::string name;
    std::string args;
    std::string text;
  };
  const Case cases[] = {
      {"dossier_rename", R"({"organization_name":"A","organization_name":"B"})",
       "invalid args `organization_name` for command `dossier_rename`: duplicate field `organization_name`"},
      {"capability_delete", R"({"id":")" + kId + R"(","id":"abc"})",
       "invalid args `id` for command `capability_delete`: duplicate field `id`"},
      // The same key however it is escaped.
      {"dossier_create", R"({"organization_name":"A","organization_n\u0061me":"B"})",
       "invalid args `organization_name` for command `dossier_create`: duplicate field `organization_name`"},
      // Inside an input record, which is read through a free JSON value.
      {"role_upsert", R"({"input":{"display_name":"A","display_name":"B"}})",
       "invalid args `input` for command `role_upsert`: duplicate field `display_name`"},
      {"capability_upsert", R"({"input":{"name":"A","tags":[{"x":1},{"y":1,"y":2}]}})",
       "invalid args `input` for command `capability_upsert`: duplicate field `y`"},
      // Before a missing or mistyped argument, and for a command without any.
      {"proof_declare", R"({"status":1,"note":"a","note":"b"})",
       "invalid args `note` for command `proof_declare`: duplicate field `note`"},
      {"overview", R"({"x":1,"x":1})", "invalid args `x` for command `overview`: duplicate field `x`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.name, c.args), c.text) << c.args;
  // The same key in two different objects is no repetition.
  EXPECT_FALSE(is_dispatch_refusal(refusal("dossier_status", R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})")));
}

TEST(Dispatch, MalformedIdentifiersAreRefusedWithTheCoreTextAsReceived) {
  const std::vector<std::string> malformed = {
      "abc", "", " " + kId, kId + " ", kId.substr(1), kId + "0", "01J7PX8M00000000000000000\u00e9", "01J7PX8M0000000000000000-A"};
  for (const auto& row : kTable) {
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      if (row.args[i].kind != Kind::Id) continue;
      for (const auto& text : malformed) {
        // The arguments after the identifier are valid: the identifier is
        // checked first, before any other check of the body.
        std::string args = "{";
        for (std::size_t j = 0; j < row.args.size(); ++j) {
          if (j) args += ",";
          const std::string value = j == i ? "\"" + text + "\"" : valid_value(row.args[j]);
          args += "\"" + row.args[j].key + "\":" + value;
        }
        EXPECT_EQ(refusal(row.name, args + "}"), kInvalidIdPrefix + text) << row.name;
      }
      // Either case is an identifier.
      std::string lower = "{\"" + row.args[i].key + "\":\"01j7px8m00000000000000000a\"";
      for (std::size_t j = 0; j < row.args.size(); ++j) {
        if (j != i) lower += ",\"" + row.args[j].key + "\":" + valid_value(row.args[j]);
      }
      EXPECT_FALSE(refusal(row.name, lower + "}").starts_with(kInvalidIdPrefix)) << row.name;
    }
  }
}

TEST(Dispatch, ScenarioAndSignalKindAreCheckedRightAfterTheIdentifier) {
  struct Case {
    std::string name;
    std::string args;
    std::string text;  // empty: neither the identifier nor the name is refused
  };
  const auto eval = [](const std::string& id, const std::string& scenario) {
    return R"({"id":")" + id + R"(","scenario":")" + scenario + R"("})";
  };
  const auto signal = [](const std::string& id, const std::string& kind) {
    return R"({"run_id":")" + id + R"(","kind":")" + kind + R"(","note":" note "})";
  };
  const Case cases[] = {
      {"eval_capability", eval("abc", "Current"), kInvalidIdPrefix + "abc"},
      {"eval_capability", eval(kId, "Current"), "sc\u00e9nario inconnu : Current"},
      {"eval_capability", eval(kId, " current"), "sc\u00e9nario inconnu :  current"},
      {"eval_capability", eval(kId, ""), "sc\u00e9nario inconnu : "},
      {"eval_capability", eval(kId, "current"), ""},
      {"eval_capability", eval(kId, "missing-role"), ""},
      {"eval_capability", eval(kId, "projected"), ""},
      {"eval_capability", eval(kId, "projected_after_correction"), ""},
      {"exercise_signal", signal("abc", "perdu"), kInvalidIdPrefix + "abc"},
      {"exercise_signal", signal(kId, "perdu"), "signal inconnu : perdu"},
      {"exercise_signal", signal(kId, "Cannot_find_info"), "signal inconnu : Cannot_find_info"},
      {"exercise_signal", signal(kId, "cannot-find-info"), ""},
      {"exercise_signal", signal(kId, "must_ask_creator"), ""},
  };
  for (const auto& c : cases) {
    const auto text = refusal(c.name, c.args);
    if (c.text.empty()) {
      EXPECT_FALSE(is_dispatch_refusal(text) || text.starts_with(kInvalidIdPrefix) ||
                   text.starts_with("sc\u00e9nario inconnu") || text.starts_with("signal inconnu"))
          << c.args << ": " << text;
    } else {
      EXPECT_EQ(text, c.text) << c.args;
    }
  }
}

}  // namespace
}  // namespace lumeth::desktop
