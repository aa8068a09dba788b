// Writes a generated dossier with exercises (takeover_dossier: proofs and a
// finished takeover on a third of the missions) of each size asked into a
// data folder, where the program and lumeth-invoke find it, so that the page
// benchmark opens it through the real back end:
//
//   lumeth-bench-dossier DATA_HOME MISSIONS
//
// writes DATA_HOME/Orvane/Lumeth/dossiers/<id>/dossier.sqlite and prints the
// dossier's id. The folder must not hold another dossier: the page opens the
// only dossier of its home screen.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_dossiers.hpp"
#include "lumeth/storage/storage.hpp"

int main(int argc, char** argv) {
  using namespace lumeth;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DATA_HOME MISSIONS\n", argv[0]);
    return 2;
  }
  const long missions = std::strtol(argv[2], nullptr, 10);
  if (missions <= 0) {
    std::fprintf(stderr, "MISSIONS must be a positive number\n");
    return 2;
  }
  const std::string id = core::new_id().str();
  const auto dir = std::filesystem::path(argv[1]) / "Orvane" / "Lumeth" / storage::kDossiersFolderName / id;
  auto handle = storage::create_dossier_db(dir);
  if (!handle) {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), storage::display_storage_error(handle.error()).c_str());
    return 1;
  }
  core::Bundle b = bench::takeover_dossier(static_cast<std::size_t>(missions));
  b.organization.name = "Atelier généré " + std::to_string(missions);
  b.organization.created_at = 1'790'000'000;
  auto written = storage::in_transaction(handle->conn, [&] { return storage::write_whole_dossier(handle->conn, b); });
  if (!written) {
    std::fprintf(stderr, "writing the dossier: %s\n", storage::display_storage_error(written.error()).c_str());
    return 1;
  }
  std::printf("%s\n", id.c_str());
  return 0;
}
