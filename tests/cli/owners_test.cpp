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

}  // namespace
}  // namespace tagtext::cli_test
