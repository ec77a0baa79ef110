// The manual page and the completion script, written for a small command whose texts and values
// hold what roff and bash read specially, then read back by man and by bash themselves.

#include "Reference.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vfutil {
namespace {

// A request at the start of a line, a quote, a backslash, a roff escape, a non-ASCII character.
constexpr const char* kHelp = R"(.so /etc/passwd 'quoted' a\fBb "q" 12°30' ~^ end)";

CommandInfo Fixture() {
  OptionInfo unit;
  unit.names = {"-u", "--unit"};
  unit.takesValue = true;
  unit.kind = "TEXT";
  unit.help = kHelp;
  unit.values = {"it's", "a$b", "%"};
  OptionInfo file;
  file.names = {"FILE"};
  file.positional = true;
  file.takesValue = true;
  file.kind = "TEXT";
  file.help = "'a file";
  CommandInfo command;
  command.name = "cmd";
  command.help = "'starts with an apostrophe";
  command.group = "Group";
  command.options = {unit, file};
  command.passesOptionsUp = true;
  CommandInfo tool;
  tool.name = "vfutil";
  tool.help = "vfutil: what it does";
  tool.commands = {command};
  return tool;
}

// Standard output and the exit status of a shell command line.
std::pair<std::string, int> Shell(const std::string& line) {
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string Written(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

class ReferenceTest : public ::testing::Test {
 protected:
  kor::test::TempFolder folder_;
};

TEST_F(ReferenceTest, ManReadsEveryTextBackAsWrittenWithoutAWarning) {
  const std::string page = Written(folder_ / "vfutil.1", ManPage(Fixture(), "1.2.3"));
  // 2>&1: a warning of groff shows in the output compared below.
  const auto [out, status] = Shell(
      "env -u MAN_KEEP_FORMATTING -u MANROFFOPT MANWIDTH=200 "
      "LC_ALL=C.UTF-8 man --warnings -l '" +
      page + "' 2>&1");
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  for (const std::string& expected :
       {std::string(kHelp), std::string("'starts with an apostrophe"), std::string("'a file"),
        std::string("-u, --unit TEXT"), std::string("One of it's, a$b, %."),
        std::string("cmd [options] [FILE]"), std::string("vfutils 1.2.3")}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

TEST_F(ReferenceTest, BashOffersValuesAsWritten) {
  const std::string script = Written(folder_ / "vfutil.bash", BashCompletion(Fixture()));
  struct Case {
    std::vector<std::string> words;  // the last one is completed
    std::string offered;             // one a line
  };
  for (const Case& c : std::vector<Case>{{{"vfutil", "cmd", "--unit", ""}, "it's\na$b\n%\n"},
                                         {{"vfutil", "cmd", "-u", "i"}, "it's\n"},
                                         {{"vfutil", "cmd", "--unit", "a"}, "a$b\n"},
                                         {{"vfutil", "c"}, "cmd\n"},
                                         {{"vfutil", "cmd", "--u"}, "--unit\n"}}) {
    std::string line =
        "bash --norc --noprofile -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$(($# - 1)); _vfutil; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
        script + "'";
    for (const std::string& word : c.words)
      line += " '" + word + "'";
    SCOPED_TRACE(line);
    const auto [out, status] = Shell(line);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, c.offered);
  }
}

}  // namespace
}  // namespace vfutil
