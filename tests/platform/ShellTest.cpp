/*
 * Tests the shell lookups against a private XDG tree. The fixture fills an XdgEnvironment with
 * folders under a temporary root and puts executable stub scripts in its PATH folders. Each test
 * writes desktop entries and mimeapps lists there, then asks for list file orders, default
 * associations, entry lookups, Exec splitting and program searches. SetUp must run before any
 * helper, because every path the helpers write is under root_ and the environment names only those
 * folders. XdgEnvironment::FromProcess is checked apart from the fixture, against variables set
 * only for the length of one lambda.
 */
#include "platform/Shell.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ScopedEnv.h"
#include "TestSupport.h"

namespace kor::platform {
namespace {

// A home of its own: config, data and system folders, and a bin folder of fake programs.
class ShellTest : public ::testing::Test {
 protected:
  // Every XDG folder and both PATH entries point under the temporary root, so no lookup sees the
  // machine's own files; bin comes before bin2 in env_.path.
  void SetUp() override {
    env_.configHome = root_ / "config";
    env_.configDirs = {root_ / "etc-xdg"};
    env_.dataHome = root_ / "data";
    env_.dataDirs = {root_ / "usr-local", root_ / "usr"};
    env_.path = {root_ / "bin", root_ / "bin2"};
    // These stubs are what let desktop entries whose Exec names them count as installed.
    for (const char* program : {"firefox", "chromium", "x-www-browser", "sensible-browser"})
      Program("bin", program);
    // A second sensible-browser in the later PATH folder lets the tests show that the earlier
    // folder's copy wins.
    Program("bin2", "sensible-browser");
  }
  // Writes a shell script and gives it mode 0755. FindProgram turns down a file without execute
  // permission (the "notes" case below), so the chmod is what makes the stub findable.
  void Program(const std::string& folder, const std::string& name) {
    test::WriteFile(root_ / (folder + "/" + name), "#!/bin/sh\n");
    ::chmod((root_ / (folder + "/" + name)).c_str(), 0755);
  }
  // Puts the file in <folder>/applications/, where entries are looked up. The [Desktop Entry]
  // header is always added, so body holds only keys.
  void Entry(const std::string& folder, const std::string& file, const std::string& body) {
    test::WriteFile(root_ / (folder + "/applications/" + file), "[Desktop Entry]\n" + body);
  }
  // An entry that passes the installed checks whenever exec names a program that FindProgram
  // finds.
  void App(const std::string& folder, const std::string& file, const std::string& exec) {
    Entry(folder, file, "Type=Application\nName=A browser\nExec=" + exec + "\n");
  }
  // Gives the id of the default application for mime, or an empty string when none is found, so
  // tests compare plain strings.
  std::string Default(std::string_view mime = "x-scheme-handler/http") {
    const auto found = DefaultAssociation(mime, env_);
    return found ? found->id : "";
  }

  test::TempFolder root_;
  XdgEnvironment env_;
};

// Each folder yields one desktop-specific list per desktop, in env_.desktops order, then the plain
// mimeapps.list. Config folders come before data folders, and only data folders get an
// applications/ subfolder: 5 folders × 3 names = 15 paths.
TEST_F(ShellTest, FilesAreAskedDesktopSpecificFirstFromConfigToData) {
  env_.desktops = {"gnome", "ubuntu"};
  const std::string r = root_.path();
  const std::vector<std::string> want = {r + "/config/gnome-mimeapps.list",
                                         r + "/config/ubuntu-mimeapps.list",
                                         r + "/config/mimeapps.list",
                                         r + "/etc-xdg/gnome-mimeapps.list",
                                         r + "/etc-xdg/ubuntu-mimeapps.list",
                                         r + "/etc-xdg/mimeapps.list",
                                         r + "/data/applications/gnome-mimeapps.list",
                                         r + "/data/applications/ubuntu-mimeapps.list",
                                         r + "/data/applications/mimeapps.list",
                                         r + "/usr-local/applications/gnome-mimeapps.list",
                                         r + "/usr-local/applications/ubuntu-mimeapps.list",
                                         r + "/usr-local/applications/mimeapps.list",
                                         r + "/usr/applications/gnome-mimeapps.list",
                                         r + "/usr/applications/ubuntu-mimeapps.list",
                                         r + "/usr/applications/mimeapps.list"};
  EXPECT_EQ(MimeAppsFiles(env_), want);
}

TEST_F(ShellTest, TheFirstFileThatNamesTheTypeWithAnInstalledEntryWins) {
  App("usr", "firefox.desktop", "firefox %u");
  // Of the three entries, only chromium.desktop fails the installed check; the konqueror entry
  // runs bin/chromium.
  App("usr", "chromium.desktop", "/no/such/chromium %U");  // not installed: its program is missing
  App("usr", "org.kde-konqueror.desktop", "chromium");
  test::WriteFile(root_ / "usr/applications/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=firefox.desktop;\n"
                  "text/html=firefox.desktop\n");
  // The list gives firefox.desktop for both types; mailto has no line at all, so the answer is
  // empty.
  EXPECT_EQ(Default(), "firefox.desktop");
  EXPECT_EQ(Default("text/html"), "firefox.desktop");
  EXPECT_EQ(Default("x-scheme-handler/mailto"), "");

  // The user's list comes first; entries not installed are passed over, not the whole list.
  test::WriteFile(
      root_ / "config/mimeapps.list",
      "[Added Associations]\nx-scheme-handler/http=firefox.desktop\n"
      "[Default Applications]\n"
      "x-scheme-handler/http = missing.desktop ; chromium.desktop;org.kde-konqueror.desktop;\n");
  // The config list is asked first. There missing.desktop has no entry and chromium.desktop is not
  // installed, so the third id wins, even with spaces around '=' and ';' and an [Added
  // Associations] line for firefox.
  EXPECT_EQ(Default(), "org.kde-konqueror.desktop");
  const auto found = DefaultAssociation("x-scheme-handler/http", env_);
  ASSERT_TRUE(found.has_value());
  // program is the absolute path the Exec program was found at, and desktopFile is the file the
  // entry came from.
  EXPECT_EQ(found->program, root_ / "bin/chromium");
  EXPECT_EQ(found->desktopFile, root_ / "usr/applications/org.kde-konqueror.desktop");

  // None of a file's entries installed: the next file is asked.
  test::WriteFile(
      root_ / "config/mimeapps.list",
      "[Default Applications]\nx-scheme-handler/http=missing.desktop;chromium.desktop\n");
  // The config list now names only uninstalled ids, so the lookup falls through to usr's list.
  EXPECT_EQ(Default(), "firefox.desktop");

  // A desktop-specific file applies only on that desktop.
  test::WriteFile(root_ / "config/kde-mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=org.kde-konqueror.desktop\n");
  // No desktop is current yet, so the kde-specific list is not read.
  EXPECT_EQ(Default(), "firefox.desktop");
  env_.desktops = {"kde"};
  EXPECT_EQ(Default(), "org.kde-konqueror.desktop");
}

// A dash in an id stands for a subfolder: kde4-konqueror.desktop is found at
// kde4/konqueror.desktop.
TEST_F(ShellTest, EntryIdsResolveThroughSubfoldersAndTheFirstFolderMasks) {
  App("usr", "kde4/konqueror.desktop", "firefox");
  auto found = FindDesktopEntry("kde4-konqueror.desktop", env_);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->desktopFile, root_ / "usr/applications/kde4/konqueror.desktop");

  App("usr", "firefox.desktop", "firefox");
  ASSERT_TRUE(FindDesktopEntry("firefox.desktop", env_).has_value());
  // The user's own hidden entry takes the application away, as a deleted entry does.
  Entry("data", "firefox.desktop", "Type=Application\nExec=firefox\nHidden=true\n");
  // data is searched before usr, so its hidden entry masks the installed one in usr rather than
  // being passed over.
  EXPECT_FALSE(FindDesktopEntry("firefox.desktop", env_).has_value());

  // Empty ids and ids that are only the suffix are refused. So are ids with a slash or "..", ids
  // without the .desktop suffix and ids starting with a dot.
  for (const char* bad : {"", ".desktop", "../usr/applications/firefox.desktop", "a/b.desktop",
                          "firefox", "..desktop", ".hidden.desktop"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FindDesktopEntry(bad, env_).has_value());
  }
}

// An entry counts only with Type=Application, a non-empty Exec whose program is found, no
// Hidden=true, and, when TryExec is present, a TryExec program that is found (chromium is in bin).
TEST_F(ShellTest, OnlyInstalledApplicationsCount) {
  struct Case {
    const char* body;
    bool installed;
  };
  const Case cases[] = {
      {"Type=Application\nExec=firefox %u\n", true},
      {"Type=Application\nExec=\"firefox\" --new-window %u\n", true},
      {"Type=Application\nExec=firefox\nHidden=false\n", true},
      {"Type=Application\nExec=firefox\nTryExec=chromium\n", true},
      {"Type=Link\nExec=firefox\n", false},
      {"Exec=firefox\n", false},
      {"Type=Application\n", false},
      {"Type=Application\nExec=\n", false},
      {"Type=Application\nExec=\"firefox\n", false},
      {"Type=Application\nExec=firefox\nTryExec=not-there\n", false},
      {"Type=Application\nExec=bin/firefox\n", false},  // relative with a separator
      {"Type=Application\nExec=nowhere-browser %u\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The same file is overwritten each time, so each case sees only its own body.
    Entry("usr", "case.desktop", c.body);
    EXPECT_EQ(FindDesktopEntry("case.desktop", env_).has_value(), c.installed);
  }
  // The keys sit under a group other than [Desktop Entry], so they are not read.
  test::WriteFile(root_ / "usr/applications/case.desktop",
                  "[Other]\nType=Application\nExec=firefox\n");
  EXPECT_FALSE(FindDesktopEntry("case.desktop", env_).has_value());
}

// Words split on spaces and tabs outside quotes. Inside double quotes a backslash escapes the next
// ", $, ` or \, while outside them a backslash stays. Field codes such as %u are kept as words. An
// empty program, an unclosed quote or no words at all give nullopt.
TEST(SplitExec, QuotingAndEscapes) {
  using Args = std::vector<std::string>;
  struct Case {
    std::string_view exec;
    std::optional<Args> want;
  };
  const Case cases[] = {
      {"firefox -new-window %u", Args{"firefox", "-new-window", "%u"}},
      {"  firefox\t%U  ", Args{"firefox", "%U"}},
      {R"("/opt/My App/run" %U)", Args{"/opt/My App/run", "%U"}},
      {R"("a \"b\" \$c \`d\` \\e" \x)", Args{R"(a "b" $c `d` \e)", R"(\x)"}},
      {R"("" x)", std::nullopt},  // an empty program
      {R"("open)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exec));
    EXPECT_EQ(SplitExec(c.exec), c.want);
  }
}

// A bare name is searched in the folders in order, and an absolute path is checked as it is
// without any folders. A relative path with a slash gives an empty path, and so do relative or
// empty folders, files without execute permission, directories and an empty name.
TEST_F(ShellTest, ProgramsAreFoundInAbsolutePathFoldersOnly) {
  EXPECT_EQ(FindProgram("firefox", env_.path), root_ / "bin/firefox");
  EXPECT_EQ(FindProgram(root_ / "bin/firefox", {}), root_ / "bin/firefox");
  EXPECT_EQ(FindProgram("bin/firefox", env_.path), "");
  EXPECT_EQ(FindProgram("firefox", {"bin", ""}), "");
  test::WriteFile(root_ / "bin/notes", "not executable");
  EXPECT_EQ(FindProgram("notes", env_.path), "");
  std::filesystem::create_directories(root_ / "bin/folder");
  EXPECT_EQ(FindProgram("folder", env_.path), "");
  EXPECT_EQ(FindProgram("", env_.path), "");

  // x-www-browser is tried before sensible-browser. Once it is removed, sensible-browser is found
  // in bin, ahead of bin2's copy.
  EXPECT_EQ(FallbackBrowser(env_), root_ / "bin/x-www-browser");
  std::filesystem::remove(root_ / "bin/x-www-browser");
  EXPECT_EQ(FallbackBrowser(env_), root_ / "bin/sensible-browser");
  env_.path = {root_ / "nothing"};
  EXPECT_EQ(FallbackBrowser(env_), "");
}

// The variables are set only inside the lambda and ScopedEnv puts them back when it ends, so
// FromProcess must read them before that.
TEST(XdgEnvironment, DefaultsAndRelativeFolders) {
  const auto env = [] {
    test::ScopedEnv scoped;
    scoped.Set("HOME", "/home/ann")
        .Unset("XDG_CONFIG_HOME")
        .Set("XDG_CONFIG_DIRS", "relative:")
        .Set("XDG_DATA_HOME", "also/relative")
        .Set("XDG_DATA_DIRS", "/opt/share::relative:/usr/share")
        .Set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME:../x:")
        .Set("PATH", "/usr/bin:.:/bin");
    return XdgEnvironment::FromProcess();
  }();
  // An unset config home falls back to HOME/.config, and a relative data home to
  // HOME/.local/share.
  EXPECT_EQ(env.configHome, "/home/ann/.config");
  // "relative:" leaves no absolute folder, so the default list takes its place.
  EXPECT_EQ(env.configDirs, std::vector<std::string>{"/etc/xdg"});
  EXPECT_EQ(env.dataHome, "/home/ann/.local/share");
  // Empty and relative entries are dropped from each list, and the absolute ones keep their order.
  EXPECT_EQ(env.dataDirs, (std::vector<std::string>{"/opt/share", "/usr/share"}));
  // Desktop names are lowercased, and "../x" and the empty name are dropped.
  EXPECT_EQ(env.desktops, (std::vector<std::string>{"ubuntu", "gnome"}));
  EXPECT_EQ(env.path, (std::vector<std::string>{"/usr/bin", "/bin"}));
}

}  // namespace
}  // namespace kor::platform
