// Export files as the user finds them: ordinary files of the user, whose mode
// follows the user's umask like any file the user's programs create, whether
// the export makes the file or replaces an earlier one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

struct ExportFiles : DossierFixture {
  // Restores the umask the test found.
  struct Umask {
    mode_t saved;
    explicit Umask(mode_t m) : saved(::umask(m)) {}
    ~Umask() { ::umask(saved); }
  };

  static mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }
};

TEST_F(ExportFiles, TheirModeFollowsTheUmask) {
  for (const mode_t umask : {mode_t{022}, mode_t{077}}) {
    const Umask set(umask);
    const auto md = must(export_transmission_markdown(handle()));
    const auto html = must(export_transmission_html(handle()));
    EXPECT_EQ(mode_of(md.path), 0666 & ~umask) << std::oct << umask;
    EXPECT_EQ(mode_of(html.path), 0666 & ~umask) << std::oct << umask;
  }
  // Nothing but the dossier's own files and the two packs is left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(handle().dir)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("dossier.sqlite")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"transmission-pack.html", "transmission-pack.md"}));
}

}  // namespace
}  // namespace lumeth::storage
