// Kills a process at random moments while it switches between two languages in a loop, and
// checks after every kill that the settings still read, that the stored language is prepared
// again and translates, and that the next switch leaves no temporary file behind.
//
// Usage: language_kill_test [kills]   (default 220, at least 200; a slow machine stops after 60 s
// once 200 are done). Exit 0 on success, 1 with a message.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "korutils/Folders.h"
#include "korutils/Translate.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using kor::KorString;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "language_kill_test: %s\n", message.c_str());
  std::exit(1);
}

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
  const char byte = 1;
  if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
  ::close(readyFd);
  for (unsigned n = 0;; ++n) {
    if (!loader.SelectLanguage(n % 2 ? kGerman : kSpanish, LoadFromWorkFolder)) ::_exit(3);
  }
}

int Leftovers(const std::string& folder) {
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name.starts_with(".unzip-")) ++count;
  }
  return count;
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

  // How long one switch takes here, so that the kills spread over whole switches.
  kor::LanguageLoader timing;
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTimedSwitches = 4;
  for (int i = 0; i < kTimedSwitches; ++i) {
    if (!timing.SelectLanguage(i % 2 ? kGerman : kSpanish, LoadFromWorkFolder)) {
      Fail("a switch failed before any kill");
    }
  }
  const auto perSwitch = std::max<std::chrono::microseconds::rep>(
      100, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
                   .count() /
               kTimedSwitches);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, 3 * perSwitch);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int kill = 0; kill < kills; ++kill) {
    if (kill >= kMinimumKills && std::chrono::steady_clock::now() > deadline) {
      kills = kill;
      break;
    }
    int ready[2];
    if (::pipe(ready) != 0) Fail("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) Fail("fork failed");
    if (child == 0) {
      ::close(ready[0]);
      SwitchForever(ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) Fail("the child did not start");
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) Fail("the child ended on its own: status " + std::to_string(status));

    CheckAfterKill(settingsFile);
    // The next switch cleans up whatever the killed one left.
    kor::LanguageLoader next;
    if (!next.SelectLanguage(kill % 2 ? kGerman : kSpanish, LoadFromWorkFolder)) {
      Fail("the switch after a kill failed");
    }
    if (const int left = Leftovers(hidden)) {
      Fail(std::to_string(left) + " temporary files left after the next switch");
    }
  }
  fs::remove_all(root);
  std::printf("language_kill_test: %d kills, every stored language prepared again\n", kills);
  return 0;
}
