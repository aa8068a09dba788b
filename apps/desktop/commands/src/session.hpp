#pragma once

// The open-dossier session: the one process-wide slot that holds the dossier
// the user works on (its connection, its summary and this process's hold on
// it), and the only ways in.
//
// An installed dossier comes with its hold (storage::DossierLock), taken by
// storage before it touched the dossier, so that no other process can open
// it while it is open here; a dossier held elsewhere is refused by storage
// and the dossier open before stays open. Re-opening the dossier already
// open goes on under its hold (`holds_open_dossier`). Closing, replacing and the end of the program
// (`close_open_dossier`) fold its write-ahead journal into the file, close
// the connection and then release the hold, so that the dossier's folder
// holds `dossier.sqlite` alone.
//
// Every body that works on the open dossier goes through `with_open_dossier`,
// which holds the slot's lock for the whole body. Opening and creating do
// their file work outside the lock and only install the result. The lock
// carries a final unusable mark: a body that ends abnormally while holding it
// (an exception escaping from inside the hold) may have left the dossier
// half-changed, so from then on every command that needs the slot is refused
// until the process ends. C++ locks do not record this themselves, so the
// session does.

#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lumeth/storage/database.hpp"
#include "lumeth/storage/dossier_lock.hpp"
#include "lumeth/storage/dossiers.hpp"
#include "lumeth/storage/summary.hpp"

namespace lumeth::desktop {

// The open dossier: its handle (dropping it closes the connection), its
// summary as it stood at the opening or the last refresh, and the hold of
// this process on it (declared first, so that it is released last).
struct OpenDossier {
  storage::DossierLock lock;
  storage::DossierHandle handle;
  storage::DossierSummary summary;
};

inline constexpr std::string_view kPoisonedLockText = "verrou du dossier empoisonné";
inline constexpr std::string_view kNoOpenDossierText = "aucun dossier ouvert ; ouvrez un dossier d'abord";

namespace detail {
// Runs `work(context, open)` with the lock held, or answers one of the two
// session texts without running it. An exception escaping the work sets the
// unusable mark and is answered as an internal failure.
std::expected<void, std::string> run_with_open_dossier(void* context, void (*work)(void*, OpenDossier&));
}  // namespace detail

// The access step of every body working on the open dossier: "verrou du
// dossier empoisonné", "aucun dossier ouvert ; ouvrez un dossier d'abord", or
// what the work answers (an std::expected whose error is a text). The lock is
// released before this returns, whatever happened.
template <class Work>
auto with_open_dossier(Work&& work) -> std::invoke_result_t<Work&, OpenDossier&> {
  using Result = std::invoke_result_t<Work&, OpenDossier&>;
  std::optional<Result> result;
  auto run = [&](OpenDossier& open) { result.emplace(work(open)); };
  auto done = detail::run_with_open_dossier(&run, [](void* context, OpenDossier& open) {
    (*static_cast<decltype(run)*>(context))(open);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*result);
}

// Makes a freshly opened or created dossier the open one, closing the one
// before. The dossier comes with its hold, or without one when it was opened
// under the hold of the dossier open here. On a poisoned lock, or without a
// hold of either kind ("Ce dossier est déjà ouvert dans une autre fenêtre
// d’Orvane Lumeth."), the given dossier is dropped (its connection closed,
// its hold released) and the slot keeps what it held.
std::expected<void, std::string> install_open_dossier(storage::OpenedDossier opened);

// Whether the dossier open here is the one of the folder `dir`, under this
// session's hold: storage's HeldByCaller for opening it again.
bool holds_open_dossier(const std::filesystem::path& dir);

// Reads the open dossier's summary anew, stores it and answers a copy; a
// failure keeps the stored summary.
std::expected<storage::DossierSummary, std::string> refresh_open_summary();

// Empties the slot, closing the open dossier if there is one: its journal
// folded into the file, its connection closed, its hold released.
std::expected<void, std::string> close_open_dossier();

// A copy of the stored summary, none when no dossier is open; only a poisoned
// lock fails.
std::expected<std::optional<storage::DossierSummary>, std::string> open_dossier_summary();

// The answer of a command that ended abnormally: "erreur interne : {what}",
// or "erreur interne" when the failure says nothing.
std::string internal_failure_text(std::exception_ptr failure);

// Test-only seam: the next body that takes the lock ends abnormally from
// inside the hold, as a body with a bug would, so that the unusable mark can
// be exercised through the real commands.
void fail_next_body_abnormally_for_tests();

}  // namespace lumeth::desktop
