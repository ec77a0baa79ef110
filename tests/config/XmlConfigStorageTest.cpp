// The XML settings file: reading, value forms, writing, when the file is written and what
// survives bad files and failed writes.

#include "vfutils/config/XmlConfigStorage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "korutils/Files.h"
#include "vfutils/config/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::XmlConfigStorage;

class XmlConfigTest : public ::testing::Test {
 protected:
  std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\r\n<kor_config>\r\n" + body + "</kor_config>\r\n";
  }
  test::TempFolder dir_;
  std::string file_ = dir_ / "Settings.xml";
  KorString path_{file_};
};

TEST_F(XmlConfigTest, ReadsValuesOfEveryTypeAndSkipsTheRest) {
  test::WriteFile(file_, R"(<?xml version="1.0"?>
<kor_config>
  <value name="top" type="int">1</value>
  <group name="Stake">
    <value name="Tolerance" type="dbl">0.125000</value>
    <value name="Label" type="str">a &amp; b</value>
    <value name="Count" type="int">-1</value>
    <value name="On" type="bool">7</value>
    <value name="" type="int">3</value>
    <value name="Odd" type="long">3</value>
    <other name="x"><group name="Hidden"/></other>
    <group name="Report"/>
    <group name=""/>
  </group>
</kor_config>)");
  XmlConfigStorage s(path_);
  ASSERT_EQ(s.GroupCount(), 1u);
  ConfigGroup* g = s.FindGroup(u"Stake");
  EXPECT_EQ(g->ParamCount(), 4u);
  EXPECT_EQ(g->GroupCount(), 1u);
  EXPECT_EQ(g->GetDouble(u"Tolerance", 0), 0.125);
  EXPECT_EQ(g->GetString(u"Label"), KorString(u"a & b"));
  EXPECT_EQ(g->GetUInt(u"Count", 0), 4294967295u);
  EXPECT_TRUE(g->GetBool(u"On", false));
  EXPECT_FALSE(s.IsChanged());
}

TEST_F(XmlConfigTest, NumberFormsReadAsDocumented) {
  struct Case {
    const char* type;
    const char* text;
    const char* expected;  // the value as written back
  };
  const Case cases[] = {
      {"int", "-2147483648", "-2147483648"},
      {"int", "4294967295", "-1"},
      {"int", "4294967296", "0"},
      {"int", "-2147483649", "0"},
      {"int", "12abc", "0"},
      {"int", "", "0"},
      {"dbl", "0.1234567", "0.123457"},
      {"dbl", "1e3", "1000.000000"},
      {"dbl", "x", "0.000000"},
      {"dbl", "", "0.000000"},
      {"bool", "0", "0"},
      {"bool", "-3", "1"},
      {"bool", "true", "0"},
      {"str", "   ", "&#32;&#32;&#32;"},  // as other writers leave it, and as it is written here
  };
  for (const Case& c : cases) {
    test::WriteFile(file_, Doc(std::string("<group name=\"G\"><value name=\"v\" type=\"") + c.type +
                               "\">" + c.text + "</value></group>"));
    XmlConfigStorage s(path_);
    const std::string out = s.Serialize();
    EXPECT_NE(out.find(std::string("type=\"") + c.type + "\">" + c.expected + "</value>"),
              std::string::npos)
        << c.type << " " << c.text << "\n"
        << out;
  }
}

TEST_F(XmlConfigTest, WritesTheDocumentedShapeWithCrLf) {
  {
    XmlConfigStorage s(path_);
    ConfigGroup* stake = s.FindGroup(u"Stake");
    stake->SetDouble(u"Tolerance", 0.125);
    stake->FindParam(u"Typed")->GetUInt(0);  // typed by a read: written as zero
    stake->FindParam(u"Untyped");            // no type: left out
    stake->FindGroup(u"Report")->SetBool(u"On", true);
    s.FindGroup(u"Looked")->FindGroup(u"Up");  // in the tree: written, though empty
  }
  EXPECT_EQ(test::ReadFile(file_),
            "<?xml version=\"1.0\"?>\r\n"
            "<kor_config>\r\n"
            "  <group name=\"Stake\">\r\n"
            "    <value name=\"Tolerance\" type=\"dbl\">0.125000</value>\r\n"
            "    <value name=\"Typed\" type=\"int\">0</value>\r\n"
            "    <group name=\"Report\">\r\n"
            "      <value name=\"On\" type=\"bool\">1</value>\r\n"
            "    </group>\r\n"
            "  </group>\r\n"
            "  <group name=\"Looked\">\r\n"
            "    <group name=\"Up\">\r\n"
            "    </group>\r\n"
            "  </group>\r\n"
            "</kor_config>\r\n");
}

TEST_F(XmlConfigTest, AnyTextReadsBackUnchanged) {
  const KorString texts[] = {
      u"a & b < c > \"d\" 'e'",  u"   ",   u"\t\r\n", u" lead and trail ", u"line1\r\nline2",
      u"caf\u00e9 \u6e2c\u91cf", u"&amp;", u""};
  {
    XmlConfigStorage s(path_);
    ConfigGroup* g = s.FindGroup(u"Na&me <\"x\">");
    for (std::uint32_t i = 0; i < std::size(texts); ++i)
      g->FindParam(u"t", i)->SetString(texts[i]);
  }
  XmlConfigStorage s(path_);
  ConfigGroup* g = s.FindGroup(u"Na&me <\"x\">");
  EXPECT_FALSE(g->IsNew());
  for (std::uint32_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(g->FindParam(u"t", i)->GetString(u"?"), texts[i]) << i;
}

// Groups are filled from the file when first used: what was never used is written back as it was,
// duplicates and order included, and the read file outlives the storage that read it.
TEST_F(XmlConfigTest, GroupsNeverUsedAreWrittenBackUnchanged) {
  {
    XmlConfigStorage s(path_);
    ConfigGroup* a = s.FindGroup(u"A");
    a->SetUInt(u"n", 1);
    a->FindGroup(u"A1")->SetString(u"s", u"x & y");
    ConfigGroup* b = s.FindGroup(u"B");
    b->SetDouble(u"d", 2.5);
    b->FindParam(u"d", 2)->SetBool(true);
    b->FindGroup(u"B1")->FindGroup(u"Deep")->SetUInt(u"v", 7);
    s.Root()->CreateGroup(u"B")->SetUInt(u"second", 2);  // a second "B", as a file may hold
    s.FindGroup(u"C");
  }
  const std::string before = test::ReadFile(file_);
  ASSERT_NE(before.find("second"), std::string::npos);
  {
    XmlConfigStorage s(path_);
    s.FindGroup(u"A")->SetUInt(u"n", 2);  // B, C and A1 are never filled
    ASSERT_TRUE(s.Flush());
  }
  std::string expected = before;
  const std::string one = "<value name=\"n\" type=\"int\">1</value>";
  expected.replace(expected.find(one), one.size(), "<value name=\"n\" type=\"int\">2</value>");
  EXPECT_EQ(test::ReadFile(file_), expected);

  auto reader = std::make_unique<XmlConfigStorage>(path_);
  ASSERT_EQ(reader->GroupCount(), 4u);
  XmlConfigStorage holder(KorString(dir_ / "other.xml"));
  holder = *reader;
  reader.reset();
  ConfigGroup* b = holder.FindGroup(u"B");  // the first of the two
  EXPECT_EQ(b->GetDouble(u"d", 0), 2.5);
  EXPECT_TRUE(b->GetBool(u"d_2", false));
  EXPECT_EQ(b->FindGroup(u"B1")->FindGroup(u"Deep")->GetUInt(u"v", 0), 7u);
  EXPECT_EQ(holder.GroupAt(2)->GetUInt(u"second", 0), 2u);
  EXPECT_FALSE(holder.IsChanged());
}

TEST_F(XmlConfigTest, AReaderNeverRewritesTheFile) {
  const std::string original =
      Doc("<group name=\"G\"><value name=\"v\" type=\"int\">1</value>"
          "<value name=\"bad\" type=\"x\">1</value></group>");
  test::WriteFile(file_, original);
  {
    XmlConfigStorage s(path_);
    EXPECT_EQ(s.FindGroup(u"G")->GetUInt(u"v", 0), 1u);
    s.FindGroup(u"G")->SetUInt(u"v", 1);  // the same value: no change
    s.FindGroup(u"Other")->GetBool(u"b", false);
  }
  EXPECT_EQ(test::ReadFile(file_), original);
  {
    XmlConfigStorage s(path_);
    s.FindGroup(u"G")->SetUInt(u"v", 2);
  }
  // The dropped value is gone after a save.
  EXPECT_EQ(test::ReadFile(file_).find("bad"), std::string::npos);
}

TEST_F(XmlConfigTest, SharedTreesAreWrittenByTheLastHolder) {
  auto first = std::make_unique<XmlConfigStorage>(path_);
  XmlConfigStorage second(KorString(dir_ / "other.xml"));
  second = *first;
  EXPECT_EQ(second.Path(), path_);
  EXPECT_EQ(first->HolderCount(), 2u);
  second.FindGroup(u"G")->SetUInt(u"n", 3);
  EXPECT_TRUE(first->Flush());  // two holders: not yet
  EXPECT_FALSE(FileExists(path_));
  first.reset();  // the maker goes first; the change stays with the tree
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(second.IsChanged());
  EXPECT_TRUE(second.Flush());
  EXPECT_FALSE(second.IsChanged());
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetUInt(u"n", 0), 3u);
  EXPECT_FALSE(FileExists(KorString(dir_ / "other.xml")));
}

TEST_F(XmlConfigTest, ACopyHasItsOwnEmptyTree) {
  XmlConfigStorage a(path_);
  a.FindGroup(u"G")->SetUInt(u"n", 1);
  XmlConfigStorage b(a);
  EXPECT_EQ(b.Path(), path_);
  EXPECT_FALSE(b.IsChanged());
  EXPECT_EQ(b.HolderCount(), 1u);
  EXPECT_EQ(b.FindGroup(u"G")->GetUInt(u"n", 9), 9u);
}

TEST_F(XmlConfigTest, UnreadableFilesAreKeptBeforeTheyAreReplaced) {
  const char* bad[] = {"not xml at all & <", "<kor_config><group name=\"G\">",
                       "<?xml version=\"1.0\"?><other><group name=\"G\"/></other>"};
  for (const char* bytes : bad) {
    test::WriteFile(file_, bytes);
    test::LogCapture log;
    {
      XmlConfigStorage s(path_);
      EXPECT_EQ(s.GroupCount(), 0u);
      EXPECT_EQ(log.errors(), test::Sites({site::kUnreadableFile}));
      s.FindGroup(u"G")->SetUInt(u"n", 1);
      EXPECT_EQ(test::ReadFile(file_), bytes);  // nothing written before the flush
    }
    EXPECT_EQ(test::ReadFile(file_ + ".unreadable"), bytes);
    EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetUInt(u"n", 0), 1u);
  }
}

TEST_F(XmlConfigTest, DeepAndForeignFilesStayBounded) {
  std::string deep = "<kor_config>";
  for (int i = 0; i < 100000; ++i)
    deep += "<group name=\"g\">";
  for (int i = 0; i < 100000; ++i)
    deep += "</group>";
  deep += "</kor_config>";
  test::WriteFile(file_, deep);
  {
    test::LogCapture log;
    XmlConfigStorage s(path_);
    EXPECT_EQ(s.GroupCount(), 1u);
    EXPECT_EQ(log.errors(), test::Sites({site::kUnreadableFile}));
  }
  // Entities of a document type are never expanded: no exponential growth, the text as written.
  test::WriteFile(file_, R"(<?xml version="1.0"?>
<!DOCTYPE kor_config [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<kor_config><group name="G"><value name="v" type="str">&d;&d;</value></group></kor_config>)");
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetString(u"v"), KorString(u"&d;&d;"));
  // 50 MB: read whole in bounded time and memory.
  const std::string big(50u << 20, 'x');
  test::WriteFile(
      file_, Doc("<group name=\"G\"><value name=\"v\" type=\"str\">" + big + "</value></group>"));
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetString(u"v").length(), big.size());
  // UTF-16 with a byte-order mark reads like UTF-8.
  const std::u16string text =
      u"\xfeff<kor_config><group name=\"\u6e2c\"><value name=\"v\" "
      u"type=\"str\">\u00e9</value></group></kor_config>";
  test::WriteFile(file_, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  XmlConfigStorage s(path_);
  EXPECT_EQ(s.FindGroup(u"\u6e2c")->GetString(u"v"), KorString(u"\u00e9"));
}

TEST_F(XmlConfigTest, AFailedWriteKeepsTheChangeAndTheOldFile) {
  if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind this process";
  const std::string sub = dir_ / "ro";
  test::WriteFile(sub + "/s.xml", Doc("<group name=\"G\"><value name=\"n\" type=\"int\">1"
                                      "</value></group>"));
  const std::string before = test::ReadFile(sub + "/s.xml");
  XmlConfigStorage s(KorString(sub + "/s.xml"));
  s.FindGroup(u"G")->SetUInt(u"n", 2);
  ::chmod(sub.c_str(), 0500);
  {
    test::LogCapture log;
    EXPECT_FALSE(s.Flush());
    EXPECT_EQ(log.errors(), test::Sites({site::kSaveFailed}));
  }
  EXPECT_TRUE(s.IsChanged());
  EXPECT_EQ(test::ReadFile(sub + "/s.xml"), before);
  ::chmod(sub.c_str(), 0700);
  EXPECT_TRUE(s.Flush());
  EXPECT_EQ(XmlConfigStorage(KorString(sub + "/s.xml")).FindGroup(u"G")->GetUInt(u"n", 0), 2u);
}

TEST_F(XmlConfigTest, TreesAreReadAndDroppedOnAnyThread) {
  {
    XmlConfigStorage s(path_);
    for (std::uint32_t i = 0; i < 200; ++i)
      s.FindGroup(KorString("G" + std::to_string(i % 7)))->FindParam(u"v", i)->SetUInt(i);
  }
  // Trees of one file read side by side, one of them dropped by another thread than its reader.
  std::vector<std::unique_ptr<XmlConfigStorage>> handed(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < handed.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        XmlConfigStorage s(path_);
        EXPECT_EQ(s.FindGroup(u"G3")->GetUInt(u"v_10", 0), 10u);
      }
      handed[t] = std::make_unique<XmlConfigStorage>(path_);
      EXPECT_EQ(handed[t]->GroupCount(), 7u);
    });
  }
  for (auto& thread : threads)
    thread.join();
  handed.clear();
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G6")->GetUInt(u"v_195", 0), 195u);
}

// A disk that fills up, for a child process: a 256 KiB tmpfs mounted on `folder` in the child's
// own mount namespace (gone with the child), so writes fail with ENOSPC as on a real full disk.
// Where this process may not mount, a file size limit stands in: writes past it fail with EFBIG.
class FullDisk {
 public:
  explicit FullDisk(const std::string& folder) : filler_(folder + "/filler") {
    tmpfs_ = (PrivateMounts() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0);
  }
  bool IsTmpfs() const { return tmpfs_; }
  // From now on no file can grow.
  void Fill() {
    if (!tmpfs_) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{0, RLIM_INFINITY};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      return;
    }
    const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
  }
  void Free() {
    if (!tmpfs_) {
      rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      return;
    }
    ASSERT_EQ(::unlink(filler_.c_str()), 0);
  }

 private:
  // A mount namespace whose mounts no other process sees: directly as root, else through a user
  // namespace that maps this user to itself.
  static bool PrivateMounts() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      if (!WriteOnce("/proc/self/setgroups", "deny") ||
          !WriteOnce("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !WriteOnce("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return false;
      }
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  // The kernel's id maps take their text in one write.
  static bool WriteOnce(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
  }

  std::string filler_;
  bool tmpfs_ = false;
};

// Runs `body` in a child process, whose failed expectations it reports as its exit code.
int InChild(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(XmlConfigTest, AFullDiskKeepsTheOldFileAndTheChange) {
  const std::string folder = dir_ / "disk";
  std::filesystem::create_directories(folder);
  const int code = InChild([&] {
    FullDisk disk(folder);
    std::printf("full disk: %s\n", disk.IsTmpfs() ? "a small tmpfs" : "a file size limit");
    const std::string file = folder + "/Settings.xml";
    const KorString path(file);
    {
      XmlConfigStorage s(path);
      for (std::uint32_t i = 0; i < 20; ++i)
        s.FindGroup(u"Stake")->FindParam(u"Tolerance", i)->SetDouble(0.01 * i);
    }
    const std::string before = test::ReadFile(file);
    ASSERT_FALSE(before.empty());
    XmlConfigStorage s(path);
    s.FindGroup(u"Stake")->SetString(u"Note", KorString(std::string(8000, 'n')));
    disk.Fill();
    {
      test::LogCapture log;
      EXPECT_FALSE(s.Flush());
      EXPECT_EQ(log.errors(), test::Sites({site::kSaveFailed}));
      const auto entries = log.entries();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_NE(entries[0].text.find(file), std::string::npos) << entries[0].text;
    }
    EXPECT_TRUE(s.IsChanged());
    EXPECT_EQ(test::ReadFile(file), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "Settings.xml" || name == "filler") << name << " left behind";
    }
    // Once there is room again, the kept change is written.
    disk.Free();
    EXPECT_TRUE(s.Flush());
    EXPECT_FALSE(s.IsChanged());
    EXPECT_EQ(XmlConfigStorage(path).FindGroup(u"Stake")->GetString(u"Note").length(), 8000u);
  });
  EXPECT_EQ(code, 0) << "see the child's output above";
}

}  // namespace
}  // namespace kor
