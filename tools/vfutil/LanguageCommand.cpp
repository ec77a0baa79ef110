// vfutil locale and vfutil language: the locale table, the language packs and the current
// language, with the tool as the host that loads the chosen language.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "korutils/Files.h"
#include "korutils/Translate.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/localisation/LocaleTable.h"

namespace vfutil {
namespace {

void PrintRow(int index) {
  const kor::LocaleRow* row = kor::LocaleAt(index);
  Print("{}\t{}\t0x{:04X}\t{}\t{}\t{}", index, kor::KorString(row->code), row->langId,
        kor::KorString(row->englishName), kor::KorString(row->regionName),
        kor::KorString(row->nativeName));
}

Json RowJson(int index) {
  const kor::LocaleRow* row = kor::LocaleAt(index);
  return {{"index", index},
          {"code", JsonText(kor::KorString(row->code))},
          {"lang_id", row->langId},
          {"english_name", JsonText(kor::KorString(row->englishName))},
          {"region_name", JsonTextOrNull(kor::KorString(row->regionName))},
          {"native_name", JsonText(kor::KorString(row->nativeName))}};
}

// A LANGID typed as a number ("0x0407", "1031"), or -1 when the text is no number.
long ParseLangId(const std::string& text) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || value < 0 || value > 0xFFFF) return -1;
  return value;
}

// The tool as the host: the empty text falls back to English, a file name is loaded from the
// work folder.
bool LoadForTool(const char16_t* file) {
  if (file[0] == 0) {
    kor::ClearLanguage();
    return true;
  }
  return kor::LoadLanguageFile(kor::LanguageWorkFolder() + file);
}

// The installer's language files, where there, must read: the one that does not is named, rather
// than passed over for the next or for none.
void CheckInstallerFiles() {
  if (const auto language = kor::ReadInstallerLanguage(); !language) Failed(language.error());
}

// Why the language `name` is not listed though a pack of its name is there: something that is no
// file (a folder) under the pack's name.
std::string WhyNotListed(const kor::KorString& name) {
  for (const auto& record : kor::FindFiles(kor::LanguageFolder(), u"*.zip")) {
    if (!record.isFolder || kor::PackDisplayName(record.name, false, nullptr) != name) continue;
    return kor::NativePath(kor::LanguageFolder() + u"/" + record.name) +
           ": is a folder, not a language pack";
  }
  return {};
}

std::string WorkFolderPath() {
  std::string path = kor::NativePath(kor::LanguageWorkFolder());
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Why the listed language `name` could not be prepared, as SelectLanguage found it: the work
// folder, or the pack (what kept the reader from it, else the code of the failure).
std::string WhyNotPrepared(kor::LanguageLoader& loader, const kor::KorString& name) {
  const int code = loader.LastPrepareCode();
  const std::string why = "code " + std::to_string(code) + ": " + kor::PrepareCodeText(code);
  if (code == kor::kPrepareWorkFolderUnusable) return WorkFolderPath() + ": " + why;
  // A pack that is missing or no archive is said by its code; one that is there but could not be
  // read at all (a folder, no permission), by the reader's reason.
  if (const kor::Status& source = loader.LastSourceFailure();
      !source && source.reason() != kor::ReadError::kAbsent &&
      source.reason() != kor::ReadError::kMalformed) {
    return source.error();
  }
  kor::KorString file;
  for (const auto& entry : loader.Languages()) {
    if (entry.displayName == name)
      file = entry.packFile.empty() ? entry.languageFile : entry.packFile;
  }
  return kor::NativePath(kor::LanguageFolder() + u"/" + file) + ": " + why;
}

struct LanguageOptions {
  std::string arg, target, folder;
  int index = 0;
  std::vector<std::string> texts;
  bool json = false;
};

}  // namespace

void AddLocaleCommand(Command& tool) {
  Command locale = tool.Add("locale", "The table of 145 locales");
  locale.NeedsSubcommand();
  auto o = std::make_shared<LanguageOptions>();

  Command list = locale.Add("list", "Print INDEX CODE LANGID ENGLISH REGION NATIVE per row");
  JsonFlag(list, o->json);
  list.Action([o] {
    if (o->json) {
      Json rows = Json::array();
      for (int i = 0; i < kor::LocaleCount(); ++i)
        rows.push_back(RowJson(i));
      PrintJson({{"locales", std::move(rows)}});
      return;
    }
    for (int i = 0; i < kor::LocaleCount(); ++i)
      PrintRow(i);
  });

  Command show = locale.Add("show", "Print the row of a code or LANGID");
  show.Text("CODE", o->arg, "A locale code (de-DE) or a LANGID (0x0407, 1031)").Required();
  JsonFlag(show, o->json);
  show.Action([o] {
    const long langId = ParseLangId(o->arg);
    const int row = langId >= 0 ? kor::LocaleIndexOfLangId(static_cast<std::uint32_t>(langId))
                                : kor::LocaleIndexOfCode(kor::KorString(o->arg).view());
    if (row < 0) Failed("no locale '" + o->arg + "' in the table");
    if (o->json)
      PrintJson(RowJson(row));
    else
      PrintRow(row);
  });

  Command label = locale.Add("label", "Print the label of row INDEX");
  label.Integer("INDEX", o->index, "A row index 0-144").Required();
  label.Action([o] {
    kor::KorString text;
    if (!kor::LocaleLabel(o->index, text)) {
      Failed("no locale row " + std::to_string(o->index) + " (0-144)");
    }
    Print("{}", text);
  });
}

void AddLanguageCommand(Command& tool) {
  Command language = tool.Add("language", "Language packs and the current language");
  language.NeedsSubcommand();
  auto o = std::make_shared<LanguageOptions>();

  Command list =
      language.Add("list", "Print DISPLAY PACK LANGUAGEFILE INSTALLER CURRENT per listed language");
  list.Text("--folder", o->folder, "The packs' folder (default: the program's Lng)")
      .NotStream("a folder is no stream");
  JsonFlag(list, o->json);
  list.Action([o] {
    CheckInstallerFiles();
    kor::LanguageLoader loader;
    (void)loader.BuildLanguageList(NativeArg(o->folder));  // never empty: English is listed
    const kor::KorString current = loader.CurrentLanguageName(false);
    if (o->json) {
      Json languages = Json::array();
      for (const auto& entry : loader.Languages()) {
        languages.push_back({{"display_name", JsonText(entry.displayName)},
                             {"pack_file", JsonTextOrNull(entry.packFile)},
                             {"language_file", JsonTextOrNull(entry.languageFile)},
                             {"from_installer", entry.fromInstaller != 0},
                             {"current", entry.displayName == current}});
      }
      PrintJson({{"languages", std::move(languages)}});
      return;
    }
    for (const auto& entry : loader.Languages()) {
      Print("{}\t{}\t{}\t{}\t{}", entry.displayName, entry.packFile, entry.languageFile,
            static_cast<int>(entry.fromInstaller), entry.displayName == current ? 1 : 0);
    }
  });

  Command current = language.Add("current", "Print the current language");
  JsonFlag(current, o->json);
  current.Action([o] {
    CheckInstallerFiles();
    kor::LanguageLoader loader;
    if (o->json) {
      Json document = {{"file", JsonTextOrNull(kor::CurrentLanguageFile())},
                       {"name", JsonText(loader.CurrentLanguageName(false))},
                       {"short_name", JsonText(loader.CurrentLanguageName(true))},
                       {"code", JsonText(loader.CurrentLanguageCode())},
                       {"help_file", JsonText(loader.HelpFileName())},
                       {"pack_size", kor::CurrentLanguagePackSize()},
                       {"installer", JsonTextOrNull(kor::InstallerLanguage())}};
      const kor::LanguageInUse inUse = loader.LoadCurrentLanguage(LoadForTool);
      // null: the built-in English texts; the reason only when they stand in for a language.
      document["texts_file"] = JsonTextOrNull(inUse.file);
      document["fallback_reason"] = inUse.fallback.empty() ? Json() : Json(inUse.fallback);
      PrintJson(document);
      return;
    }
    Print("File: {}", kor::CurrentLanguageFile());
    Print("Name: {}", loader.CurrentLanguageName(false));
    Print("Short: {}", loader.CurrentLanguageName(true));
    Print("Code: {}", loader.CurrentLanguageCode());
    Print("Help: {}", loader.HelpFileName());
    Print("PackSize: {}", kor::CurrentLanguagePackSize());
    Print("Installer: {}", kor::InstallerLanguage());
    // What the texts come from: the current language's file, or the built-in English texts,
    // and then, when a language is stored, why it could not be used.
    const kor::LanguageInUse inUse = loader.LoadCurrentLanguage(LoadForTool);
    if (!inUse.file.empty()) {
      Print("Texts: {}", inUse.file);
    } else if (inUse.fallback.empty()) {
      Print("Texts: built-in English");
    } else {
      Print("Texts: built-in English, in place of the current language: {}", inUse.fallback);
    }
  });

  Command select = language.Add("select", "Make the language NAME current");
  select.Text("NAME", o->arg, "A display name as listed, e.g. \"German (Deutsch)\"").Required();
  select.Action([o] {
    CheckInstallerFiles();
    kor::LanguageLoader loader;
    const kor::KorString name(o->arg);
    bool listed = false;
    for (const auto& entry : loader.Languages())
      listed = listed || entry.displayName == name;
    if (!listed) {
      const std::string why = WhyNotListed(name);
      Failed("no language '" + o->arg + "' in the list" + (why.empty() ? "" : ": " + why));
    }
    if (!loader.SelectLanguage(name, LoadForTool)) {
      const std::string why = loader.LastPrepareCode() != kor::kPrepared
                                  ? WhyNotPrepared(loader, name)
                                  : "its language file does not read";
      Failed("the language '" + o->arg + "' could not be loaded: " + why);
    }
    if (loader.LastPrepareCode() != kor::kPrepared) {
      // The copy unpacked before stays in use: said, but no failure.
      std::fprintf(stderr, "vfutil: %s\n",
                   EscapedLine("the pack of '" + o->arg + "' was not unpacked again (" +
                               WhyNotPrepared(loader, name) + "): its earlier copy stays in use")
                       .c_str());
    }
    Print("File: {}", kor::CurrentLanguageFile());
  });

  Command unpack = language.Add("unpack", "Unpack the pack PACK into TARGET");
  unpack.Text("PACK", o->arg, "A pack file name in the language folder")
      .Required()
      .NotStream("a pack is named in the language folder");
  unpack.Text("TARGET", o->target, "The folder to unpack into")
      .Required()
      .NotStream("a folder is no stream");
  unpack.Action([o] {
    if (o->target.empty()) BadUsage("TARGET must name a folder, not be empty");
    kor::LanguageLoader loader;
    kor::KorString file;
    const std::string absolute = std::filesystem::absolute(o->target).string();
    const int code = loader.UnpackLanguagePackCode(NativeArg(o->arg), NativeArg(absolute), file);
    if (code != kor::kPrepared) {
      const kor::Status& source = loader.LastSourceFailure();
      Failed("cannot unpack '" + o->arg + "' into '" + o->target + "' (code " +
             std::to_string(code) + ": " + kor::PrepareCodeText(code) + ")" +
             (source ? std::string() : ": " + source.error()));
    }
    Print("{}", file);
  });

  Command path = language.Add("path", "Print the current language's copy of FILE");
  path.Text("FILE", o->arg, "A file name or path").Required();
  path.Action([o] {
    kor::LanguageLoader loader;
    Print("{}", loader.LocalisedFilePath(NativeArg(o->arg)));
  });

  Command translate = language.Add(
      "translate", "Print each TEXT in the current language (and the edition's terms)");
  translate.Texts("TEXT", o->texts, "English texts").Required();
  translate.Action([o] {
    LoadCurrentLanguage();
    for (const auto& text : o->texts)
      Print("{}", kor::Translate(kor::KorString(text)));
  });
}

std::string LoadCurrentLanguage() {
  kor::LanguageLoader loader;
  return loader.LoadCurrentLanguage(LoadForTool).fallback;
}

}  // namespace vfutil
