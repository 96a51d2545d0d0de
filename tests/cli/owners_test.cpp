// Output files as a user other than root: their place, mode and owner.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

// As a user other than root, where permissions decide: CI runs as root, so
// a user is made for the test.
class OtherUser : public Tool {
 protected:
  void SetUp() override {
    Tool::SetUp();
    if (::geteuid() != 0) {
      prefix_ = "";
      return;
    }
    if (std::system("id tagtext-test >/dev/null 2>&1 || useradd --system --no-create-home "
                    "--shell /usr/sbin/nologin tagtext-test >/dev/null 2>&1 || "
                    "id tagtext-test >/dev/null 2>&1") != 0 ||
        std::system("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "cannot make a user other than root to run the tool as (useradd, setpriv)";
    prefix_ = "setpriv --reuid=tagtext-test --regid=tagtext-test --clear-groups ";
  }
  // The tool as that user, in `folder` (made and given to the user).
  Result RunAsUser(const std::string& folder, const std::string& args) {
    fs::create_directories(dir_ / folder);
    if (!prefix_.empty()) {
      fs::permissions(dir_, fs::perms::all);
      std::system(("chown tagtext-test: '" + (dir_ / folder).string() + "'").c_str());
    }
    return Run("--version >/dev/null && cd " + folder + " && " + prefix_ +
               "'" TAGTEXT_BINARY_DIR "/cli/tagtext' " + args);
  }
  std::string prefix_;
};

TEST_F(OtherUser, OutputFilesKeepTheirPlaceModeAndOwner) {
  fs::path home = dir_ / "home";
  Result made = RunAsUser("home", "import ../plain.txt -o out.txt");
  ASSERT_EQ(made.rc, 0) << made.err;
  // A read-only file says so and stays as it was.
  fs::permissions(home / "out.txt", fs::perms::owner_read | fs::perms::group_read);
  std::string before = Slurp(home / "out.txt");
  Result ro = RunAsUser("home", "convert ../plain.txt out.txt");
  EXPECT_EQ(ro.rc, 1);
  EXPECT_EQ(ro.err, "tagtext: out.txt: is read-only (Permission denied)\n");
  EXPECT_EQ(Slurp(home / "out.txt"), before);
  // Replacing keeps the mode.
  fs::permissions(home / "out.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RunAsUser("home", "import ../letter.txt --to json -o out.txt").rc, 0);
  EXPECT_EQ(fs::status(home / "out.txt").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Slurp(home / "out.txt").substr(0, 1), "{");
  // A link, dangling or not, is followed to the file it names, and stays a link.
  fs::create_symlink("made-by-link.txt", home / "dangling.txt");
  ASSERT_EQ(RunAsUser("home", "convert ../plain.txt dangling.txt").rc, 0);
  EXPECT_TRUE(fs::is_symlink(home / "dangling.txt"));
  EXPECT_EQ(Slurp(home / "made-by-link.txt").substr(0, 13), "@Z_STYLE70 = ");
  // A folder the user may not write in says which.
  ASSERT_EQ(RunAsUser("home/locked", "--version").rc, 0);  // made, and the user's
  fs::permissions(home / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  Result locked = RunAsUser("home/locked", "import ../../plain.txt -o new.txt");
  EXPECT_EQ(locked.rc, 1);
  EXPECT_EQ(locked.err, "tagtext: new.txt: cannot create a file in .: Permission denied\n");
  EXPECT_FALSE(HasTemporaryFile());
  if (prefix_.empty()) GTEST_SKIP() << "not root: the owner part needs root";
  // Root replacing the user's file leaves it the user's.
  ASSERT_EQ(Run("convert plain.txt home/out.txt").rc, 0);
  struct stat info {};
  ASSERT_EQ(::stat((home / "out.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_uid, 0u);
  EXPECT_EQ(Slurp(home / "out.txt").substr(0, 13), "@Z_STYLE70 = ");
}

// Every command that reads or writes a file, as that user: a folder it may
// not write in, an output it may not write over, an input it may not read.
// Each says the path and the system's reason, and leaves every file as it
// was and nothing beside them.
TEST_F(OtherUser, AFileTheUserMayNotTouchIsSaidWithItsPathAndLeftAsItWas) {
  const fs::path home = dir_ / "home";
  ASSERT_EQ(RunAsUser("home/locked", "--version").rc, 0);  // made, and the user's
  ASSERT_EQ(RunAsUser("home/in", "--version").rc, 0);
  ASSERT_EQ(RunAsUser("home", "convert ../letter.txt letter.txt").rc, 0);
  for (const char* name : {"in/a.txt", "secret.txt", "ro.txt", "ro.docx"})
    ASSERT_EQ(RunAsUser("home", "convert --to tagtext letter.txt " + std::string(name)).rc, 0)
        << name;
  ASSERT_EQ(RunAsUser("home", "import letter.txt --to json -o doc.json").rc, 0);
  ASSERT_EQ(RunAsUser("home", "import letter.txt --to json -o secret.json").rc, 0);
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(home / "locked", readOnly | fs::perms::owner_exec | fs::perms::others_exec);
  fs::permissions(home / "ro.txt", readOnly);
  fs::permissions(home / "ro.docx", readOnly);
  fs::permissions(home / "secret.txt", fs::perms::none);
  fs::permissions(home / "secret.json", fs::perms::none);
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home))
      files[fs::relative(entry.path(), home).string()] =
          entry.is_regular_file() && entry.path().filename().string().rfind("secret", 0) != 0
              ? Slurp(entry.path())
              : "";
    return files;
  };
  const auto before = snapshot();
  struct Case {
    const char* args;
    int rc;
    const char* err;  // how standard error ends, but for its last line end
  };
  const Case kCases[] = {
      {"import letter.txt -o locked/new.txt", 1,
       "tagtext: locked/new.txt: cannot create a file in locked: Permission denied"},
      {"import letter.txt --to json -o locked/new.json", 1,
       "tagtext: locked/new.json: cannot create a file in locked: Permission denied"},
      {"export doc.json -o locked/new.txt", 1,
       "tagtext: locked/new.txt: cannot create a file in locked: Permission denied"},
      {"convert letter.txt locked/new.txt", 1,
       "tagtext: locked/new.txt: cannot create a file in locked: Permission denied"},
      {"convert -q letter.txt locked/new.docx", 1,
       "tagtext: locked/new.docx: cannot create a file in locked: Permission denied"},
      {"convert in -r -o locked/", 1,
       "tagtext: locked/a.txt: cannot create a file in locked: Permission denied"},
      {"import letter.txt -o ro.txt", 1, "tagtext: ro.txt: is read-only (Permission denied)"},
      {"import letter.txt --to html -o ro.txt", 1,
       "tagtext: ro.txt: is read-only (Permission denied)"},
      {"export doc.json -o ro.txt", 1, "tagtext: ro.txt: is read-only (Permission denied)"},
      {"convert letter.txt ro.txt", 1, "tagtext: ro.txt: is read-only (Permission denied)"},
      {"convert -q letter.txt ro.docx", 1, "tagtext: ro.docx: is read-only (Permission denied)"},
      {"import secret.txt -o new.txt", 1, "tagtext: secret.txt: Permission denied"},
      {"import secret.txt --to json -o new.json", 1, "tagtext: secret.txt: Permission denied"},
      {"export secret.json -o new.txt", 1, "tagtext: secret.json: Permission denied"},
      {"convert secret.txt new.txt", 1, "tagtext: secret.txt: Permission denied"},
      {"convert -q secret.txt new.docx", 1, "tagtext: secret.txt: Permission denied"},
      {"roundtrip secret.txt", 2, "tagtext: secret.txt: Permission denied"},
      {"check secret.txt", 1,
       "tagtext: secret.txt: Permission denied\n"
       "tagtext check: no findings in 0 files; 1 file could not be checked"},
      {"check -j 2 secret.txt letter.txt", 1,
       "tagtext: secret.txt: Permission denied\n"
       "tagtext check: no findings in 1 file; 1 file could not be checked"},
  };
  const bool pandoc = std::system("command -v pandoc >/dev/null") == 0;  // else its rows wait
  for (const Case& c : kCases) {
    if (!pandoc && std::string(c.args).find(".docx") != std::string::npos) continue;
    Result r = RunAsUser("home", c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with(std::string(c.err) + "\n")) << c.args << "\n" << r.err;
    EXPECT_EQ(snapshot(), before) << c.args;
  }
}

}  // namespace
}  // namespace tagtext::cli_test
