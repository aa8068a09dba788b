/*
 * Checks the readers that turn a parsed JSON value into the edit input records, fixing the
 * accepted forms, the defaults and the exact refusal texts. Each text goes through `parse`, then
 * either through `read_ok`, which expects a record to compare field by field, or through
 * `refusal`, which reduces the outcome to a string. A record may come as an object, matched by
 * key, or as an array, matched by position, and several tests feed both forms to show that they
 * give the same value. The refusal tests are tables, so a new case is one more row. Nothing is
 * shared between tests and no storage is opened.
 */
#include "lumeth/storage/edit_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lumeth::storage {
namespace {

using core::Availability;

// A text that is not valid JSON is a mistake in the test itself, so it is recorded as a failure
// with the text shown. The caller still gets a default value, which lets the remaining rows of a
// table run.
core::JsonValue parse(std::string_view text) {
  auto v = core::read_value_text(text);
  EXPECT_TRUE(v) << text;
  // `EXPECT_TRUE` does not leave the function, so the result has to be tested again before it is
  // dereferenced.
  return v ? *v : core::JsonValue{};
}

// `T` is deduced from the reader passed in, so one helper serves each record type, provided the
// record can be default constructed. A refusal is recorded as a failure and replaced by an empty
// record, so the caller's own comparison may then fail a second time for the same cause.
template <class T>
T read_ok(InputResult<T> (*read)(const core::JsonValue&), std::string_view text) {
  auto r = read(parse(text));
  // The error is asked for only when the read was refused; the refusal text in the output tells
  // which rule stopped it.
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error());
  return r ? *r : T{};
}

// The refusal text of one reader, or a marker when it accepted the value.
template <auto Read>
std::string refusal(const core::JsonValue& v) {
  // The reader is a template argument rather than a parameter because each one returns a different
  // result type. Once instantiated, they all have the same signature, from a JSON value to a
  // string, and can sit side by side in one table.
  auto r = Read(v);
  return r ? std::string("<accepted>") : r.error();
}

TEST(EditInputRead, MissionWithOnlyANameTakesEveryDefaultInBothForms) {
  // Positional order: id, name, expected result, quality level, delay, owner role, dashboard flag,
  // dependency. The flag is the one default that is not empty or absent: a mission that says
  // nothing about the dashboard is selected for it.
  const CapabilityInput expected{std::nullopt, "Paie", "", "", std::nullopt, std::nullopt, true, DependencyInput{}};
  // All of these must give the same record. The array form may stop early: `[null,"Paie"]` fills
  // the first two fields and leaves six to their defaults. An empty dependency reads the same as a
  // missing one, whether written as an array or as an object.
  for (const char* text : {
           R"({"name":"Paie"})",
           R"([null,"Paie"])",
           R"({"name":"Paie","dependency":[]})",
           R"({"name":"Paie","dependency":{}})",
           // Unknown keys are skipped whatever they hold, a key in another case included.
           R"({"zz":{"deep":[1,2.5,null,{"x":[]}]},"Name":5,"":null,"name":"Paie","ID":"x"})",
       }) {
    EXPECT_EQ(read_ok(read_capability_input, text), expected) << text;
  }
}

// The reader neither trims nor normalises: spaces around the name survive, and a negative delay
// passes. Trimming happens later, when the record is upserted.
TEST(EditInputRead, MissionKeepsEveryFieldAsSentWithNestedRecordsInEitherForm) {
  const CapabilityInput expected{
      std::string(""),
      " Paie ",
      "paie versée",
      "q",
      -5,
      std::string("rôle"),
      false,
      DependencyInput{{DependencyGroup{GroupMode::KOfN, 2, 3, {{"a", true}, {"B", false}, {" c", true}}},
                       DependencyGroup{GroupMode::Any, std::nullopt, std::nullopt, {}}},
                      true}};
  // The three means use three different spellings: `["a"]` leaves the required flag to its default
  // of true, the object gives its keys in reverse order, and `[" c",true]` gives both by position.
  const char* group_one =
      R"({"mode":"k_of_n","k":2,"nominal_k":3,"means":[["a"],{"required":false,"entity_id":"B"},[" c",true]]})";
  const char* group_two = R"(["any",null,null,[]])";
  const std::string dependency = std::string(R"({"lossy":true,"groups":[)") + group_one + "," + group_two + "]}";
  // The keys are deliberately out of field order, since an object is matched by key and the order
  // in the text must not matter.
  const std::string object =
      R"({"selected_for_dashboard":false,"id":"","name":" Paie ","expected_result":"paie versée",)"
      R"("quality_level":"q","max_delay_secs":-5,"validation_owner_role_id":"rôle","dependency":)" +
      dependency + "}";
  // Here the dependency is positional too: its first element is the list of groups and its second
  // the lossy flag, hence the extra bracket before the first group.
  const std::string array = R"(["", " Paie ", "paie versée", "q", -5, "rôle", false, [[)" + std::string(group_one) +
                            "," + group_two + "],true]]";
  EXPECT_EQ(read_ok(read_capability_input, object), expected);
  EXPECT_EQ(read_ok(read_capability_input, array), expected);
}

// Neighbouring fields often share a type, so swapping two of them in a reader would still compile.
// The full arrays use a different text for nearly each position to make such a swap visible.
TEST(EditInputRead, MeansInputsPutEachArrayElementInItsField) {
  EXPECT_EQ(read_ok(read_role_input, R"({"display_name":"R","id":null,"identified_relay":null,"extra":[1]})"),
            (RoleInput{std::nullopt, "R", "", {}, std::nullopt, Availability::Unknown, false}));
  EXPECT_EQ(read_ok(read_role_input, R"([null,"R","",[],null,"available",true])"),
            (RoleInput{std::nullopt, "R", "", {}, std::nullopt, Availability::Available, true}));
  // The repeated access is kept twice. The reader copies the list as sent, and duplicates are
  // dropped only when the role is saved.
  EXPECT_EQ(read_ok(read_role_input, R"(["i","R","resp",["x","x"],"relais","unavailable",false])"),
            (RoleInput{"i", "R", "resp", {"x", "x"}, "relais", Availability::Unavailable, false}));

  EXPECT_EQ(read_ok(read_know_how_input, R"({"name":"n"})"),
            (KnowHowInput{std::nullopt, "n", "", "", "", "", "", Availability::Unknown}));
  EXPECT_EQ(read_ok(read_know_how_input, R"(["i","n","m","d","e","x","c","available"])"),
            (KnowHowInput{"i", "n", "m", "d", "e", "x", "c", Availability::Available}));

  EXPECT_EQ(read_ok(read_digital_asset_input, R"({"name":"n"})"),
            (DigitalAssetInput{std::nullopt, "n", "", "", "", Availability::Unknown}));
  EXPECT_EQ(read_ok(read_digital_asset_input, R"(["i","n","dépôt git","/srv","v2","unavailable"])"),
            (DigitalAssetInput{"i", "n", "dépôt git", "/srv", "v2", Availability::Unavailable}));

  // A null licence reads as absent, like a missing key, because the field is optional. The same
  // null on a plain text field is refused.
  EXPECT_EQ(
      read_ok(read_technical_dependency_input, R"({"name":"n","licence":null})"),
      (TechnicalDependencyInput{std::nullopt, "n", "", std::nullopt, std::nullopt, false, Availability::Unknown}));
  EXPECT_EQ(read_ok(read_technical_dependency_input, R"(["i","n","s","l","a",true,"available"])"),
            (TechnicalDependencyInput{"i", "n", "s", "l", "a", true, Availability::Available}));

  EXPECT_EQ(read_ok(read_document_input, R"({"name":"n"})"),
            (DocumentInput{std::nullopt, "n", "", Availability::Unknown}));
  EXPECT_EQ(read_ok(read_document_input, R"(["i","n","/doc.pdf","available"])"),
            (DocumentInput{"i", "n", "/doc.pdf", Availability::Available}));
}

TEST(EditInputRead, GroupsAndMeansDefaultWhatIsMissingAndTakeTheWholeU32Range) {
  EXPECT_EQ(read_ok(read_dependency_group, R"({"mode":"any"})"),
            (DependencyGroup{GroupMode::Any, std::nullopt, std::nullopt, {}}));
  // 4294967295 is 2^32 - 1, the largest value a u32 holds. The nominal count of 0 lies below `k`
  // and still passes, so the reader checks the range of each number but not how the two relate.
  // The array stops before the means, which are then empty.
  EXPECT_EQ(read_ok(read_dependency_group, R"(["k_of_n",4294967295,0])"),
            (DependencyGroup{GroupMode::KOfN, 4294967295u, 0u, {}}));
  // The mode is written here as a map with one key and a null value, a form equivalent to the
  // plain string `"all"`.
  EXPECT_EQ(read_ok(read_dependency_group, R"({"mode":{"all":null},"k":null,"nominal_k":null,"means":[]})"),
            (DependencyGroup{GroupMode::All, std::nullopt, std::nullopt, {}}));
  EXPECT_EQ(read_ok(read_mean_ref, R"(["01j7px8m00000000000000000a"])"), (MeanRef{"01j7px8m00000000000000000a", true}));
  // An empty array is a whole dependency because neither of its fields is required. The same text
  // is refused for a group, whose mode has no default.
  EXPECT_EQ(read_ok(read_dependency_input, "[]"), DependencyInput{});
  // Both ends of the i64 range must come through exactly. A path through a double would round
  // 9223372036854775807 up to 9223372036854775808.
  EXPECT_EQ(read_ok(read_capability_input, R"({"name":"x","max_delay_secs":-9223372036854775808})").max_delay_secs,
            INT64_MIN);
  EXPECT_EQ(read_ok(read_capability_input, R"({"name":"x","max_delay_secs":9223372036854775807})").max_delay_secs,
            INT64_MAX);
}

// The rows go through a document because its availability field is read by the same rules as
// elsewhere, and the only other key it needs is a name.
TEST(EditInputRead, AvailabilityIsANameOrAMapOfANameToNull) {
  struct Case {
    const char* value;
    std::string expected;  // the availability read, or the refusal
  };
  const Case cases[] = {
      {R"("available")", "available"},
      {R"({"available":null})", "available"},
      {R"({"unavailable":null})", "unavailable"},
      {R"("Available")", "unknown variant `Available`, expected one of `available`, `unavailable`, `unknown`"},
      {R"({"Available":null})", "unknown variant `Available`, expected one of `available`, `unavailable`, `unknown`"},
      // The key is examined before its value.
      {R"({"nope":1})", "unknown variant `nope`, expected one of `available`, `unavailable`, `unknown`"},
      {R"({"available":1})", "invalid type: integer `1`, expected unit"},
      {R"({"available":{}})", "invalid type: map, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"available":null,"unknown":null})", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"(["available"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    // The value is pasted into the text unquoted, so a row meant as a JSON string has to carry its
    // own quotes.
    auto r = read_document_input(parse(std::string(R"({"name":"d","availability":)") + c.value + "}"));
    // An accepted value is turned back into its name, so both outcomes can be compared with one
    // expected string.
    const std::string got = r ? std::string(core::enum_name(r->availability)) : r.error();
    EXPECT_EQ(got, c.expected) << c.value;
  }
}

TEST(EditInputRead, RefusalsGiveTheReaderText) {
  using Refuse = std::string (*)(const core::JsonValue&);
  // Each reader is bound to a short name so that the rows below stay readable. Converting the
  // template instance to the `Refuse` pointer type is what picks the function.
  const Refuse capability = refusal<read_capability_input>;
  const Refuse role = refusal<read_role_input>;
  const Refuse know_how = refusal<read_know_how_input>;
  const Refuse asset = refusal<read_digital_asset_input>;
  const Refuse tech = refusal<read_technical_dependency_input>;
  const Refuse document = refusal<read_document_input>;
  const Refuse dependency = refusal<read_dependency_input>;
  const Refuse group = refusal<read_dependency_group>;
  const Refuse mean = refusal<read_mean_ref>;
  struct Case {
    Refuse read;
    const char* text;
    // Compared in full, so a change of wording, quoting or number format in a reader breaks the
    // row.
    const char* message;
  };
  // The length in a "too short" refusal is the index of the first required field that is missing,
  // not the size of the array. `[]` gives 1 for a mission, because the id at index 0 may be absent
  // and the name at index 1 may not, and `[null]` gives 1 as well. A group gives 0, since its mode
  // comes first. For numbers, "invalid type" means written as a fraction, with an exponent or too
  // long for an integer, while "invalid value" means an integer outside the range:
  // 9223372036854775808 is one above the i64 maximum.
  const Case cases[] = {
      // Required key missing, reported only once every present key has been read.
      {capability, "{}", "missing field `name`"},
      {capability, R"({"id":"x","expected_result":"r"})", "missing field `name`"},
      {role, R"({"name":"R"})", "missing field `display_name`"},
      {know_how, "{}", "missing field `name`"},
      {asset, "{}", "missing field `name`"},
      {tech, "{}", "missing field `name`"},
      {document, "{}", "missing field `name`"},
      {group, R"({"k":2,"means":[]})", "missing field `mode`"},
      {mean, R"({"required":false})", "missing field `entity_id`"},
      {capability, R"({"name":"x","dependency":{"groups":[{"means":[]}]}})", "missing field `mode`"},

      // Array too short for the required field, too long for the record.
      {capability, "[]", "invalid length 1, expected struct CapabilityInput with 8 elements"},
      {capability, "[null]", "invalid length 1, expected struct CapabilityInput with 8 elements"},
      {role, R"(["id"])", "invalid length 1, expected struct RoleInput with 7 elements"},
      {know_how, "[]", "invalid length 1, expected struct KnowHowInput with 8 elements"},
      {asset, "[]", "invalid length 1, expected struct DigitalAssetInput with 6 elements"},
      {tech, "[]", "invalid length 1, expected struct TechnicalDependencyInput with 7 elements"},
      {document, "[null]", "invalid length 1, expected struct DocumentInput with 4 elements"},
      {group, "[]", "invalid length 0, expected struct DependencyGroup with 4 elements"},
      {mean, "[]", "invalid length 0, expected struct MeanRef with 2 elements"},
      {capability, R"({"name":"x","dependency":[[[]]]})",
       "invalid length 0, expected struct DependencyGroup with 4 elements"},
      {capability, R"([null,"n","","",null,null,true,[],"extra"])",
       "invalid length 9, expected fewer elements in array"},
      {document, R"([null,"n","","unknown",1])", "invalid length 5, expected fewer elements in array"},
      {group, R"(["all",null,null,[],null])", "invalid length 5, expected fewer elements in array"},
      {mean, R"(["A",true,true])", "invalid length 3, expected fewer elements in array"},
      {dependency, "[[],false,1]", "invalid length 3, expected fewer elements in array"},
      // The elements are read before the length is judged.
      {capability, R"([null,5,"","",null,null,true,[],"extra"])", "invalid type: integer `5`, expected a string"},

      // A record that is neither an object nor an array.
      {capability, "null", "invalid type: null, expected struct CapabilityInput"},
      {role, R"("R")", "invalid type: string \"R\", expected struct RoleInput"},
      {know_how, "true", "invalid type: boolean `true`, expected struct KnowHowInput"},
      {asset, "7", "invalid type: integer `7`, expected struct DigitalAssetInput"},
      {tech, "-7", "invalid type: integer `-7`, expected struct TechnicalDependencyInput"},
      {document, "2.0", "invalid type: floating point `2.0`, expected struct DocumentInput"},
      {capability, R"({"name":"x","dependency":null})", "invalid type: null, expected struct DependencyInput"},
      {dependency, R"({"groups":[5]})", "invalid type: integer `5`, expected struct DependencyGroup"},
      {group, R"({"mode":"all","means":["A"]})", "invalid type: string \"A\", expected struct MeanRef"},

      // Plain types; null is a wrong type except for the optional fields.
      {capability, R"({"name":null})", "invalid type: null, expected a string"},
      {capability, R"({"name":"x","id":5})", "invalid type: integer `5`, expected a string"},
      {capability, R"({"name":"x","selected_for_dashboard":null})", "invalid type: null, expected a boolean"},
      {capability, R"({"name":"x","selected_for_dashboard":"a\"b\\"})",
       R"(invalid type: string "a\"b\\", expected a boolean)"},
      {role, R"({"display_name":"R","required_access":"x"})", "invalid type: string \"x\", expected a sequence"},
      {role, R"({"display_name":"R","required_access":["x",1]})", "invalid type: integer `1`, expected a string"},
      {role, R"({"display_name":"R","required_access":null})", "invalid type: null, expected a sequence"},
      {role, R"({"display_name":"R","is_creator":0})", "invalid type: integer `0`, expected a boolean"},
      {tech, R"({"name":"n","licence":false})", "invalid type: boolean `false`, expected a string"},
      {dependency, R"({"lossy":"no"})", "invalid type: string \"no\", expected a boolean"},
      {dependency, R"({"groups":{}})", "invalid type: map, expected a sequence"},
      {mean, R"({"entity_id":"A","required":null})", "invalid type: null, expected a boolean"},
      {mean, R"([["A"]])", "invalid type: sequence, expected a string"},

      // Integers: range, and no fraction or exponent even for a whole value.
      {capability, R"({"name":"x","max_delay_secs":60.0})", "invalid type: floating point `60.0`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":1e300})", "invalid type: floating point `1e300`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":1E2})", "invalid type: floating point `100.0`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":-0.0})", "invalid type: floating point `-0.0`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":0.0001})", "invalid type: floating point `0.0001`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":1.5e-7})", "invalid type: floating point `1.5e-7`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":12345678901234567890123})",
       "invalid type: floating point `1.2345678901234568e22`, expected i64"},
      {capability, R"({"name":"x","max_delay_secs":"60"})", "invalid type: string \"60\", expected i64"},
      {capability, R"({"name":"x","max_delay_secs":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {group, R"({"mode":"k_of_n","k":-1})", "invalid value: integer `-1`, expected u32"},
      {group, R"({"mode":"k_of_n","k":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {group, R"({"mode":"k_of_n","nominal_k":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {group, R"(["k_of_n",true])", "invalid type: boolean `true`, expected u32"},

      // Group modes.
      {group, R"({"mode":"All"})", "unknown variant `All`, expected one of `all`, `any`, `k_of_n`"},
      {group, R"({"mode":{"kofn":null}})", "unknown variant `kofn`, expected one of `all`, `any`, `k_of_n`"},
      {group, R"({"mode":{}})", "invalid value: map, expected map with a single key"},
      {group, R"({"mode":{"any":false}})", "invalid type: boolean `false`, expected unit"},
      {group, R"({"mode":null})", "invalid type: null, expected string or map"},

      // Keys are read in byte order, whatever their order in the text.
      {document, R"({"name":5,"availability":"nope"})",
       "unknown variant `nope`, expected one of `available`, `unavailable`, `unknown`"},
      {capability, R"({"selected_for_dashboard":1,"name":5})", "invalid type: integer `5`, expected a string"},
      {group, R"({"means":5,"k":-1})", "invalid value: integer `-1`, expected u32"},
      {group, R"({"means":5})", "invalid type: integer `5`, expected a sequence"},
      {role, R"({"required_access":[1],"availability":"x","display_name":"R"})",
       "unknown variant `x`, expected one of `available`, `unavailable`, `unknown`"},

      // A failure deep inside the dependency is the mission's.
      {capability,
       R"({"name":"x","dependency":{"groups":[{"mode":"all","means":["A"]},{"mode":"any","means":[{"entity_id":1}]}]}})",
       "invalid type: string \"A\", expected struct MeanRef"},
      {capability, R"({"name":"x","dependency":{"groups":[{"mode":"any","means":[{"entity_id":1}]}]}})",
       "invalid type: integer `1`, expected a string"},
  };
  // A value wrongly accepted shows up as `<accepted>`, which equals none of the messages, so the
  // row fails and prints its text.
  for (const auto& c : cases) EXPECT_EQ(c.read(parse(c.text)), c.message) << c.text;
}

}  // namespace
}  // namespace lumeth::storage
