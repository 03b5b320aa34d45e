// The command the hints print: "tav" only when the shell would run this very
// program by that name.
#include "cli/program_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

void makeProgram(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  // commandFor asks access() for X_OK, so without the execute bit it would pass over this file.
  fs::permissions(file, fs::perms::owner_all);
}

TEST(ProgramCommand, TavOnlyWhenTheFirstTavOnPathIsThisProgram) {
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tav-program-name-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path self = root / "build/cli/tav";
  const fs::path other = root / "other/tav";
  makeProgram(self);
  makeProgram(other);
  fs::create_directories(root / "bin");
  // The link has another path than self, but realpath leads both to the same file, so the answer
  // is still "tav".
  fs::create_symlink(self, root / "bin/tav");
  fs::create_directories(root / "empty");
  const std::string selfQuoted = self.string();

  struct Case {
    const char* what;
    std::string path;
    std::string expected;
  };
  // With another tav first, the search stops at that one although the right program comes later on
  // PATH, as a shell would. The empty and the relative entry are skipped, which leaves the full
  // path.
  const Case cases[] = {
      {"its folder on PATH", (root / "build/cli").string(), "tav"},
      {"a link to it on PATH", "/nonexistent:" + (root / "bin").string(), "tav"},
      {"another tav first", (root / "other").string() + ":" + (root / "build/cli").string(),
       selfQuoted},
      {"no tav on PATH", (root / "empty").string(), selfQuoted},
      {"an empty PATH", "", selfQuoted},
      {"a relative entry is not trusted", "build/cli", selfQuoted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tav::cli::commandFor(self.string(), c.path), c.expected) << c.what;
  }
  fs::remove_all(root);
}

TEST(ProgramCommand, APathWithSpacesIsQuoted) {
  char pattern[] = "/tmp/tav program name-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path self = fs::path(pattern) / "tav";
  makeProgram(self);
  // The spaces in the folder's name make the full path need quotes; a PATH without any tav makes
  // commandFor return that path.
  EXPECT_EQ(tav::cli::commandFor(self.string(), "/nonexistent"), "'" + self.string() + "'");
  fs::remove_all(pattern);
}

}  // namespace
