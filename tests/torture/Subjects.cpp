#include "Subjects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "platform/Trash.h"
#include "vfutils/auxdata/ProviderList.h"
#include "vfutils/auxdata/SuggestionStore.h"
#include "vfutils/config/XmlConfigStorage.h"
#include "vfutils/datadef/XMLWriter.h"
#include "vfutils/datafiles/LaserData.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/security/PasswordApi.h"
#include "vfutils/security/PasswordFile.h"
#include "vfutils/settings/SettingsFuncs.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor::torture {

namespace fs = std::filesystem;

void Die(const std::string& message) {
  std::fprintf(stderr, "torture: %s\n", message.c_str());
  std::fflush(stderr);
  ::_exit(3);
}

std::string ReadBytes(const std::string& path, bool* present) {
  const auto bytes = ReadWholeFile(KorString(path));
  if (present) *present = bytes.ok();
  return bytes ? *bytes : std::string();
}

int Temporaries(const std::string& folder) {
  int count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name.starts_with(".unzip-")) ++count;
  }
  return count;
}

namespace {

void PointRoots(const std::string& root) {
  for (const char* sub : {"/program", "/settings", "/data"})
    fs::create_directories(root + sub);
  SetProgramFolder(KorString(root + "/program"));
  SetUserSettingsFolder(KorString(root + "/settings"));
  SetUserDataFolder(KorString(root + "/data"));
  (void)CreateFolder(HiddenFieldFolder());  // a folder missing fails the first write loudly
}

// A text of `size` characters that differs between the versions.
std::string Padding(int version, std::size_t size) {
  std::string text;
  text.reserve(size);
  const char* words = version ? "stake tolerance " : "traverse closure ";
  while (text.size() < size)
    text += words;
  text.resize(size);
  return text;
}

}  // namespace

void Subject::Learn() {
  for (int version : {1, 0}) {
    if (!Write(version))
      Die(Name() + ": the first write of version " + std::to_string(version) + " failed");
    content[version] = ReadBytes(File());
  }
  if (content[0] == content[1]) Die(Name() + ": both versions write the same bytes");
}

std::string Subject::CheckAfterKill(int) {
  bool present = false;
  const std::string bytes = ReadBytes(File(), &present);
  if (!present) return "the file is gone";
  if (bytes != content[0] && bytes != content[1])
    return "torn: " + std::to_string(bytes.size()) + " bytes that are neither version";
  return {};
}

std::string Subject::NextWrite(int round) {
  const int version = round % 2;
  if (!Write(version)) return "the write after the kill failed";
  if (ReadBytes(File()) != content[version]) return "the write after the kill left other bytes";
  return {};
}

std::string Subject::CheckKept(const std::string& before) {
  bool present = false;
  const std::string bytes = ReadBytes(File(), &present);
  if (!present) return "the old file is gone";
  if (bytes != before) return "the old file changed (" + std::to_string(bytes.size()) + " bytes)";
  return {};
}

std::vector<FaultCase> Subject::FaultCases(const std::string& before) const {
  const std::int64_t half = HalfWay(before);
  return {
      {"ENOSPC at the first byte", detail::FileFault::kNoSpace, 0},
      {"ENOSPC half way", detail::FileFault::kNoSpace, half},
      {"EIO half way", detail::FileFault::kIoError, half},
      {"EIO on fsync", detail::FileFault::kSyncError, 0},
  };
}

void Subject::WriteForever(int readyFd) {
  const char byte = 1;
  if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
  for (unsigned n = 0;; ++n)
    (void)Write(static_cast<int>(n % 2));
}

namespace {

// --- The settings store: every setting, the whole file rewritten (UTF-16) -------------------
class SettingsSubject : public Subject {
 public:
  std::string Name() const override { return "settings"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    store_ = std::make_unique<SettingsStore>(SettingsStore::DefaultPath());
  }
  std::string File() const override { return SettingsStore::DefaultPath().ToUtf8(); }
  bool Write(int version) override {
    for (SettingId id = kFirstSettingId; id <= kLastSettingId; ++id) {
      if (!SettingKeyOf(id)) continue;
      (void)store_->SetString(
          id, KorString(std::to_string(version) + std::to_string(id) + Padding(version, 120)),
          false);
    }
    return store_->WriteFile();
  }
  void Fresh() override {
    (void)store_.release();  // its destructor would write the file before the new one reads it
    store_ = std::make_unique<SettingsStore>(SettingsStore::DefaultPath());
  }

 private:
  std::unique_ptr<SettingsStore> store_;
};

// --- The last-folder file: one key changes, the others stay ---------------------------------
class LastFolderSubject : public Subject {
 public:
  std::string Name() const override { return "lastfolder"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    for (int key = 0; key < kLastFolderKeyCount; ++key) {
      if (!SetLastFolder(static_cast<LastFolderKey>(key),
                         KorString("/field/jobs/" + Padding(0, 60) + std::to_string(key) + "/a")))
        Die("lastfolder: the setup failed");
    }
  }
  std::string File() const override { return LastSelectedFilePathsFile().ToUtf8(); }
  bool Write(int version) override {
    return SetLastFolder(LastFolderKey::kImage,
                         KorString("/field/images/" + Padding(version, 150) + "/a.jpg"));
  }
};

// --- The camera's feature file ImageSettings.ini ---------------------------------------------
class ImageSettingsSubject : public Subject {
 public:
  std::string Name() const override { return "imagesettings"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    SetCameraDriverQuery([] { return true; });
    SetLogSink([this](const LogEntry& entry) {
      if (entry.kind == LogKind::kError) ++errors_;
    });
  }
  std::string File() const override { return ImageSettingsFile().ToUtf8(); }
  // The writer reports through the log only.
  bool Write(int version) override {
    const int before = errors_;
    WriteImageSettings(version == 1, true, version == 0, version == 1, false, false,
                       version ? 3 : 5);
    return errors_ == before;
  }

 private:
  int errors_ = 0;
};

// --- An XML settings file: a 10,000-value tree, one value changes ----------------------------
class XmlConfigSubject : public Subject {
 public:
  std::string Name() const override { return "xmlconfig"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    Fresh();
    for (int g = 0; g < 100; ++g) {
      ConfigGroup* top = storage_->FindGroup(KorString("Group" + std::to_string(g)));
      for (int h = 0; h < 4; ++h) {
        ConfigGroup* sub = top->FindGroup(KorString("Sub" + std::to_string(h)));
        for (int v = 0; v < 25; ++v)
          sub->SetString(KorString("Value" + std::to_string(v)),
                         KorString("Stake tolerance & code " + std::to_string(g * 100 + v)));
      }
    }
  }
  std::string File() const override { return StakeoutSettingsFile().ToUtf8(); }
  bool Write(int version) override {
    ConfigGroup* group = storage_->FindGroup(u"Torture");
    group->SetString(u"Marker", u"-");
    group->SetString(u"Marker", KorString(std::to_string(version)));
    return storage_->Flush();
  }
  void Fresh() override {
    (void)storage_.release();  // its destructor would flush
    storage_ = std::make_unique<XmlConfigStorage>(StakeoutSettingsFile());
  }

 private:
  std::unique_ptr<XmlConfigStorage> storage_;
};

// --- The laser data file ----------------------------------------------------------------------
class LaserSubject : public Subject {
 public:
  std::string Name() const override { return "laser"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    for (int version : {0, 1}) {
      for (int i = 0; i < kLaserChannelCount; ++i) {
        LaserChannel& c = data_[version].channels[static_cast<std::size_t>(i)];
        c.present = true;
        c.serialNumber = KorString("SN-" + std::to_string(version * 10 + i));
        c.dataBlocks = {KorString(Padding(version, 40)), KorString(u"b"), KorString(u"c"),
                        KorString(u"d")};
        c.model = i % 3;
        c.firmware = KorString(u"2.1");
        c.calibrationTime = 1700000000.5 + version;
        LaserTransmitter& t = data_[version].transmitters[static_cast<std::size_t>(i)];
        t.name = KorString("T" + std::to_string(i));
        t.heightSet = true;
        t.height = 1.25 + version;
        t.channel = i;
      }
    }
  }
  std::string File() const override { return LaserZoneDataFile().ToUtf8(); }
  bool Write(int version) override { return SaveLaserZoneData(data_[version]); }

 private:
  LaserZoneData data_[2];
};

// --- The suggestion store ---------------------------------------------------------------------
class SuggestionSubject : public Subject {
 public:
  std::string Name() const override { return "suggestions"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    for (int version : {0, 1}) {
      for (int w = 0; w < 3000; ++w) {
        const std::string word = (version ? "Stake" : "Point") + std::to_string(w);
        dict_[version].AddRecentWord(KorString(word).view(), static_cast<std::uint16_t>(w));
      }
    }
  }
  std::string File() const override { return (HiddenFieldFolder() + u"/suggestions.txt").ToUtf8(); }
  bool Write(int version) override {
    return WriteSuggestionStore(dict_[version], KorString(File())).ok();
  }

 private:
  SuggestionDict dict_[2];
};

// --- The provider list ProviderInfo.xml -------------------------------------------------------
class ProviderSubject : public Subject {
 public:
  std::string Name() const override { return "providers"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    for (int version : {0, 1}) {
      for (int p = 0; p < 300; ++p) {
        records_[version].emplace_back(
            KorString("Country " + std::to_string(p % 40)),
            KorString("Provider & " + std::to_string(p) + (version ? " mobile" : " data")),
            KorString(u"*99#"), KorString(u"user"), KorString(u"secret"),
            KorString("apn" + std::to_string(p) + ".example"), p % 7 == 0);
      }
    }
  }
  std::string File() const override {
    return (HiddenFieldFolder() + u"/ProviderInfo.xml").ToUtf8();
  }
  bool Write(int version) override {
    return WriteProviderInfo(records_[version], KorString(File())).ok();
  }

 private:
  std::vector<ProviderRecord> records_[2];
};

// --- Password files: a hashed file under a new key, then the key in the settings file ---------
constexpr SettingId kLockSetting = 1009;
const char16_t* const kPasswords[2] = {u"traverse", u"resection"};

class PasswordSubject : public Subject {
 public:
  std::string Name() const override { return "password"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    (void)SettingsStoreInstance().Reload(SettingsStore::DefaultPath());
    lock_ = CreatePasswordSecurity(kLockSetting);
  }
  std::string File() const override { return SettingsStore::DefaultPath().ToUtf8(); }
  bool Write(int version) override { return lock_->SetPassword(kPasswords[version]); }
  bool WholeFile() const override { return false; }
  void Learn() override {
    if (!Write(0)) Die("password: the first password could not be set");
  }
  void Fresh() override {
    (void)SettingsStoreInstance().Reload(KorString());
    lock_ = CreatePasswordSecurity(kLockSetting);
  }
  // The key in the settings names a whole hashed file; every tenth time one of the passwords
  // is checked as well (a check costs a full hash).
  std::string CheckAfterKill(int) override { return Sound(checks_++ % 10 == 0); }
  // Most of a call is its hash: the kills wait for its first file and spread over the writing.
  std::vector<std::string> WritePhaseFolders() const override {
    return {HiddenFieldFolder().ToUtf8(), fs::path(File()).parent_path().string()};
  }
  double KillSpread() const override { return 1.3; }
  std::string NextWrite(int round) override {
    Fresh();
    if (!Write(round % 2)) return "setting a password after the kill failed";
    return Sound(false);
  }
  std::string CheckKept(const std::string& before) override {
    std::string problem = Subject::CheckKept(before);
    if (problem.empty()) problem = Sound(true);
    return problem;
  }

 private:
  std::string Sound(bool verify) {
    SettingsStore& store = SettingsStoreInstance();
    if (!store.Reload(KorString())) return "the settings file does not read";
    std::uint32_t key = 0;
    if (!store.TryGetUInt(kLockSetting, key) || key == 0) return "no key stored";
    bool present = false;
    const std::string bytes = ReadBytes(PasswordFilePath(key).ToUtf8(), &present);
    if (!present) return "the key names no file";
    const auto stored = Security::ParsePasswordFile(bytes);
    if (stored.form != Security::StoredPassword::Form::kHashed) return "a torn password file";
    if (verify && !Security::VerifyPassword(stored, kPasswords[0], key) &&
        !Security::VerifyPassword(stored, kPasswords[1], key))
      return "neither password checks";
    return {};
  }

  boost::shared_ptr<Security::PasswordSecurity> lock_;
  int checks_ = 0;
};

// --- The job history: an appender with a checksum chain --------------------------------------
std::u16string TextOf(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

class HistorySubject : public Subject {
 public:
  std::string Name() const override { return "history"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    file_ = root + "/data/jobhistory.xml";
  }
  std::string File() const override { return file_; }
  bool WholeFile() const override { return false; }
  // Part of a run: its first entry or two.
  std::int64_t HalfWay(const std::string&) const override { return 200; }
  void Learn() override {
    if (!Write(0)) Die("history: the first run failed");
  }
  // One run: three entries (some longer than a page), the checksum, the run's end.
  bool Write(int version) override {
    XMLWriter writer;
    bool created = false;
    if (!writer.Open(KorString(file_), created)) return false;
    for (int entry = 0; entry < 3; ++entry)
      WriteEntry(writer, -1 - version, entry);
    writer.WriteCheckSum();
    writer.EndElement();
    return writer.Close();
  }
  [[noreturn]] void WriteForever(int readyFd) override {
    const char byte = 1;
    if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
    for (int entry = 0;;) {
      XMLWriter writer;
      bool created = false;
      if (!writer.Open(KorString(file_), created)) ::_exit(3);
      for (int i = 0; i < 3; ++i) {
        WriteEntry(writer, round_, entry++);
        if (::write(readyFd, &byte, 1) != 1) ::_exit(4);
      }
      writer.WriteCheckSum();
      writer.EndElement();
      if (!writer.Close()) ::_exit(5);
    }
  }
  // Well-formed, every entry the killed run finished present, the chain not broken.
  std::string CheckAfterKill(int progress) override {
    const std::string bytes = ReadBytes(file_);
    if (std::string problem = WellFormed(bytes); !problem.empty()) return problem;
    const std::u16string text = TextOf(bytes);
    for (int entry = 0; entry < progress - 1; ++entry) {
      if (text.find(Mark(round_, entry)) == std::u16string::npos)
        return "finished entry " + std::to_string(entry) + " is missing";
    }
    if (CheckJobHistoryBytes(bytes).state == JobHistoryState::kDamaged) return "a broken checksum";
    return {};
  }
  std::string NextWrite(int round) override {
    if (!Write(0)) return "the run after the kill failed";
    const std::string bytes = ReadBytes(file_);
    if (std::string problem = WellFormed(bytes); !problem.empty()) return problem;
    if (CheckJobHistoryBytes(bytes).state != JobHistoryState::kIntact)
      return "not intact after the next run";
    // A fresh history now and then keeps the file, and the checks on it, small.
    round_ = round + 1;
    if (round_ % 20 == 0) {
      std::remove(file_.c_str());
      if (!Write(0)) return "a fresh history failed";
    }
    return {};
  }
  // A failed run keeps everything that stood before it (only its closing root tag moves behind
  // what the run finished) and leaves the history well-formed with its chain whole.
  // Where the disk would not even take the closing tag back, the history ends where the failed
  // piece began, and the next run closes it again.
  std::string CheckKept(const std::string& before) override {
    const std::string bytes = ReadBytes(file_);
    const std::string kept = before.substr(0, before.rfind('<' + std::string(1, '\0') + '/'));
    if (bytes.compare(0, kept.size(), kept) != 0) return "the history before the run changed";
    if (std::string problem = WellFormed(bytes); !problem.empty()) {
      if (!Write(0)) return problem + ", and the next run failed";
      if (std::string next = WellFormed(ReadBytes(file_)); !next.empty())
        return problem + ", and after the next run " + next;
    }
    if (CheckJobHistoryBytes(ReadBytes(file_)).state == JobHistoryState::kDamaged)
      return "a broken checksum";
    return {};
  }

 private:
  static std::u16string EntryName(int round, int entry) {
    const std::string name = std::to_string(round) + "-" + std::to_string(entry);
    return std::u16string(name.begin(), name.end());
  }
  static std::u16string Mark(int round, int entry) {
    return u"<Entry>" + EntryName(round, entry) + u"</Entry>";
  }
  // Entries of all sizes, some longer than a page, so that pieces cross page edges at many
  // distances from them.
  static void WriteEntry(XMLWriter& writer, int round, int entry) {
    const std::size_t pad = entry % 11 == 5 ? 4200 + 37 * static_cast<std::size_t>(entry % 50)
                                            : 40 + static_cast<std::size_t>(entry * 13 % 300);
    writer.WriteElement(u"Entry", EntryName(round, entry));
    writer.WriteElement(u"Pad", std::u16string(pad, u'p'));
  }
  static std::string WellFormed(const std::string& bytes) {
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE' || bytes.size() % 2)
      return "not a UTF-16 history (" + std::to_string(bytes.size()) + " bytes)";
    pugi::xml_document document;
    const auto result = document.load_buffer(
        bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_pi | pugi::parse_comments,
        pugi::encoding_utf16_le);
    if (!result) return std::string("not well-formed: ") + result.description();
    int roots = 0;
    for (const auto& node : document.children())
      roots += node.type() == pugi::node_element;
    if (roots != 1 || std::string(document.document_element().name()) != "QuarvelJobHistory")
      return "not one history root";
    return {};
  }

  std::string file_;
  int round_ = 0;
};

// --- Language pack unpacking: the chosen pack into the work folder, then the setting --------
const char16_t kGerman[] = u"German (Deutsch)";
const char16_t kSpanish[] = u"Spanish (Español)";

void MakePack(const std::string& folder, const std::string& code, const std::string& word) {
  std::string text = "[texts]\r\nLinework=" + word + "\r\n";
  for (int i = 0; i < 3000; ++i)
    text += "Text number " + std::to_string(i) + "=" + word + " " + std::to_string(i) + "\r\n";
  const std::string path = folder + "/VESTRA_Field_" + code + ".zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) Die("cannot create " + path);
  const std::string name = "VESTRA_Field_" + code + ".lng";
  const std::string help = "Help_" + code + ".txt";
  zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
  zip_source_t* helpSource = zip_source_buffer(archive, word.data(), word.size(), 0);
  if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0 || !helpSource ||
      zip_file_add(archive, help.c_str(), helpSource, ZIP_FL_ENC_UTF_8) < 0 ||
      zip_close(archive) != 0)
    Die("cannot write " + path);
}

bool LoadFromWorkFolder(const char16_t* file) {
  if (file[0] == 0) {
    ClearLanguage();
    return true;
  }
  return LoadLanguageFile(LanguageWorkFolder() + file);
}

class LanguageSubject : public Subject {
 public:
  std::string Name() const override { return "language"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    fs::create_directories(root + "/program/Lng");
    MakePack(root + "/program/Lng", "de-DE", "Linienzug");
    MakePack(root + "/program/Lng", "es-ES", "Trazado");
    (void)SettingsStoreInstance().Reload(SettingsStore::DefaultPath());
  }
  std::string File() const override { return SettingsStore::DefaultPath().ToUtf8(); }
  bool WholeFile() const override { return false; }
  void Learn() override {
    if (!Write(0)) Die("language: the first switch failed");
  }
  bool Write(int version) override {
    LanguageLoader loader;
    return loader.SelectLanguage(version ? kSpanish : kGerman, LoadFromWorkFolder);
  }
  void Fresh() override { (void)SettingsStoreInstance().Reload(KorString()); }
  std::string CheckAfterKill(int) override { return InForce(); }
  std::string NextWrite(int round) override {
    Fresh();
    if (!Write(round % 2)) return "the switch after the kill failed";
    return InForce();
  }
  std::string CheckKept(const std::string& before) override {
    std::string problem = Subject::CheckKept(before);
    if (problem.empty()) problem = InForce();
    return problem;
  }

 private:
  // The stored language is put in place again and translates as it should.
  std::string InForce() {
    if (!SettingsStoreInstance().Reload(KorString()) && fs::exists(File()))
      return "the settings file does not read";
    const KorString file = CurrentLanguageFile();
    LanguageLoader loader;
    auto prepared = loader.PrepareCurrentLanguage();
    if (!prepared) return "the stored language cannot be prepared: " + prepared.error();
    ClearLanguage();
    if (!prepared->empty() && !LoadLanguageFile(*prepared))
      return "cannot load " + prepared->ToUtf8();
    const std::string word = Translate("Linework").ToUtf8();
    const std::string expected = file == u"VESTRA_Field_de-DE.lng"   ? "Linienzug"
                                 : file == u"VESTRA_Field_es-ES.lng" ? "Trazado"
                                 : file.empty()                      ? "Linework"
                                                                     : "?";
    if (word != expected) return "stored '" + file.ToUtf8() + "' translates as '" + word + "'";
    return {};
  }
};

// --- The log file: an appender shared by every module ---------------------------------------
// Entries read "E<round>-<n>:<size>:" + size times 'p' + "$", some longer than a page, so that a
// cut entry or one glued onto another never reads as whole.
class LogSubject : public Subject {
 public:
  std::string Name() const override { return "log"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    SetLogFileEnabled(true);
  }
  std::string File() const override { return LogFilePath().ToUtf8(); }
  bool WholeFile() const override { return false; }
  // The log has nowhere to report its own failures, and it writes past the base layer's file
  // functions: the full disk is the tmpfs alone, and the verdict is what reached the file.
  bool InjectableFaults() const override { return false; }
  bool LogsFailures() const override { return false; }
  void Learn() override {
    if (!Write(0)) Die("log: the first entries did not reach the file");
  }
  // One run: three entries, the last longer than a page; written when all three end the file.
  bool Write(int version) override {
    const int first = next_;
    for (int i = 0; i < 3; ++i)
      Entry(-1 - version, next_++, i == 2 ? 5000 : 60);
    const std::string bytes = ReadBytes(File());
    const std::string both = ReadBytes(File() + ".1") + "\n" + bytes;
    std::string tail;
    for (int n = first; n < next_; ++n)
      tail += "E" + std::to_string(-1 - version) + "-" + std::to_string(n) + ":";
    std::string found;
    for (const auto& line : Lines(both)) {
      const auto mark = WholeEntry(line);
      if (mark.empty()) continue;
      found += mark;
      if (found.size() > tail.size()) found.erase(0, found.size() - tail.size());
    }
    return !bytes.empty() && bytes.back() == '\n' && found == tail;
  }
  // A disk full since the last entry, a root that moved: the next entry opens the file afresh.
  void Fresh() override { KorShutdown(0); }
  [[noreturn]] void WriteForever(int readyFd) override {
    const char byte = 1;
    if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
    for (int n = 0;; ++n) {
      Entry(round_, n,
            n % 11 == 5 ? 4200 + 37 * static_cast<std::size_t>(n % 50)
                        : 40 + static_cast<std::size_t>(n * 13 % 300));
      if (::write(readyFd, &byte, 1) != 1) ::_exit(4);
    }
  }
  // Every entry the killed process finished is whole, in the file or in the previous one it
  // moved to when full; no line is glued onto a cut one.
  std::string CheckAfterKill(int progress) override {
    std::set<std::string> whole;
    for (const std::string& file : {File() + ".1", File()}) {
      const std::string bytes = ReadBytes(file);
      if (std::string problem = Sound(bytes); !problem.empty()) return problem;
      for (const auto& line : Lines(bytes))
        whole.insert(WholeEntry(line));
    }
    for (int n = 0; n < progress - 1; ++n) {
      if (!whole.count("E" + std::to_string(round_) + "-" + std::to_string(n) + ":"))
        return "finished entry " + std::to_string(n) + " is missing";
    }
    return {};
  }
  std::string NextWrite(int round) override {
    round_ = round + 1;
    if (!Write(0)) return "the entries after the kill did not reach the file whole";
    if (std::string problem = Sound(ReadBytes(File())); !problem.empty()) return problem;
    // A fresh log now and then keeps the file, and the checks on it, small.
    if (round_ % 20 == 0) {
      std::remove((File() + ".1").c_str());
      std::remove(File().c_str());
      if (!Write(0)) return "a fresh log failed";
    }
    return {};
  }
  // What stood before the failed entries is unchanged, what the disk took of them is whole or
  // cut, and once there is room again the next entries are whole lines of their own.
  std::string CheckKept(const std::string& before) override {
    const std::string bytes = ReadBytes(File());
    if (bytes.compare(0, before.size(), before) != 0) return "the log before the entries changed";
    if (std::string problem = Sound(bytes); !problem.empty()) return problem;
    if (!Write(0)) return "the entries after the full disk did not reach the file whole";
    return Sound(ReadBytes(File()));
  }

 private:
  static void Entry(int round, int n, std::size_t size) {
    const std::string text = "E" + std::to_string(round) + "-" + std::to_string(n) + ":" +
                             std::to_string(size) + ":" + std::string(size, 'p') + "$";
    if (n % 3 == 1) {
      kor_err_log("Torture", n, "%s", text.c_str());
    } else {
      KorTrace("%s", text.c_str());
    }
  }
  static std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
  }
  // "E<round>-<n>:" of a whole entry, else empty.
  static std::string WholeEntry(const std::string& line) {
    const std::string shape = "0000-00-00 00:00:00.000 [";
    if (line.size() < shape.size()) return {};
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if (shape[i] == '0' ? !digit : line[i] != shape[i]) return {};
    }
    const auto close = line.find("] ", shape.size());
    if (close == std::string::npos) return {};
    std::string_view rest = std::string_view(line).substr(close + 2);
    if (rest.starts_with("TRACE ")) {
      rest.remove_prefix(6);
    } else if (rest.starts_with("ERROR Torture:")) {
      rest.remove_prefix(14);
      const auto blank = rest.find(' ');
      if (blank == std::string_view::npos) return {};
      rest.remove_prefix(blank + 1);
    } else {
      return {};
    }
    const auto colon = rest.find(':');
    const auto second = colon == std::string_view::npos ? colon : rest.find(':', colon + 1);
    if (!rest.starts_with("E") || second == std::string_view::npos) return {};
    const std::string size(rest.substr(colon + 1, second - colon - 1));
    const std::string_view pad = rest.substr(second + 1);
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos ||
        pad.size() != std::stoul(size) + 1 || pad.back() != '$' ||
        pad.find_first_not_of('p') != pad.size() - 1)
      return {};
    return std::string(rest.substr(0, colon + 1));
  }
  // Every line is a whole entry or one cut short; a cut one never runs on into another.
  static std::string Sound(const std::string& bytes) {
    int line = 0;
    for (const auto& text : Lines(bytes)) {
      ++line;
      if (WholeEntry(text).empty() && text.find('$') != std::string::npos)
        return "torn: line " + std::to_string(line) + " is an entry glued onto a cut one";
    }
    return {};
  }

  int round_ = 0;
  int next_ = 0;
};

// --- The trash: an info file per item, then the move, then the folders' sizes ---------------
// Every item is a folder with two files, so that each trashing also rewrites "directorysizes".
class TrashSubject : public Subject {
 public:
  std::string Name() const override { return "trash"; }
  void Setup(const std::string& root) override {
    PointRoots(root);
    // The home trash and the items on one file system of their own under the root.
    home_ = root + "/home";
    items_ = home_ + "/items";
    fs::create_directories(items_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    trash_ = platform::HomeTrashFolder();
  }
  std::string File() const override { return trash_ + "/directorysizes"; }
  std::string DiskFolder() const override { return home_; }
  bool WholeFile() const override { return false; }
  // A failure is the outcome's (with its reason), not the log's.
  bool LogsFailures() const override { return false; }
  void Learn() override {
    if (!Write(0)) Die("trash: the first item could not be trashed");
    infoSize_ = static_cast<std::int64_t>(
        ReadBytes(trash_ + "/info/" + ItemName(-1, 0) + ".trashinfo").size());
  }
  // The info file fails whole or half way, and the item stays; directorysizes, a cache, fails
  // when there is room for the info file only, or on its fsync, and the item is trashed all the
  // same. (The move is a rename within one file system, which a full disk cannot stop.)
  std::vector<FaultCase> FaultCases(const std::string&) const override {
    return {
        {"ENOSPC on the info file", detail::FileFault::kNoSpace, 0},
        {"ENOSPC half way through the info file", detail::FileFault::kNoSpace, infoSize_ / 2},
        {"EIO half way through the info file", detail::FileFault::kIoError, infoSize_ / 2},
        // Room for an info file a few digits longer than the first one, not for directorysizes.
        {"ENOSPC on directorysizes", detail::FileFault::kNoSpace, infoSize_ + 8, true},
        {"EIO on the fsync of directorysizes", detail::FileFault::kSyncError, 0, true},
    };
  }
  bool Write(int) override {
    const bool make = !prepared_;
    prepared_ = false;
    return Trash(-1, next_++, make);
  }
  void Prepare() override {
    MakeItem(-1, next_);
    prepared_ = true;
  }
  [[noreturn]] void WriteForever(int readyFd) override {
    const char byte = 1;
    if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
    for (int item = 0;; ++item) {
      // Reported before it is trashed: afterwards it must be in one of the two places.
      MakeItem(round_, item);
      if (::write(readyFd, &byte, 1) != 1) ::_exit(4);
      (void)Trash(round_, item, false);
    }
  }
  std::string CheckAfterKill(int progress) override {
    for (int item = 0; item < progress - 1; ++item) {
      const std::string name = ItemName(round_, item);
      const bool here = fs::exists(items_ + "/" + name + "/a.txt");
      const bool trashed = fs::exists(trash_ + "/files/" + name + "/a.txt");
      if (here == trashed) return name + (here ? " is in both places" : " is lost");
    }
    return Sound();
  }
  std::string NextWrite(int round) override {
    round_ = round + 1;
    if (!Write(0)) return "trashing after the kill failed";
    if (round_ % 50 == 0) fs::remove_all(trash_);  // keeps the trash, and the checks, small
    return Sound();
  }
  // The item of the failed call stays where it was, nothing of it reached the trash, and
  // directorysizes is as it was.
  std::string CheckKept(const std::string& before) override {
    const auto left = ItemsLeft();
    if (left.size() != 1) return std::to_string(left.size()) + " items where the failed one was";
    const std::string& name = left[0];
    if (!fs::exists(items_ + "/" + name + "/b.txt")) return name + " lost its files";
    if (fs::exists(trash_ + "/files/" + name)) return name + " is in the trash as well";
    if (fs::exists(trash_ + "/info/" + name + ".trashinfo")) return name + " left an info file";
    if (ReadBytes(File()) != before) return "directorysizes changed";
    return Sound();
  }
  // The item is in the trash with its info file, and directorysizes is as it was.
  std::string CheckCacheKept(const std::string& before) override {
    if (!ItemsLeft().empty()) return "the item was not trashed";
    if (ReadBytes(File()) != before) return "directorysizes changed";
    return Sound();
  }

 private:
  // Items of the killed processes by round; those of the other writes are "item--1-N".
  static std::string ItemName(int round, int item) {
    return "item-" + std::to_string(round) + "-" + std::to_string(item);
  }
  // Items of the other writes still in place (a failed call's).
  std::vector<std::string> ItemsLeft() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(items_, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("item--1-")) names.push_back(name);
    }
    return names;
  }
  void MakeItem(int round, int item) {
    const std::string folder = items_ + "/" + ItemName(round, item);
    fs::create_directories(folder);
    for (const char* file : {"/a.txt", "/b.txt"}) {
      const int fd = ::open((folder + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        const std::string text = Padding(item % 2, 600);
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
      }
    }
  }
  bool Trash(int round, int item, bool make = true) {
    if (make) MakeItem(round, item);
    const auto outcomes = platform::MoveToTrash({items_ + "/" + ItemName(round, item)});
    return outcomes.size() == 1 && outcomes[0].code == platform::TrashCode::kTrashed;
  }
  // Every item in the trash has an info file that reads, and every line of directorysizes
  // reads; an info file whose item never moved is what a kill before the move may leave.
  std::string Sound() const {
    std::error_code error;
    for (fs::directory_iterator it(trash_ + "/files", error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      bool present = false;
      const std::string info = ReadBytes(trash_ + "/info/" + name + ".trashinfo", &present);
      if (!present) return name + " is in the trash without its info file";
      if (!platform::ReadTrashInfo(info)) return "the info file of " + name + " does not read";
    }
    bool present = false;
    const std::string sizes = ReadBytes(File(), &present);
    if (present) {
      const auto lines = platform::ReadDirectorySizes(sizes);
      if (static_cast<std::size_t>(std::count(sizes.begin(), sizes.end(), '\n')) != lines.size() ||
          (!sizes.empty() && sizes.back() != '\n'))
        return "directorysizes holds lines that do not read";
    }
    return {};
  }

  std::string home_, items_, trash_;
  int round_ = 0;
  int next_ = 0;
  bool prepared_ = false;
  std::int64_t infoSize_ = 0;
};

}  // namespace

std::vector<std::unique_ptr<Subject>> AllSubjects() {
  std::vector<std::unique_ptr<Subject>> subjects;
  subjects.push_back(std::make_unique<SettingsSubject>());
  subjects.push_back(std::make_unique<LastFolderSubject>());
  subjects.push_back(std::make_unique<ImageSettingsSubject>());
  subjects.push_back(std::make_unique<XmlConfigSubject>());
  subjects.push_back(std::make_unique<HistorySubject>());
  subjects.push_back(std::make_unique<LaserSubject>());
  subjects.push_back(std::make_unique<PasswordSubject>());
  subjects.push_back(std::make_unique<SuggestionSubject>());
  subjects.push_back(std::make_unique<ProviderSubject>());
  subjects.push_back(std::make_unique<LanguageSubject>());
  subjects.push_back(std::make_unique<TrashSubject>());
  subjects.push_back(std::make_unique<LogSubject>());
  return subjects;
}

}  // namespace kor::torture
