// vfutil jobfile: job file kinds, extensions, backup names and the path limit.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Command.h"
#include "vfutils/folders/JobFiles.h"

namespace vfutil {
namespace {

void PrintLine(const kor::KorString& text) {
  std::printf("%s\n", text.ToUtf8().c_str());
}

void AddJobFileCommand(CLI::App& app) {
  auto* jobfile = app.add_subcommand("jobfile", "Job file kinds, extensions and backup names");
  jobfile->require_subcommand(1);
  auto path = std::make_shared<std::string>();
  auto kind = std::make_shared<std::uint32_t>(0);

  auto* kindCmd = jobfile->add_subcommand("kind", "Print the kind number of PATH (0: none)");
  kindCmd->add_option("PATH", *path, "A file path")->required();
  kindCmd->callback([path] { std::printf("%u\n", kor::KindOfPath(kor::KorString(*path))); });

  auto* extension = jobfile->add_subcommand("extension", "Print the extension of KIND");
  extension->add_option("KIND", *kind, "A kind number, e.g. 4 or 12")->required();
  extension->callback([kind] { PrintLine(kor::ExtensionOf(*kind)); });

  auto* backup = jobfile->add_subcommand(
      "backup", "Print the job file name of the backup NAME; exit 1 when NAME is none");
  backup->add_option("NAME", *path, "A backup file name, e.g. Site7!7-4-2022!.vjf.bak")->required();
  backup->callback([path] {
    const kor::KorString name(*path);
    kor::KorString job;
    if (!kor::ParseBackupName(name.c_str(), &job)) {
      throw Failure("'" + *path + "' is not a backup name");
    }
    PrintLine(job);
  });

  auto* folder = jobfile->add_subcommand("backups-folder", "Print the backups folder of JOBPATH");
  folder->add_option("JOBPATH", *path, "A job file path")->required();
  folder->callback([path] { PrintLine(kor::BackupsFolderOf(kor::KorString(*path))); });

  auto* tooLong = jobfile->add_subcommand(
      "too-long", "Print yes when JOBPATH is too long for its backups, else no");
  tooLong->add_option("JOBPATH", *path, "A job file path")->required();
  tooLong->callback(
      [path] { std::printf("%s\n", kor::IsJobPathTooLong(kor::KorString(*path)) ? "yes" : "no"); });
}
VFUTIL_COMMAND(AddJobFileCommand);

}  // namespace
}  // namespace vfutil
