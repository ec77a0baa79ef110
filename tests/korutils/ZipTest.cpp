/*
 * Tests ZipReader's extraction of zip archives built with libzip. Files and folders land below the
 * target, while unsafe names, links, devices and FIFOs are refused with nothing written. The sum
 * of inflated bytes is checked against a limit, and a failed extraction rolls the target back.
 * Damaged or non-archive input fails, temporaries of ended processes are removed, and links inside
 * the target are not followed. MakeZip writes each archive and Tree lists what extraction left, so
 * the tests compare sorted relative paths. The Zip fixture opens a fresh ZipReader for each
 * extraction and keeps the log so a failure can print the reader's last trace, while the final
 * test checks the name rules directly.
 */
#include "korutils/Zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// One archive entry for MakeZip. A name ending in '/' makes a folder entry whose data is ignored,
// and an unset unixMode leaves the external attributes as libzip writes them.
struct ZipEntry {
  std::string name;
  std::string data;
  std::optional<unsigned> unixMode;  // file type and permissions, as the Unix zip tools store them
};

// Builds an archive with libzip itself, the way a packer would.
void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  // ZIP_TRUNCATE replaces any archive already at the path, so the fixture can reuse one file name
  // for every archive it builds.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.name.ends_with('/')) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 tells libzip not to free the buffer. The bytes are read at zip_close,
      // which runs while entries, and so every data string, is still alive.
      zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (e.unixMode) {
      // Unix tools keep the mode in the upper 16 bits of the external attributes, so S_IFREG |
      // 0755 becomes 0100755 << 16. Marking the entry ZIP_OPSYS_UNIX is what makes a reader take
      // these bits as a mode.
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                 ZIP_OPSYS_UNIX, *e.unixMode << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Every path below `folder`, relative to it, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  // An absent folder gives an empty list rather than an iterator error, so tests can assert that
  // extraction created nothing.
  if (!fs::exists(folder)) return paths;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    paths.push_back(e.path().lexically_relative(folder).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class Zip : public ::testing::Test {
 protected:
  std::string Archive(const std::vector<ZipEntry>& entries) {
    // Each call writes the same pack.zip, so a later archive replaces the earlier one.
    const std::string path = dir_ / "pack.zip";
    MakeZip(path, entries);
    return path;
  }
  bool Extract(const std::string& archive, const std::string& target,
               std::uint64_t limit = ZipReader::kDefaultLimit) {
    ZipReader reader;
    // A reader that failed to open is not asked to extract, and the failure reads as a refused
    // extraction.
    if (!reader.Open(KorString(archive))) return false;
    return reader.ExtractAll(KorString(target), limit);
  }
  // The reader traces why it refused an archive; the last reason, for the test's messages.
  std::string LastTrace() const {
    const auto traces = log_.traces();
    return traces.empty() ? "" : traces.back();
  }
  test::LogCapture log_;
  TempFolder dir_;
};

TEST_F(Zip, ExtractsFilesAndFolders) {
  const std::string archive = Archive({
      {"lng.ini", "[texts]\nYes=Ja\n", {}},
      {"help/", "", {}},
      {"help/pages/intro.html", "<p>Hallo</p>", {}},
      {"Windows\\style\\path.txt", "backslashes", {}},
      {"bin/run.sh", "#!/bin/sh\n", S_IFREG | 0755},
      {"empty.txt", "", {}},
  });
  // Neither the target nor its parent exists yet; extraction creates both.
  const std::string target = dir_ / "out/lang";
  ASSERT_TRUE(Extract(archive, target)) << LastTrace();
  // Folders never given as entries, such as help/pages, Windows and bin, appear because their
  // files need them. Backslashes in a name split it into folders just as slashes do.
  EXPECT_EQ(Tree(target),
            (std::vector<std::string>{"Windows", "Windows/style", "Windows/style/path.txt", "bin",
                                      "bin/run.sh", "empty.txt", "help", "help/pages",
                                      "help/pages/intro.html", "lng.ini"}));
  EXPECT_EQ(ReadFile(target + "/lng.ini"), "[texts]\nYes=Ja\n");
  EXPECT_EQ(ReadFile(target + "/help/pages/intro.html"), "<p>Hallo</p>");
  EXPECT_EQ(ReadFile(target + "/Windows/style/path.txt"), "backslashes");
  EXPECT_EQ(ReadFile(target + "/empty.txt"), "");
}

TEST_F(Zip, RefusesEntriesThatLeaveTheTargetAndWritesNothing) {
  struct Case {
    const char* what;
    ZipEntry bad;
  };
  // The last three entries carry Unix file types that the reader refuses outright. A link entry's
  // data is the path it points to.
  const Case cases[] = {
      {"parent", {"../escaped.txt", "x", {}}},
      {"absolute", {"/tmp/escaped.txt", "x", {}}},
      {"drive letter", {"C:escaped.txt", "x", {}}},
      {"backslash parent", {"a\\..\\..\\escaped.txt", "x", {}}},
      {"inner parent", {"a/../escaped.txt", "x", {}}},
      {"symbolic link", {"link", "/etc/passwd", S_IFLNK | 0777}},
      {"device", {"dev", "", S_IFCHR | 0666}},
      {"fifo", {"fifo", "", S_IFIFO | 0666}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A good entry first: it must not be left behind either.
    const std::string archive = Archive({{"good/first.txt", "ok", {}}, c.bad});
    const std::string target = dir_ / "sub/target";
    EXPECT_FALSE(Extract(archive, target));
    // Not even the target's parent is created, so the refusal comes before anything is written,
    // including the good first entry.
    EXPECT_FALSE(fs::exists(dir_ / "sub"));
    EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "sub/escaped.txt"));
  }
}

TEST_F(Zip, CountsInflatedBytesAgainstTheLimitAndRollsBack) {
  // 8 MiB of zeros pack into a few kilobytes.
  const std::string archive =
      Archive({{"a.txt", "new a", {}}, {"deep/er/big.bin", std::string(8 << 20, '\0'), {}}});
  // 64u << 10 is 65536 bytes, so the 8 MiB entry is packed small and the limit must count inflated
  // bytes, not the archive's size.
  ASSERT_LT(fs::file_size(archive), 64u << 10);
  const std::string target = dir_ / "target";
  WriteFile(target + "/keep.txt", "mine");
  WriteFile(target + "/a.txt", "old a");
  // "new a" is 5 bytes and 8 << 20 is 8388608, so the limit that just fits is 8388613. One byte
  // less fails, which shows the limit is inclusive and counts the sum over all entries.
  const std::uint64_t total = 5 + (8 << 20);

  EXPECT_FALSE(Extract(archive, target, 1 << 20));
  EXPECT_FALSE(Extract(archive, target, total - 1));
  // Both failures left the earlier contents as they were: a.txt keeps its old text and no deep/
  // folder remains.
  EXPECT_EQ(Tree(target), (std::vector<std::string>{"a.txt", "keep.txt"}));
  EXPECT_EQ(ReadFile(target + "/a.txt"), "old a");

  EXPECT_TRUE(Extract(archive, target, total)) << LastTrace();
  EXPECT_EQ(ReadFile(target + "/a.txt"), "new a");
  EXPECT_EQ(fs::file_size(target + "/deep/er/big.bin"), 8u << 20);
}

TEST_F(Zip, DamagedDataFailsAndLeavesNothing) {
  std::string bytes;
  {
    const std::string archive =
        Archive({{"first.txt", "fine", {}}, {"data.txt", std::string(4000, 'q') + "tail", {}}});
    bytes = ReadFile(archive);
  }
  // Flip bytes in the middle of the second entry's compressed data: its checksum no longer fits.
  const auto at = bytes.find("data.txt") + 8 + 10;
  for (std::size_t i = at; i < at + 4; ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  WriteFile(dir_ / "damaged.zip", bytes);
  EXPECT_FALSE(Extract(dir_ / "damaged.zip", dir_ / "target"));
  EXPECT_FALSE(fs::exists(dir_ / "target"));

  // Begins with the local file header signature but holds no archive, so Open must look past the
  // first bytes.
  WriteFile(dir_ / "not.zip", "PK\x03\x04 this is no archive");
  ZipReader reader;
  EXPECT_FALSE(reader.Open(KorString(dir_ / "not.zip")));
  EXPECT_FALSE(reader.IsOpen());
  // A reader whose Open failed refuses to extract.
  EXPECT_FALSE(reader.ExtractAll(KorString(dir_ / "target")));
  EXPECT_FALSE(reader.Open(KorString(dir_ / "missing.zip")));
  // A FIFO in place of the archive is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.zip").c_str(), 0644), 0);
  EXPECT_FALSE(reader.Open(KorString(dir_ / "fifo.zip")));
}

TEST_F(Zip, TheNextExtractionRemovesWhatAnInterruptedOneLeft) {
  const std::string target = dir_ / "target";
  const std::string dead = std::to_string(test::DeadPid());
  const std::string mine = std::to_string(::getpid());
  // An interrupted run's temporaries, and names that are not leftovers of a process that ended.
  for (const std::string& name :
       {".unzip-" + dead + "-3", "help/.unzip-" + dead + "-0", ".unzip-" + mine + "-5",
        std::string(".unzip-notours"), "help/.unzip-" + dead}) {
    WriteFile(target + "/" + name, "half");
  }
  ASSERT_TRUE(Extract(Archive({{"lng.ini", "x", {}}, {"help/a.html", "y", {}}}), target))
      << LastTrace();
  // Only the two names with the ended process's id and a trailing number are gone. A live
  // process's temporary, a name without an id and a name without the number are kept.
  EXPECT_EQ(Tree(target),
            (std::vector<std::string>{".unzip-" + mine + "-5", ".unzip-notours", "help",
                                      "help/.unzip-" + dead, "help/a.html", "lng.ini"}));
}

TEST_F(Zip, NeverFollowsALinkInsideTheTarget) {
  const std::string outside = dir_ / "outside";
  fs::create_directories(outside);
  const std::string target = dir_ / "target";
  fs::create_directories(target);
  // The link named linked points outside the target, so writing linked/planted.txt would mean
  // following it.
  fs::create_symlink(outside, target + "/linked");
  const std::string archive = Archive({{"linked/planted.txt", "x", {}}});
  EXPECT_FALSE(Extract(archive, target));
  EXPECT_TRUE(Tree(outside).empty());
  // The link itself is left in place and nothing was created beside it.
  EXPECT_EQ(Tree(target), std::vector<std::string>{"linked"});
}

TEST(ArchiveEntryNames, SafeNamesJoinBelowTheFolder) {
  struct Case {
    std::string_view name;
    std::optional<std::string> path;
  };
  // Backslashes count as separators, and "." and empty parts drop out. Only a whole ".." part is
  // refused, so "..a" and "b.." pass. A colon is refused only as a one-letter drive prefix, and
  // names that reduce to nothing or hold a NUL are refused.
  const Case cases[] = {
      {"a/b.txt", "/t/a/b.txt"},
      {"a\\b.txt", "/t/a/b.txt"},
      {"./a//b/./c", "/t/a/b/c"},
      {"dir/", "/t/dir"},
      {"..a/b..", "/t/..a/b.."},
      {"ab:c", "/t/ab:c"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"./", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"c:\\x", std::nullopt},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a\\..\\x", std::nullopt},
      {"a/..", std::nullopt},
      {std::string_view("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A name is safe exactly when it maps to a path, so the two functions agree case by case.
    EXPECT_EQ(IsSafeArchiveEntryName(c.name), c.path.has_value());
    // The folder's trailing slash is not doubled: "/t/" and "a/b.txt" join as /t/a/b.txt.
    EXPECT_EQ(ArchiveEntryPath("/t/", c.name), c.path);
  }
  // An empty folder gives no path at all, while the root folder joins as /a.
  EXPECT_EQ(ArchiveEntryPath("", "a"), std::nullopt);
  EXPECT_EQ(ArchiveEntryPath("/", "a"), "/a");
}

}  // namespace
}  // namespace kor
