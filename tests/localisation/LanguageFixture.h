#pragma once
// Temporary roots for the language tests: a fresh settings store and hidden field folder per
// test, and helpers that build language packs the way a packer would.

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "korutils/Translate.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor::test {

struct PackEntry {
  std::string name;
  std::string data;
  unsigned unixMode = 0;  // file type and permissions as Unix zip tools store them; 0: none
};

inline void MakeZip(const std::string& path, const std::vector<PackEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (e.unixMode != 0) {
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                 ZIP_OPSYS_UNIX, e.unixMode << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class LanguageRootsTest : public TempRootsTest {
 protected:
  void SetUp() override {
    TempRootsTest::SetUp();
    detail::ResetFolderCaches();
    (void)GetSettingsStore().Reload(
        SettingsStore::DefaultPath());  // a missing file is an empty store
  }
  void TearDown() override {
    ClearLanguage();
    detail::ResetFolderCaches();
    TempRootsTest::TearDown();
  }

  std::string packs() const { return program_ + "/Lng"; }
  std::string work() const { return settings_ + "/vsf_field/lng"; }
  // A pack "VESTRA_Field_<code>.zip" holding its language file and the extra entries.
  void MakePack(const std::string& code, const std::string& languageText,
                std::vector<PackEntry> extra = {}) {
    extra.insert(extra.begin(), {"VESTRA_Field_" + code + ".lng", languageText});
    std::filesystem::create_directories(packs());
    MakeZip(packs() + "/VESTRA_Field_" + code + ".zip", extra);
  }
  void WriteInstallerLanguage(const std::string& bytes) { WriteFile(program_ + "/lng.ini", bytes); }
};

}  // namespace kor::test
