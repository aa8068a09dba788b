// The slot of the open dossier. It is made on first use and never destroyed;
// the program empties it (close_open_dossier) when its window is closed (by
// its button or a termination signal), before a lost display ends it, or
// when its input ends. A process that ends otherwise (killed outright) leaves
// its connection as it is: the write-ahead journal beside the file is folded
// back at the next opening, and the kernel drops the hold.
//
// Every hold of the lock goes through `hold`, which is where an abnormal end
// is caught: the mark is set while the lock is still held, so no command can
// see the slot between the failure and the mark. The lock is never taken
// while held: a refresh runs only after the body's hold has ended.

#include "session.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "lumeth/desktop/conversions.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/summary.hpp"

namespace lumeth::desktop {

namespace {

// Folds the journal and closes the connection, then releases the hold. A
// journal that cannot be folded now (another process reading the file)
// loses nothing: it is folded at the next opening.
void close_dossier(OpenDossier& open) {
  static_cast<void>(open.handle.conn.close());
  open.lock.release();
}

struct Slot {
  std::mutex mutex;
  // Set once by an abnormal end under the lock; never cleared.
  bool unusable = false;
  std::optional<OpenDossier> open;
};

Slot& init_open_dossier_slot() {
  static Slot* const slot = new Slot();  // never destroyed, on purpose
  return *slot;
}

std::atomic<bool> fail_next_body{false};

// Runs `step(slot)` with the lock held, after the poisoned check. An exception
// escaping the step marks the lock unusable and becomes the answer.
template <class Result, class Step>
Result hold(Step&& step) {
  Slot& slot = init_open_dossier_slot();
  const std::lock_guard lock(slot.mutex);
  if (slot.unusable) return std::unexpected(std::string(kPoisonedLockText));
  try {
    return step(slot);
  } catch (...) {
    slot.unusable = true;
    return std::unexpected(internal_failure_text(std::current_exception()));
  }
}

}  // namespace

std::string internal_failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return std::string("erreur interne : ") + e.what();
  } catch (...) {
    return "erreur interne";
  }
}

namespace detail {

std::expected<void, std::string> run_with_open_dossier(void* context, void (*work)(void*, OpenDossier&)) {
  return hold<std::expected<void, std::string>>([&](Slot& slot) -> std::expected<void, std::string> {
    if (!slot.open) return std::unexpected(std::string(kNoOpenDossierText));
    if (fail_next_body.exchange(false)) throw std::runtime_error("arrêt anormal provoqué pour les essais");
    work(context, *slot.open);
    return {};
  });
}

}  // namespace detail

std::expected<void, std::string> install_open_dossier(storage::OpenedDossier opened) {
  // On refusal the argument goes out of scope here, closing the new
  // connection and releasing its hold.
  return hold<std::expected<void, std::string>>([&](Slot& slot) -> std::expected<void, std::string> {
    storage::DossierLock lock = std::move(opened.lock);
    if (!lock) {
      // Opened under the hold of the dossier open already: its hold goes on.
      if (!slot.open || !slot.open->lock.holds(opened.handle.dir)) {
        return std::unexpected(std::string(storage::kDossierHeldText));
      }
      lock = std::move(slot.open->lock);
    }
    // The previous dossier closes only now, once the new one is ready to
    // take its place.
    if (slot.open) close_dossier(*slot.open);
    slot.open.reset();
    slot.open.emplace(OpenDossier{std::move(lock), std::move(opened.handle), std::move(opened.summary)});
    return {};
  });
}

bool holds_open_dossier(const std::filesystem::path& dir) {
  Slot& slot = init_open_dossier_slot();
  const std::lock_guard lock(slot.mutex);
  // Even on an unusable slot: the opening then goes on to the install, which
  // answers "verrou du dossier empoisonné".
  return slot.open && slot.open->lock.holds(dir);
}

std::expected<storage::DossierSummary, std::string> refresh_open_summary() {
  using Result = std::expected<storage::DossierSummary, std::string>;
  return hold<Result>([](Slot& slot) -> Result {
    if (!slot.open) return std::unexpected(std::string(kNoOpenDossierText));
    auto fresh = storage::read_dossier_summary(slot.open->handle, slot.open->summary.id);
    if (!fresh) return std::unexpected(storage_error_to_string(fresh.error()));
    slot.open->summary = *fresh;
    return std::move(*fresh);
  });
}

std::expected<void, std::string> close_open_dossier() {
  return hold<std::expected<void, std::string>>([](Slot& slot) -> std::expected<void, std::string> {
    if (slot.open) close_dossier(*slot.open);
    slot.open.reset();
    return {};
  });
}

std::expected<std::optional<storage::DossierSummary>, std::string> open_dossier_summary() {
  using Result = std::expected<std::optional<storage::DossierSummary>, std::string>;
  return hold<Result>([](Slot& slot) -> Result {
    if (!slot.open) return std::optional<storage::DossierSummary>{};
    return std::optional<storage::DossierSummary>{slot.open->summary};
  });
}

void close_program_session() { static_cast<void>(close_open_dossier()); }

void fail_next_body_abnormally_for_tests() { fail_next_body = true; }

}  // namespace lumeth::desktop
