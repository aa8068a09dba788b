/*
 * Checks how records turn into JSON and back: object texts are read, written and compared byte for
 * byte, then read again as arrays of the same values. The array texts are derived from the object
 * texts by as_array, so both forms test the same data. Later tests cover the refusals, such as
 * missing, duplicate or unknown keys, wrong types, malformed identifiers and wrong array lengths.
 * The rest cover enumeration texts, field numbers and reading an array one element at a time.
 */
#include <gtest/gtest.h>

#include "lumeth/core/types.hpp"

using namespace lumeth::core;

namespace {

// These are 26 characters in upper case, the form the writers give back; another spelling would
// break the byte comparisons. The last digits stand for 1, 10 and 11, so fixed_id(1), fixed_id(10)
// and fixed_id(11) print as the same texts.
const std::string kOrg = "01J7PX8M000000000000000001";
const std::string kA = "01J7PX8M00000000000000000A";
const std::string kB = "01J7PX8M00000000000000000B";

// Shows that writing loses nothing (the values match) and is stable (the second text equals the
// first). The given text itself is not compared. A failed ASSERT leaves this helper only; the
// calling test goes on.
template <class T>
void expect_round_trip(const std::string& text) {
  auto first = read_json<T>(text);
  ASSERT_TRUE(first) << text << "\n" << format_json_error(first.error());
  const std::string written = write_json(*first);
  auto again = read_json<T>(written);
  ASSERT_TRUE(again) << written;
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(write_json(*again), written);
}

// The array form of an object text: the values in key order.
std::string as_array(const std::string& object_text) {
  JsonReader r(object_text);
  std::string out = "[";
  std::string key;
  EXPECT_TRUE(r.begin_object());
  bool first = true;
  // The result is dereferenced unchecked, so the object text must be well formed. Keys are
  // dropped, so their order in the text becomes the position of each value in the array.
  while (*r.next_member(key)) {
    // After a key the reader stands at its value and skip_value moves it to the end, so the two
    // offsets cut out the raw bytes: {"a":1,"b":[2]} gives [1,[2]]. Nested objects, such as a
    // dependency, keep their object form.
    const auto start = r.offset();
    EXPECT_TRUE(r.skip_value());
    if (!first) out += ",";
    first = false;
    out += object_text.substr(start, r.offset() - start);
  }
  return out + "]";
}

}  // namespace

TEST(Records, WriteInDeclarationOrderAndRoundTripInBothForms) {
  // An empty quality_level and a negative delay are accepted values and must come back unchanged.
  const std::string capability =
      R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
      R"(","name":"Paie","expected_result":"Paie versée","quality_level":"","max_delay_secs":-5,)"
      R"("validation_owner_role_id":")" + kB +
      R"(","dependency":{"And":[{"Leaf":{"entity_id":")" + kB +
      R"(","required":true}}]},"selected_for_dashboard":true,"created_at":1,"updated_at":2})";
  // kB stands twice in required_access: the list keeps its order and its duplicates, and
  // collapsing them would change the written bytes.
  const std::string role = R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
                           R"(","display_name":"Trésorière","responsibility":"paie","required_access":[")" + kB +
                           R"(",")" + kB + R"("],"identified_relay":null,"observed_takeover":")" + kB +
                           R"(","availability":"unknown"})";
  // Inside the raw literal \n is a backslash and an n, a JSON escape. Reading turns it into a line
  // feed, and writing must escape it again to give the same bytes.
  const std::string know_how = R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
                               R"(","name":"","method":"1.\n2.","decisions":"d","exceptions":"e","examples":"x",)"
                               R"("conditions_of_use":"c","availability":"available"})";
  const std::string asset = R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
                            R"(","name":"Dépôt","kind":"dépôt git","locator":"/srv/git","version":"v2",)"
                            R"("availability":"unavailable"})";
  // The licence is an empty text while authorization_note is null: the two stay distinct through
  // reading and writing.
  const std::string tech = R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
                           R"(","name":"Hébergeur","service_or_machine_or_vendor":"VPS","licence":"",)"
                           R"("authorization_note":null,"critical":true,"availability":"available"})";
  const std::string document = R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
                               R"(","name":"Guide","locator":"","content_hash":null,"availability":"available"})";
  const std::string source = R"({"id":")" + kA + R"(","organization_id":")" + kOrg +
                             R"(","name":"Dépôt","kind":"twin_import","locator":"x","last_seen_hash":"sha256:0",)"
                             R"("authorized":true,"watch":false,"availability":"unknown"})";
  const std::string proof = R"({"id":")" + kA + R"(","organization_id":")" + kOrg + R"(","status":"tested","subject_id":")" +
                            kB + R"(","source_id":null,"exercise_id":")" + kB +
                            R"(","reviewer_role_id":null,"protocol":"human_takeover","observed_at":-1,)"
                            R"("content_hash":null,"limits":""})";

  // The object texts above are written in declaration order: writing what
  // was read gives the same bytes.
  EXPECT_EQ(write_json(*read_json<Capability>(capability)), capability);
  EXPECT_EQ(write_json(*read_json<Role>(role)), role);
  EXPECT_EQ(write_json(*read_json<KnowHow>(know_how)), know_how);
  EXPECT_EQ(write_json(*read_json<DigitalAsset>(asset)), asset);
  EXPECT_EQ(write_json(*read_json<TechnicalDependency>(tech)), tech);
  EXPECT_EQ(write_json(*read_json<Document>(document)), document);
  EXPECT_EQ(write_json(*read_json<Source>(source)), source);
  EXPECT_EQ(write_json(*read_json<Proof>(proof)), proof);

  expect_round_trip<Capability>(capability);
  expect_round_trip<Role>(role);
  expect_round_trip<KnowHow>(know_how);
  expect_round_trip<DigitalAsset>(asset);
  expect_round_trip<TechnicalDependency>(tech);
  expect_round_trip<Document>(document);
  expect_round_trip<Source>(source);
  expect_round_trip<Proof>(proof);

  // The array form reads as the object form.
  EXPECT_EQ(*read_json<Capability>(as_array(capability)), *read_json<Capability>(capability));
  EXPECT_EQ(*read_json<Role>(as_array(role)), *read_json<Role>(role));
  EXPECT_EQ(*read_json<KnowHow>(as_array(know_how)), *read_json<KnowHow>(know_how));
  EXPECT_EQ(*read_json<DigitalAsset>(as_array(asset)), *read_json<DigitalAsset>(asset));
  EXPECT_EQ(*read_json<TechnicalDependency>(as_array(tech)), *read_json<TechnicalDependency>(tech));
  EXPECT_EQ(*read_json<Document>(as_array(document)), *read_json<Document>(document));
  EXPECT_EQ(*read_json<Source>(as_array(source)), *read_json<Source>(source));
  EXPECT_EQ(*read_json<Proof>(as_array(proof)), *read_json<Proof>(proof));
}

TEST(Records, OrganizationAndLinkWriters) {
  // An absent creator_role_id comes out as null instead of being left out, and the quotes in the
  // name are escaped.
  Organization org{to_organization_id(fixed_id(1)), "Asso \"Les Amis\"", 1726272000, std::nullopt, true};
  EXPECT_EQ(write_organization_json(org),
            R"({"id":"01J7PX8M000000000000000001","name":"Asso \"Les Amis\"","created_at":1726272000,)"
            R"("creator_role_id":null,"is_demo":true})");
  Link link{fixed_id(10), to_organization_id(fixed_id(1)), fixed_id(11), fixed_id(12), "uses", LinkStatus::Established,
            "", -3};
  EXPECT_EQ(write_link_json(link),
            R"({"id":"01J7PX8M00000000000000000A","organization_id":"01J7PX8M000000000000000001",)"
            R"("src_id":"01J7PX8M00000000000000000B","dst_id":"01J7PX8M00000000000000000C","rel_type":"uses",)"
            R"("status":"established","note":"","created_at":-3})");
}

TEST(Records, ObjectFormRules) {
  // Ends in a comma, and the tails below carry no closing brace, so a case can put keys between
  // the two or append more after the tail.
  const std::string ids = R"("id":")" + kA + R"(","organization_id":")" + kOrg + R"(",)";
  const std::string cap_tail =
      R"("name":"n","expected_result":"r","quality_level":"q","dependency":{"And":[]},"selected_for_dashboard":false,"created_at":1,"updated_at":2)";
  const std::string role_tail = R"("display_name":"d","responsibility":"r","required_access":[],"availability":"available")";
  struct Case {
    std::string text;
    bool ok;
    std::string what;
  };
  // substr(11) cuts the 11 characters of "name":"n", from the tail, so that case holds Name but no
  // name: Name is skipped as unknown and the required key is missing. Skipped values must still be
  // valid JSON, though their numbers need not fit a type. 9223372036854775808 is one above the
  // largest signed 64-bit integer. A repeated key is refused even after a null, so whether a key
  // was seen can't be judged from its value.
  const std::vector<Case> capability_cases = {
      {"{" + ids + cap_tail + "}", true, "optional keys absent"},
      {"{" + ids + cap_tail + R"(,"extra":{"x":[1,{"y":null}]})" + "}", true, "unknown key skipped"},
      {"{" + ids + cap_tail + R"(,"extra":1e400,"other":-123456789012345678901234567890)" + "}", true,
       "unknown key with a number beyond every numeric type"},
      {"{" + ids + cap_tail + R"(,"extra":[1,])" + "}", false, "unknown key with malformed JSON"},
      {"{" + ids + R"("name":"n","expected_result":"r","dependency":{"And":[]},"selected_for_dashboard":false,"created_at":1,"updated_at":2})",
       false, "quality_level missing"},
      {"{" + ids + R"("Name":"n",)" + cap_tail.substr(11) + "}", false, "name spelt in another case"},
      {"{" + ids + cap_tail + R"(,"max_delay_secs":null,"max_delay_secs":null})", false, "duplicate after null"},
      {"{" + ids + cap_tail + R"(,"max_delay_secs":1.5})", false, "fraction"},
      {"{" + ids + cap_tail + R"(,"max_delay_secs":9223372036854775808})", false, "above i64"},
      {"{" + ids + R"("name":"n","expected_result":"r","quality_level":"q","dependency":{"And":[]},"selected_for_dashboard":false,"created_at":"1","updated_at":2})",
       false, "created_at as a string"},
      {"{" + ids + R"("name":null,"expected_result":"r","quality_level":"q","dependency":{"And":[]},"selected_for_dashboard":false,"created_at":1,"updated_at":2})",
       false, "null for a required text"},
      {"{" + ids + cap_tail + "} x", false, "trailing characters"},
      {"\"capability\"", false, "not a record"},
  };
  for (const auto& c : capability_cases) EXPECT_EQ(read_json<Capability>(c.text).has_value(), c.ok) << c.what;

  auto cap = read_json<Capability>("{" + ids + cap_tail + "}");
  ASSERT_TRUE(cap);
  EXPECT_FALSE(cap->max_delay_secs);
  // Keys absent on reading are written as explicit nulls, at their place in declaration order.
  EXPECT_NE(write_json(*cap).find(R"("max_delay_secs":null,"validation_owner_role_id":null)"), std::string::npos);

  // An empty list is accepted, but a missing or null one is not, and one malformed identifier in
  // it refuses the whole role.
  const std::vector<Case> role_cases = {
      {"{" + ids + role_tail + "}", true, "plain role"},
      {"{" + ids + R"("display_name":"d","responsibility":"r","availability":"available"})", false,
       "required_access missing"},
      {"{" + ids + R"("display_name":"d","responsibility":"r","required_access":null,"availability":"available"})", false,
       "required_access null"},
      {"{" + ids + R"("display_name":"d","responsibility":"r","required_access":["01J7PX8M00000000000000000"],"availability":"available"})",
       false, "25-character access"},
  };
  for (const auto& c : role_cases) EXPECT_EQ(read_json<Role>(c.text).has_value(), c.ok) << c.what;

  // Unlike a capability, a role refuses a key it does not know. The message lists the accepted
  // fields, so adding or renaming one changes this text.
  auto extra = read_json<Role>("{" + ids + role_tail + R"(,"created_at":1})");
  ASSERT_FALSE(extra);
  EXPECT_NE(extra.error().message.find("`id`, `organization_id`, `display_name`, `responsibility`, `required_access`, "
                                       "`identified_relay`, `observed_takeover`, `availability`"),
            std::string::npos)
      << extra.error().message;
}

TEST(Records, IdentifiersAreCanonicalAndMalformedOnesRefuseTheRecord) {
  std::string lower = R"({"id":"01j7px8m00000000000000000a","organization_id":")" + kOrg +
                      R"(","name":"d","locator":"","availability":"available"})";
  auto doc = read_json<Document>(lower);
  ASSERT_TRUE(doc);
  // Lower-case input is accepted and folded to upper case, so two spellings of one identifier
  // compare equal.
  EXPECT_EQ(doc->id.str(), kA);
  EXPECT_EQ(write_json(*doc).substr(0, 34), R"({"id":"01J7PX8M00000000000000000A")");

  // The identifier has 25 characters, one too few. The message quotes the refused text at its end.
  auto bad = read_json<Document>(R"({"id":"01J7PX8M00000000000000000","organization_id":")" + kOrg +
                                 R"(","name":"d","locator":"","availability":"available"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "identifiant ULID invalide (26 caractères attendus) : 01J7PX8M00000000000000000");
}

TEST(Records, ArrayFormArity) {
  // Supplies the first two elements and leaves the array open; each case adds the rest and the
  // bracket.
  const std::string head = "[\"" + kA + "\",\"" + kOrg + "\",";
  // Technical dependency: 8 elements with licence and note null.
  auto tech = read_json<TechnicalDependency>(head + R"("n","VPS",null,null,false,"available"])");
  ASSERT_TRUE(tech);
  EXPECT_FALSE(tech->licence);
  // Array input is written back as an object, whichever form was read.
  EXPECT_EQ(write_json(*tech).substr(0, 7), "{\"id\":\"");
  // Seven and then nine elements: neither a short array nor a surplus element is tolerated.
  EXPECT_FALSE(read_json<TechnicalDependency>(head + R"("n","VPS",null,null,false])"));
  EXPECT_FALSE(read_json<TechnicalDependency>(head + R"("n","VPS",null,null,false,"available",1])"));
  // Source: 9 exactly.
  EXPECT_TRUE(read_json<Source>(head + R"("s","git","x",null,true,true,"available"])"));
  EXPECT_FALSE(read_json<Source>(head + R"("s","git","x",null,true,true])"));
  EXPECT_FALSE(read_json<Source>(head + R"("s","git","x",null,true,true,"available",null])"));
  // Mission: 11 exactly, sixth and seventh may be null.
  const std::string cap = head + R"("n","r","q",null,null,{"Or":[]},true,1,2)";
  // Two elements from head and nine in cap make eleven; the next two checks try ten and twelve. An
  // Or with no entries is accepted.
  EXPECT_TRUE(read_json<Capability>(cap + "]"));
  EXPECT_FALSE(read_json<Capability>(head + R"("n","r","q",null,null,{"Or":[]},true,1])"));
  EXPECT_FALSE(read_json<Capability>(cap + ",3]"));
  // Booleans are booleans.
  for (const char* critical : {"1", "\"true\"", "null"}) {
    EXPECT_FALSE(read_json<TechnicalDependency>(head + R"("n","VPS",null,null,)" + critical + R"(,"available"])"))
        << critical;
  }
}

TEST(Enumerations, NamesAndTexts) {
  EXPECT_EQ(proof_status_display(ProofStatus::Reviewed), "Reviewed");
  EXPECT_EQ(proof_status_french(ProofStatus::Reviewed), "relu");
  EXPECT_EQ(capability_outcome_french(CapabilityOutcome::Indeterminate), "indéterminée");
  EXPECT_EQ(entity_kind_label(EntityKind::TechnicalDependency), "dépendance technique");
  EXPECT_EQ(write_value(source_kind_to_value(SourceKind::ScannerImport)), "\"scanner_import\"");
  EXPECT_EQ(*parse_link_status("rejected"), LinkStatus::Rejected);
  // Parsing matches the spelling exactly: another case or an empty text is refused, with no
  // default.
  EXPECT_FALSE(parse_link_status("Rejected"));
  EXPECT_FALSE(parse_link_status(""));
  EXPECT_EQ(*parse_entity_kind("know_how"), EntityKind::KnowHow);
  for (const char* t : {"\"Available\"", "\" available\"", "\"available \""}) EXPECT_FALSE(read_json<Availability>(t));
  // A value also reads from an object that has the name as its one key and null as its value.
  EXPECT_EQ(*read_json<ProofStatus>("{\"tested\":null}"), ProofStatus::Tested);
}

TEST(Records, FieldNumbersOfTheObjectForms) {
  // Numbers start at 1 and follow declaration order. The dependency is eighth because the two
  // optional fields before it count as well.
  EXPECT_EQ(match_capability_field("id"), 1u);
  EXPECT_EQ(match_capability_field("dependency"), 8u);
  EXPECT_EQ(match_capability_field("updated_at"), 11u);
  EXPECT_FALSE(match_capability_field("Name"));
  EXPECT_EQ(*match_role_field("required_access"), 5u);
  EXPECT_EQ(*match_role_field("availability"), 8u);
  auto unknown = match_role_field("name");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "unknown field `name`, expected one of `id`, `organization_id`, `display_name`, `responsibility`, "
            "`required_access`, `identified_relay`, `observed_takeover`, `availability`");
}

// Three outcomes are told apart: a value, the end of the array (a success that holds nothing) and
// an error.
TEST(Enumerations, AvailabilityAsTheNextArrayElement) {
  JsonReader r(R"(["unknown",{"available":null},"Unknown"])");
  ASSERT_TRUE(r.begin_array());
  // Each call consumes one element, so these checks must follow the order of the array, and
  // begin_array has to come first.
  EXPECT_EQ(*read_seq_availability(r), Availability::Unknown);
  EXPECT_EQ(*read_seq_availability(r), Availability::Available);
  // The third element is refused for its capital letter.
  EXPECT_FALSE(read_seq_availability(r));
  JsonReader ended("[]");
  ASSERT_TRUE(ended.begin_array());
  auto none = read_seq_availability(ended);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}
