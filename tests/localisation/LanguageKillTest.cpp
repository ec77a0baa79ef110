// Kills a process at random moments while it switches between German and Spanish in a loop, and
// checks after every kill that the next switch, made at once as a new program would make it,
// succeeds (a failure prints the cause it logged), that the settings still read, that the stored
// language is prepared again and translates, and that no temporary file or half unpacked folder
// is left behind.
//
// Usage: language_kill_test [kills]   (default 220, at least 200; a slow machine stops after 60 s
// once 200 are done). Exit 0 on success, 1 with a message.

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KillLoop.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using kor::KorString;
using kor::test::Fail;

const char16_t kGerman[] = u"German (Deutsch)";
const char16_t kSpanish[] = u"Spanish (Español)";

// A pack whose language file is long enough to make a switch take a while.
void MakePack(const std::string& folder, const std::string& code, const std::string& word) {
  std::string text = "[texts]\r\nLinework=" + word + "\r\n";
  for (int i = 0; i < 5000; ++i)
    text += "Text number " + std::to_string(i) + "=" + word + " " + std::to_string(i) + "\r\n";
  const std::string path = folder + "/VESTRA_Field_" + code + ".zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) Fail("cannot create " + path);
  const std::string name = "VESTRA_Field_" + code + ".lng";
  zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
  if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0 ||
      zip_close(archive) != 0) {
    Fail("cannot write " + path);
  }
}

bool LoadFromWorkFolder(const char16_t* file) {
  if (file[0] == 0) {
    kor::ClearLanguage();
    return true;
  }
  return kor::LoadLanguageFile(kor::LanguageWorkFolder() + file);
}

[[noreturn]] void SwitchForever(int readyFd) {
  kor::LanguageLoader loader;
  kor::test::SignalReady(readyFd);
  for (unsigned n = 0;; ++n) {
    if (!loader.SelectLanguage(n % 2 ? kGerman : kSpanish, LoadFromWorkFolder)) ::_exit(3);
  }
}

// The state a killed switch left: the settings read, the stored language is put in place again
// and translates as it should.
void CheckAfterKill(const std::string& settingsFile) {
  if (!kor::GetSettingsStore().Reload(KorString(settingsFile)) && fs::exists(settingsFile)) {
    Fail("the settings file does not read");
  }
  const KorString file = kor::CurrentLanguageFile();
  kor::LanguageLoader loader;
  auto prepared = loader.PrepareCurrentLanguage();
  if (!prepared) Fail(prepared.error());
  kor::ClearLanguage();
  if (!prepared->empty() && !kor::LoadLanguageFile(*prepared)) {
    Fail("cannot load " + prepared->ToUtf8());
  }
  const std::string word = kor::Translate("Linework").ToUtf8();
  const std::string expected = file == u"VESTRA_Field_de-DE.lng"   ? "Linienzug"
                               : file == u"VESTRA_Field_es-ES.lng" ? "Trazado"
                               : file.empty()                      ? "Linework"
                                              : "(unknown " + file.ToUtf8() + ")";
  if (word != expected) Fail("stored '" + file.ToUtf8() + "' translates as '" + word + "'");
}

// Folders beside the work folder that a switch unpacks into ("lng.unpack-<pid>-<n>").
int Siblings(const std::string& hidden) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(hidden))
    count += entry.path().filename().string().starts_with("lng.unpack-");
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kMinimumKills = 200;
  int kills = std::max(kMinimumKills, argc > 1 ? std::atoi(argv[1]) : 220);
  char pattern[] = "/tmp/vfutils-lngkill-XXXXXX";
  if (!::mkdtemp(pattern)) Fail("mkdtemp failed");
  const std::string root = pattern;
  fs::create_directories(root + "/program/Lng");
  fs::create_directories(root + "/settings");
  MakePack(root + "/program/Lng", "de-DE", "Linienzug");
  MakePack(root + "/program/Lng", "es-ES", "Trazado");
  kor::SetProgramFolder(KorString(root + "/program"));
  kor::SetUserSettingsFolder(KorString(root + "/settings"));
  kor::SetUserDataFolder(KorString(root + "/data"));
  const std::string hidden = kor::HiddenFieldFolder().ToUtf8();
  const std::string settingsFile = hidden + "/VESTRA_Field.ini";

  // The errors the checks' own switches log, so that a failed one can say why.
  std::vector<std::string> logged;
  kor::SetLogSink([&logged](const kor::LogEntry& entry) {
    if (entry.kind == kor::LogKind::kError) logged.push_back(entry.text);
  });

  kor::LanguageLoader timing;
  const auto perSwitch = kor::test::MeanTime(4, std::chrono::microseconds(100), [&](int i) {
    if (!timing.SelectLanguage(i % 2 ? kGerman : kSpanish, LoadFromWorkFolder)) {
      Fail("a switch failed before any kill");
    }
  });

  kills = kor::test::RunKills({
      .kills = kills,
      .minimum = kMinimumKills,
      .deadline = std::chrono::seconds(60),
      .longestDelay = 3 * perSwitch,
      .child = SwitchForever,
      .check =
          [&](int kill) {
            // Every third time a program starts on what the kill left before anything switches.
            if (kill % 3 == 0) CheckAfterKill(settingsFile);
            // The next switch, alternating, cleans up whatever the killed one left.
            logged.clear();
            if (!kor::GetSettingsStore().Reload(KorString(settingsFile)) &&
                fs::exists(settingsFile)) {
              Fail("the settings file does not read");
            }
            kor::LanguageLoader next;
            if (!next.SelectLanguage(kill % 2 ? kGerman : kSpanish, LoadFromWorkFolder)) {
              Fail("the switch after kill " + std::to_string(kill) +
                   " failed: " + (logged.empty() ? std::string("nothing logged") : logged.back()));
            }
            CheckAfterKill(settingsFile);
            if (kor::CurrentLanguageFile() !=
                (kill % 2 ? u"VESTRA_Field_de-DE.lng" : u"VESTRA_Field_es-ES.lng"))
              Fail("the switch after kill " + std::to_string(kill) + " stored another language");
            if (const int left = kor::test::Leftovers(hidden) + Siblings(hidden)) {
              Fail(std::to_string(left) + " temporary files or folders left after the next switch");
            }
          },
  });
  fs::remove_all(root);
  std::printf("language_kill_test: %d kills, every stored language prepared again\n", kills);
  return 0;
}
