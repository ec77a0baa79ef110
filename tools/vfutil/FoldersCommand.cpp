// vfutil folders: the application's folder layout; vfutil lastfolder: the last-folder memory.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/folders/JobFiles.h"

namespace vfutil {
namespace {

void Print(std::string_view name, const kor::KorString& value) {
  std::printf("%.*s: %s\n", static_cast<int>(name.size()), name.data(), value.ToUtf8().c_str());
}

std::vector<std::string> KeyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kor::kLastFolderKeyCount; ++i) {
    names.push_back(
        kor::KorString(kor::LastFolderKeyName(static_cast<kor::LastFolderKey>(i))).ToUtf8());
  }
  return names;
}

kor::LastFolderKey KeyOf(const std::string& name) {
  const auto key = kor::LastFolderKeyFromName(kor::KorString(name).view());
  if (!key) throw UsageError("unknown last-folder key '" + name + "'");
  return *key;
}

void AddFoldersCommand(CLI::App& app) {
  auto* folders = app.add_subcommand(
      "folders", "Print every folder and file of the layout, one 'Name: path' line each");
  auto job = std::make_shared<std::string>();
  auto names = std::make_shared<bool>(false);
  folders->add_option("--job", *job, "Also print the folders beneath this job folder");
  folders->add_flag("--names", *names, "Also print ProgramDisplayName and ShortcutFileName");
  folders->callback([job, names] {
    // The layout table's order, which scripts may rely on: roots, derived folders, then the
    // layout by root (program, shipped data, user settings, hidden field folder, user data).
    for (const kor::LayoutEntry& row : kor::kFolderLayout) {
      if (!row.JobRelative()) Print(row.name, kor::LayoutPath(row.id));
    }
    if (!job->empty()) {
      const kor::KorString jobFolder(*job);
      for (const kor::LayoutEntry& row : kor::kFolderLayout) {
        if (row.JobRelative()) Print(row.name, kor::LayoutPath(row.id, jobFolder));
      }
    }
    if (*names) {
      Print("ProgramDisplayName", kor::ProgramDisplayName());
      Print("ShortcutFileName", kor::ShortcutFileName());
    }
  });
}
VFUTIL_COMMAND(AddFoldersCommand);

void AddLastFolderCommand(CLI::App& app) {
  auto* last = app.add_subcommand("lastfolder", "The folders last picked in file dialogs");
  last->require_subcommand(1);
  const std::vector<std::string> keys = KeyNames();

  struct Args {
    std::string key, path, type;
  };
  auto args = std::make_shared<Args>();

  auto* get = last->add_subcommand("get", "Print the last folder of KEY (or its default)");
  get->add_option("KEY", args->key, "Key, e.g. Image, Job, ImportExportFiles")
      ->required()
      ->check(CLI::IsMember(keys));
  get->callback(
      [args] { std::printf("%s\n", kor::GetLastFolder(KeyOf(args->key)).ToUtf8().c_str()); });

  auto* set = last->add_subcommand("set", "Store the folder of FILEPATH as the last folder of KEY");
  set->add_option("KEY", args->key, "Key")->required()->check(CLI::IsMember(keys));
  set->add_option("FILEPATH", args->path, "A file in the folder to remember")->required();
  set->callback([args] {
    if (!kor::SetLastFolder(KeyOf(args->key), kor::KorString(args->path))) {
      throw Failure("cannot store the folder of '" + args->path + "' in " +
                    kor::LastSelectedFilePathsFile().ToUtf8());
    }
  });

  auto* wizard = last->add_subcommand(
      "import-wizard", "Store the import wizard's last file and, if given, its type name");
  wizard->add_option("FILEPATH", args->path, "The file last imported")->required();
  wizard->add_option("TYPENAME", args->type, "The import type's name");
  wizard->callback([args] {
    if (!kor::SetImportWizardRecent(kor::KorString(args->path), kor::KorString(args->type))) {
      throw Failure("cannot store the folder of '" + args->path + "' in " +
                    kor::LastSelectedFilePathsFile().ToUtf8());
    }
  });

  auto* type = last->add_subcommand("import-wizard-type", "Print the import wizard's type name");
  type->callback([] { std::printf("%s\n", kor::GetImportWizardTypeName().ToUtf8().c_str()); });
}
VFUTIL_COMMAND(AddLastFolderCommand);

}  // namespace
}  // namespace vfutil
