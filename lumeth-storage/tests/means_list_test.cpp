// The means list: its order, its creator mark and its JSON form.

#include <gtest/gtest.h>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// The means list is read from a dossier after its rows are set up, and then compared as lines of
// text or as exact JSON. The demo dossier gives several kinds of means at once; the other fixture
// starts with none and adds its own through the upsert functions.
struct DemoMeansList : DemoFixture {};

TEST_F(DemoMeansList, ListsEveryMeansKindByKindAndMarksTheStoredCreator) {
  const auto items = must(list_means(handle()));
  std::vector<std::string> rows;
  for (const auto& m : items) {
    // Each item becomes one line so that a single comparison covers order and content. The number
    // is the end of the id, and the creator suffix appears only when the flag is set.
    rows.push_back(m.id.str().substr(24) + " " + m.kind + " " + m.name + " " + std::string(core::enum_name(m.availability)) +
                   (m.is_creator ? " creator" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "02 role Oriel (créateur) available creator",
                      "03 role Nalie (relais) available",
                      "09 know_how procédure de release incomplète available",
                      "06 digital_asset corlis-cli available",
                      "08 digital_asset tag git v0.4.2 available",
                      "04 technical_dependency compte GitHub personnel available",
                      "05 technical_dependency machine de build available",
                      "07 document RELEASE.md available",
                  }));
}

TEST_F(DemoMeansList, WithoutAStoredCreatorNoRoleIsMarked) {
  // The mark follows this column and not the role's name, which still contains "(créateur)".
  must(execute(conn(), "UPDATE organizations SET creator_role_id = NULL"));
  for (const auto& m : must(list_means(handle()))) EXPECT_FALSE(m.is_creator) << m.name;
}

struct MeansList : DossierFixture {};

TEST_F(MeansList, AnswersTheJsonFormAndIsReadAnewAtEachCall) {
  EXPECT_EQ(write_mean_items_json(must(list_means(handle()))), "[]");
  auto in = role_input("Gérant");
  in.is_creator = true;
  in.availability = core::Availability::Available;
  const auto role = must(upsert_role(handle(), in));
  const auto doc = must(upsert_document(handle(), document_input("Doc \"v2\"")));
  // The quotes in the document's name must come out escaped. A document also carries is_creator,
  // as false, and reads as unknown when no availability was given.
  EXPECT_EQ(write_mean_items_json(must(list_means(handle()))),
            "[{\"id\":\"" + role.id.str() +
                "\",\"kind\":\"role\",\"name\":\"Gérant\",\"availability\":\"available\",\"is_creator\":true},"
                "{\"id\":\"" + doc.id.str() +
                "\",\"kind\":\"document\",\"name\":\"Doc \\\"v2\\\"\",\"availability\":\"unknown\",\"is_creator\":false}]");

  // With an id the upsert changes the stored role instead of adding one, and the next call must
  // show the new name.
  in.id = role.id.str();
  in.display_name = "Gérante";
  must(upsert_role(handle(), in));
  EXPECT_EQ(must(list_means(handle())).front().name, "Gérante");
}

}  // namespace
}  // namespace lumeth::storage
