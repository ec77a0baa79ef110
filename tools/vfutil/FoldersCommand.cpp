// vfutil folders: the application's folder layout; vfutil lastfolder: the last-folder memory.

#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "vfutils/folders/AppFolders.h"

namespace vfutil {
namespace {

// One struct is shared by both commands: job, names and json serve folders, and key, path and type
// serve the lastfolder subcommands.
struct FoldersOptions {
  std::string job;
  bool names = false;
  bool json = false;
  std::string key, path, type;
};

// Walks indices 0 to kLastFolderKeyCount - 1 and converts each key's name to UTF-8. The list is
// handed to OneOf for every KEY argument, so an unknown key is refused before an action runs.
std::vector<std::string> KeyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kor::kLastFolderKeyCount; ++i) {
    names.push_back(
        kor::KorString(kor::LastFolderKeyName(static_cast<kor::LastFolderKey>(i))).ToUtf8());
  }
  return names;
}

// LastFolderKeyFromName gives no value for an unknown name. The callers wrap this result in
// UsageValue, so such a name becomes a usage error.
kor::Result<kor::LastFolderKey> KeyOf(const std::string& name) {
  const auto key = kor::LastFolderKeyFromName(kor::KorString(name).view());
  if (!key) return kor::Fail("unknown last-folder key '" + name + "'");
  return *key;
}

// A file there that does not read is kept, not replaced: its reason is the failure's.
kor::Status Stored(const kor::Status& stored, const std::string& path) {
  // A passing status maps to an empty one. Otherwise the store's own error is kept, prefixed with
  // the path as typed on the command line.
  if (stored) return {};
  return kor::Fail("cannot store the folder of '" + path + "': " + stored.error());
}

// The same rows in the same order, as {name, path} records; what was not asked for is null.
void PrintFoldersJson(const FoldersOptions& o) {
  // Rows are filtered by JobRelative so one lambda builds either list. The root list is built with
  // an empty job string, because those paths do not depend on a job.
  const auto rows = [](bool jobRelative, const kor::KorString& job) {
    Json records = Json::array();
    for (const kor::LayoutEntry& row : kor::kFolderLayout) {
      if (row.JobRelative() != jobRelative) continue;
      records.push_back(
          {{"name", std::string(row.name)}, {"path", JsonText(kor::LayoutPath(row.id, job))}});
    }
    return records;
  };
  // All four keys appear in every document: job_folders stays null without --job, and the two name
  // fields are null without --names.
  Json document = {{"folders", rows(false, {})}, {"job_folders", nullptr}};
  if (!o.job.empty()) document["job_folders"] = rows(true, kor::KorString(o.job));
  document["program_display_name"] = o.names ? JsonText(kor::ProgramDisplayName()) : Json();
  document["shortcut_file_name"] = o.names ? JsonText(kor::ShortcutFileName()) : Json();
  PrintJson(document);
}

void AddFoldersCommand(Command& tool, const std::shared_ptr<FoldersOptions>& o) {
  Command folders =
      tool.Add("folders", "Print every folder and file of the layout, one 'Name: path' line each");
  folders.Text("--job", o->job, "Also print the folders beneath this job folder");
  folders.Flag("--names", o->names, "Also print ProgramDisplayName and ShortcutFileName");
  JsonFlag(folders, o->json);
  // With --json the JSON document replaces the text lines entirely; the return keeps both from
  // being printed.
  folders.Action([o] {
    if (o->json) {
      PrintFoldersJson(*o);
      return;
    }
    // The layout table's order, which scripts may rely on: roots, derived folders, then the
    // layout by root (program, shipped data, user settings, hidden field folder, user data).
    for (const kor::LayoutEntry& row : kor::kFolderLayout) {
      if (!row.JobRelative()) Print("{}: {}", row.name, kor::LayoutPath(row.id));
    }
    // Job-relative rows come only with --job and after every root row, the same split
    // PrintFoldersJson makes.
    if (!o->job.empty()) {
      const kor::KorString job(o->job);
      for (const kor::LayoutEntry& row : kor::kFolderLayout) {
        if (row.JobRelative()) Print("{}: {}", row.name, kor::LayoutPath(row.id, job));
      }
    }
    if (o->names) {
      Print("ProgramDisplayName: {}", kor::ProgramDisplayName());
      Print("ShortcutFileName: {}", kor::ShortcutFileName());
    }
  });
}

void AddLastFolderCommand(Command& tool, const std::shared_ptr<FoldersOptions>& o) {
  Command last = tool.Add("lastfolder", "The folders last picked in file dialogs");
  last.NeedsSubcommand();
  const std::vector<std::string> keys = KeyNames();

  Command get = last.Add("get", "Print the last folder of KEY (or its default)");
  // OneOf limits KEY to the names from KeyNames. The action still converts the name with KeyOf,
  // because the options hold text.
  get.Text("KEY", o->key, "Key, e.g. Image, Job, ImportExportFiles").Required().OneOf(keys);
  get.Action([o] {
    // No file gives the key's default; a file that is there must read, or OperationValue ends the
    // command.
    const auto key = UsageValue(KeyOf(o->key));
    // No file gives the key's default; one that is there must read.
    Print("{}", OperationValue(kor::ReadLastFolder(key)));
  });

  Command set = last.Add("set", "Store the folder of FILEPATH as the last folder of KEY");
  set.Text("KEY", o->key, "Key").Required().OneOf(keys);
  set.Text("FILEPATH", o->path, "A file in the folder to remember").Required();
  set.Action([o] {
    const kor::LastFolderKey key = UsageValue(KeyOf(o->key));
    // NativeArg turns the argument into a platform path, and Stored turns a failed store into a
    // message naming that argument.
    Check(Stored(kor::StoreLastFolder(key, NativeArg(o->path)), o->path));
  });

  Command wizard =
      last.Add("import-wizard", "Store the import wizard's last file and, if given, its type name");
  wizard.Text("FILEPATH", o->path, "The file last imported").Required();
  wizard.Text("TYPENAME", o->type, "The import type's name");
  // TYPENAME is optional; when it is absent, an empty string is passed as the type name.
  wizard.Action([o] {
    Check(
        Stored(kor::StoreImportWizardRecent(NativeArg(o->path), kor::KorString(o->type)), o->path));
  });

  // Takes no arguments, so its action needs no options.
  last.Add("import-wizard-type", "Print the import wizard's type name").Action([] {
    Print("{}", OperationValue(kor::ReadImportWizardTypeName()));
  });
}

}  // namespace

// Both commands bind their arguments into this one FoldersOptions object.
void AddFoldersCommands(Command& tool) {
  auto options = std::make_shared<FoldersOptions>();
  AddFoldersCommand(tool, options);
  AddLastFolderCommand(tool, options);
}

}  // namespace vfutil
