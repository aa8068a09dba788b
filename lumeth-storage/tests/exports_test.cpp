// Transmission exports: the files written beside the dossier, the secret
// scan that refuses them, and the audit event of each export.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Exports : DossierFixture {
  std::filesystem::path file(const char* name) const { return handle().dir / name; }

  void add_act(std::uint64_t mission, std::string markdown) {
    core::TakeoverAct a;
    a.id = core::new_id();
    a.organization_id = org_id();
    a.capability_id = core::fixed_id(mission);
    a.run_id = core::new_id();
    a.number = must(next_act_number(handle()));
    a.markdown = std::move(markdown);
    a.content_hash = core::content_hash_str(a.markdown);
    must(insert_takeover_act(handle(), a));
  }
  void add_sheet(std::string markdown) {
    core::MissionSheet s;
    s.id = core::new_id();
    s.organization_id = org_id();
    s.capability_id = core::fixed_id(20);
    s.version = must(next_sheet_version(handle(), s.capability_id));
    s.markdown = std::move(markdown);
    s.content_hash = core::content_hash_str(s.markdown);
    must(insert_mission_sheet(handle(), s));
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(handle().dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::int64_t audit_count() const { return query_int(conn(), "SELECT COUNT(*) FROM audit_events"); }
};

TEST_F(Exports, WithoutActOnlyThePackIsWritten) {
  auto exported = must(export_transmission_markdown(handle()));
  EXPECT_EQ(exported.path, file("transmission-pack.md"));
  EXPECT_EQ(read_file(exported.path), exported.text);
  EXPECT_TRUE(exported.text.starts_with("# Pack de transmission — Atelier test\n"));
  EXPECT_FALSE(std::filesystem::exists(file("acte-de-reprise.md")));
  EXPECT_FALSE(std::filesystem::exists(file("transmission-pack.html")));
  EXPECT_EQ(query_texts(conn(), "SELECT action || ' ' || scope_json FROM audit_events ORDER BY rowid DESC LIMIT 1"),
            std::vector<std::string>{"transmission_export {\"content_hash\":\"" + core::content_hash_str(exported.text) +
                                     "\",\"file\":\"transmission-pack.md\",\"kind\":\"pack\"}"});
}

TEST_F(Exports, TheActFileHoldsTheHighestNumberedActOfAnyMission) {
  add_act(21, "# Acte un\n");
  add_act(20, "# Acte deux\n");
  must(export_transmission_markdown(handle()));
  EXPECT_EQ(read_file(file("acte-de-reprise.md")), "# Acte deux\n");
}

TEST_F(Exports, AnExportReplacesThePreviousPackWholeAndLeavesNoTemporaryFile) {
  std::ofstream(file("transmission-pack.md")) << std::string(100000, 'x');
  const auto first = must(export_transmission_markdown(handle()));
  add_sheet("# Fiche nouvelle\n");
  const auto second = must(export_transmission_markdown(handle()));
  EXPECT_NE(first.text, second.text);
  EXPECT_EQ(read_file(file("transmission-pack.md")), second.text);
  EXPECT_EQ(folder(), (std::vector<std::string>{"dossier.sqlite", "dossier.sqlite-shm", "dossier.sqlite-wal",
                                                "transmission-pack.md"}));
}

TEST_F(Exports, ExportingTwiceRecordsTwoEventsWithTheSameHash) {
  must(export_transmission_markdown(handle()));
  must(export_transmission_markdown(handle()));
  EXPECT_EQ(query_int(conn(),
                      "SELECT COUNT(DISTINCT scope_json) FROM audit_events WHERE action = 'transmission_export'"),
            1);
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM audit_events WHERE action = 'transmission_export'"), 2);
}

TEST_F(Exports, SuspectLinesRefuseBothExportsAndWriteNothing) {
  const auto md = must(export_transmission_markdown(handle()));
  add_sheet("# Fiche\n\nmot de passe: hunter2hunter2\nrien\ntoken=abcdefabcdef\nghp_0123456789abcdefghijklmnopqrstuvwxyzAB\n");
  const auto events = audit_count();
  const std::string refusal =
      "export refusé : 3 ligne(s) du pack ressemblent à un secret. Retirez-les des notes avant de réexporter. "
      "Premier cas : « mot de passe: hunter2hunter2 »";
  EXPECT_EQ(failure_text(export_transmission_markdown(handle())), refusal);
  EXPECT_EQ(failure_text(export_transmission_html(handle())), refusal);
  EXPECT_EQ(read_file(file("transmission-pack.md")), md.text);
  EXPECT_FALSE(std::filesystem::exists(file("transmission-pack.html")));
  EXPECT_EQ(audit_count(), events);
  // The preview is not scanned.
  EXPECT_TRUE(preview_transmission(handle()));
  EXPECT_EQ(audit_count(), events);
}

TEST_F(Exports, TheHtmlExportTouchesOnlyItsOwnFile) {
  add_act(20, "# Acte\n");
  auto exported = must(export_transmission_html(handle()));
  EXPECT_EQ(exported.path, file("transmission-pack.html"));
  EXPECT_EQ(read_file(exported.path), exported.text);
  EXPECT_TRUE(exported.text.starts_with("<!DOCTYPE html>") || exported.text.starts_with("<!doctype html>"));
  EXPECT_FALSE(std::filesystem::exists(file("transmission-pack.md")));
  EXPECT_FALSE(std::filesystem::exists(file("acte-de-reprise.md")));
  EXPECT_EQ(query_texts(conn(), "SELECT action || ' ' || scope_json FROM audit_events ORDER BY rowid DESC LIMIT 1"),
            std::vector<std::string>{"transmission_export_html {\"content_hash\":\"" +
                                     core::content_hash_str(exported.text) +
                                     "\",\"file\":\"transmission-pack.html\",\"kind\":\"pack_html\"}"});
}

TEST_F(Exports, AFileThatCannotBeWrittenFailsWithoutAuditEvent) {
  add_act(20, "# Acte\n");
  // A folder where the act file should go: the pack is written, the act is not.
  std::filesystem::create_directories(file("acte-de-reprise.md") / "occupé");
  const auto events = audit_count();
  const auto failed = export_transmission_markdown(handle());
  EXPECT_TRUE(failure_text(failed).starts_with("io : ")) << failure_text(failed);
  EXPECT_TRUE(std::filesystem::exists(file("transmission-pack.md")));
  EXPECT_EQ(audit_count(), events);
  EXPECT_EQ(folder(), (std::vector<std::string>{"acte-de-reprise.md", "dossier.sqlite", "dossier.sqlite-shm",
                                                "dossier.sqlite-wal", "transmission-pack.md"}));
}

// A process killed during an export leaves its hidden temporary file; the
// next export of the dossier, either kind, removes every one of them, and
// only them.
TEST_F(Exports, AnExportRemovesTheTemporaryFilesThatKilledExportsLeft) {
  const std::string id = core::new_id().str();
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<std::string> ours = {".transmission-pack.md.tmp-" + id, ".acte-de-reprise.md.tmp-" + id,
                                         ".transmission-pack.html.tmp-" + id};
  const std::vector<std::string> others = {
      ".transmission-pack.md.tmp-" + lower,        ".transmission-pack.md.tmp-" + id + "0",
      ".transmission-pack.md.tmp-" + id.substr(1), "transmission-pack.md.tmp-" + id,
      ".notes.md.tmp-" + id,                       ".transmission-pack.md.tmp-",
      ".transmission-pack.md.TMP-" + id,           "notes.txt",
  };
  // A folder or a FIFO under one of our names is not a file we wrote; the
  // FIFO, which would block whoever opened it to read, is never opened.
  const std::string folder_name = ".transmission-pack.html.tmp-" + core::new_id().str();
  const std::string fifo_name = ".transmission-pack.md.tmp-" + core::new_id().str();
  const auto plant = [&] {
    for (const auto& name : ours) std::ofstream(file(name.c_str())) << "partiel";
    for (const auto& name : others) std::ofstream(file(name.c_str())) << "à garder";
    std::filesystem::create_directories(file(folder_name.c_str()));
    const auto fifo = file(fifo_name.c_str());
    if (!std::filesystem::exists(fifo)) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    }
  };
  std::vector<std::string> kept = others;
  kept.push_back(folder_name);
  kept.push_back(fifo_name);
  for (const char* name : {"dossier.sqlite", "dossier.sqlite-shm", "dossier.sqlite-wal", "transmission-pack.md"}) {
    kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());

  // The temporary file of an export in flight elsewhere, whose writer holds
  // its lock, stays too.
  const std::string in_flight = ".transmission-pack.md.tmp-" + core::new_id().str();
  std::ofstream(file(in_flight.c_str())) << "en cours";
  const int writer = ::open(file(in_flight.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  kept.insert(std::upper_bound(kept.begin(), kept.end(), in_flight), in_flight);

  plant();
  must(export_transmission_markdown(handle()));
  EXPECT_EQ(folder(), kept);
  for (const auto& name : others) EXPECT_EQ(read_file(file(name.c_str())), "à garder") << name;
  ::close(writer);
  kept.erase(std::find(kept.begin(), kept.end(), in_flight));

  plant();
  must(export_transmission_html(handle()));
  kept.insert(std::upper_bound(kept.begin(), kept.end(), std::string("transmission-pack.html")),
              "transmission-pack.html");
  EXPECT_EQ(folder(), kept);
}

}  // namespace
}  // namespace lumeth::storage
