// vfutil locale and vfutil language: the locale table, the language packs and the current
// language, with the tool as the host that loads the chosen language.

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Translate.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/localisation/LocaleTable.h"

namespace vfutil {
namespace {

void PrintLine(const kor::KorString& text) {
  std::printf("%s\n", text.ToUtf8().c_str());
}

void PrintRow(int index) {
  const kor::LocaleRow* row = kor::LocaleAt(index);
  std::printf("%d\t%s\t0x%04X\t%s\t%s\t%s\n", index, kor::KorString(row->code).ToUtf8().c_str(),
              row->langId, kor::KorString(row->englishName).ToUtf8().c_str(),
              kor::KorString(row->regionName).ToUtf8().c_str(),
              kor::KorString(row->nativeName).ToUtf8().c_str());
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

void AddLocaleCommand(CLI::App& app) {
  auto* locale = app.add_subcommand("locale", "The table of 145 locales");
  locale->require_subcommand(1);
  auto arg = std::make_shared<std::string>();
  auto index = std::make_shared<int>(0);

  locale->add_subcommand("list", "Print INDEX CODE LANGID ENGLISH REGION NATIVE per row")
      ->callback([] {
        for (int i = 0; i < kor::LocaleCount(); ++i)
          PrintRow(i);
      });

  auto* show = locale->add_subcommand("show", "Print the row of a code or LANGID");
  show->add_option("CODE", *arg, "A locale code (de-DE) or a LANGID (0x0407, 1031)")->required();
  show->callback([arg] {
    const long langId = ParseLangId(*arg);
    const int row = langId >= 0 ? kor::LocaleIndexOfLangId(static_cast<std::uint32_t>(langId))
                                : kor::LocaleIndexOfCode(kor::KorString(*arg).view());
    if (row < 0) throw Failure("no locale '" + *arg + "' in the table");
    PrintRow(row);
  });

  auto* label = locale->add_subcommand("label", "Print the label of row INDEX");
  label->add_option("INDEX", *index, "A row index 0-144")->required();
  label->callback([index] {
    kor::KorString text;
    if (!kor::LocaleLabel(*index, text)) {
      throw Failure("no locale row " + std::to_string(*index) + " (0-144)");
    }
    PrintLine(text);
  });
}
VFUTIL_COMMAND(AddLocaleCommand);

void AddLanguageCommand(CLI::App& app) {
  auto* language = app.add_subcommand("language", "Language packs and the current language");
  language->require_subcommand(1);
  auto arg = std::make_shared<std::string>();
  auto target = std::make_shared<std::string>();
  auto folder = std::make_shared<std::string>();
  auto texts = std::make_shared<std::vector<std::string>>();

  auto* list = language->add_subcommand(
      "list", "Print DISPLAY PACK LANGUAGEFILE INSTALLER CURRENT per listed language");
  list->add_option("--folder", *folder, "The packs' folder (default: the program's Lng)");
  list->callback([folder] {
    kor::LanguageLoader loader;
    loader.BuildLanguageList(kor::KorString(*folder));
    const kor::KorString current = loader.CurrentLanguageName(false);
    for (const auto& entry : loader.Languages()) {
      std::printf("%s\t%s\t%s\t%d\t%d\n", entry.displayName.ToUtf8().c_str(),
                  entry.packFile.ToUtf8().c_str(), entry.languageFile.ToUtf8().c_str(),
                  entry.fromInstaller, entry.displayName == current ? 1 : 0);
    }
  });

  language->add_subcommand("current", "Print the current language")->callback([] {
    kor::LanguageLoader loader;
    std::printf("File: %s\n", kor::CurrentLanguageFile().ToUtf8().c_str());
    std::printf("Name: %s\n", loader.CurrentLanguageName(false).ToUtf8().c_str());
    std::printf("Short: %s\n", loader.CurrentLanguageName(true).ToUtf8().c_str());
    std::printf("Code: %s\n", loader.CurrentLanguageCode().ToUtf8().c_str());
    std::printf("Help: %s\n", loader.HelpFileName().ToUtf8().c_str());
    std::printf("PackSize: %" PRId32 "\n", kor::CurrentLanguagePackSize());
    std::printf("Installer: %s\n", kor::InstallerLanguage().ToUtf8().c_str());
  });

  auto* select = language->add_subcommand("select", "Make the language NAME current");
  select->add_option("NAME", *arg, "A display name as listed, e.g. \"German (Deutsch)\"")
      ->required();
  select->callback([arg] {
    kor::LanguageLoader loader;
    const kor::KorString name(*arg);
    bool listed = false;
    for (const auto& entry : loader.Languages())
      listed = listed || entry.displayName == name;
    if (!listed) throw Failure("no language '" + *arg + "' in the list");
    if (!loader.SelectLanguage(name, LoadForTool)) {
      throw Failure("the language '" + *arg + "' could not be loaded");
    }
    std::printf("File: %s\n", kor::CurrentLanguageFile().ToUtf8().c_str());
  });

  auto* unpack = language->add_subcommand("unpack", "Unpack the pack PACK into TARGET");
  unpack->add_option("PACK", *arg, "A pack file name in the language folder")->required();
  unpack->add_option("TARGET", *target, "The folder to unpack into")->required();
  unpack->callback([arg, target] {
    kor::LanguageLoader loader;
    kor::KorString file;
    const std::string absolute = std::filesystem::absolute(*target).string();
    const int code =
        loader.UnpackLanguagePackCode(kor::KorString(*arg), kor::KorString(absolute), file);
    if (code != kor::kPrepared) {
      throw Failure("cannot unpack '" + *arg + "' into '" + *target + "' (code " +
                    std::to_string(code) + ")");
    }
    PrintLine(file);
  });

  auto* path = language->add_subcommand("path", "Print the current language's copy of FILE");
  path->add_option("FILE", *arg, "A file name or path")->required();
  path->callback([arg] {
    kor::LanguageLoader loader;
    PrintLine(loader.LocalisedFilePath(kor::KorString(*arg)));
  });

  auto* translate = language->add_subcommand(
      "translate", "Print each TEXT in the current language (and the edition's terms)");
  translate->add_option("TEXT", *texts, "English texts")->required();
  translate->callback([texts] {
    LoadCurrentLanguage();
    for (const auto& text : *texts)
      PrintLine(kor::Translate(kor::KorString(text)));
  });
}
VFUTIL_COMMAND(AddLanguageCommand);

}  // namespace

void LoadCurrentLanguage() {
  kor::LanguageLoader loader;
  auto file = loader.PrepareCurrentLanguage();
  if (!file) throw Failure(file.error());
  if (!file->empty() && !kor::LoadLanguageFile(*file)) {
    throw Failure("cannot read the language file '" + file->ToUtf8() + "'");
  }
}

}  // namespace vfutil
