// vfutil jobfile: job file kinds, extensions, backup names and the path limit.

#include <cstdint>
#include <memory>
#include <string>

#include "Command.h"
#include "vfutils/folders/JobFiles.h"

namespace vfutil {
namespace {

// One options struct serves all jobfile subcommands. path holds PATH, NAME or JOBPATH, whichever
// the chosen subcommand reads.
struct JobFileOptions {
  std::string path;
  std::uint32_t kind = 0;
};

// Converts the name to a KorString for ParseBackupName and returns the job name it extracts. A
// name it refuses becomes a failure that quotes the input as typed.
kor::Result<kor::KorString> JobOfBackup(const std::string& name) {
  const kor::KorString text(name);
  kor::KorString job;
  if (!kor::ParseBackupName(text.c_str(), &job))
    return kor::Fail("'" + name + "' is not a backup name");
  return job;
}

}  // namespace

void AddJobFileCommand(Command& tool) {
  Command jobfile = tool.Add("jobfile", "Job file kinds, extensions and backup names");
  jobfile.NeedsSubcommand();
  // Shared so that each action lambda keeps the options alive after this function returns.
  auto o = std::make_shared<JobFileOptions>();

  Command kind = jobfile.Add("kind", "Print the kind number of PATH (0: none)");
  kind.Text("PATH", o->path, "A file path").Required();
  // The path goes through NativeArg before the lookup. A path of no known kind prints 0.
  kind.Action([o] { Print("{}", kor::KindOfPath(NativeArg(o->path))); });

  Command extension = jobfile.Add("extension", "Print the extension of KIND");
  extension.Integer("KIND", o->kind, "A kind number, e.g. 4 or 12").Required();
  extension.Action([o] { Print("{}", kor::ExtensionOf(o->kind)); });

  Command backup =
      jobfile.Add("backup", "Print the job file name of the backup NAME; exit 1 when NAME is none");
  backup.Text("NAME", o->path, "A backup file name, e.g. Site7!7-4-2022!.vjf.bak").Required();
  // A NAME that is not a backup name ends the command through OperationValue instead of printing.
  backup.Action([o] { Print("{}", OperationValue(JobOfBackup(o->path))); });

  Command folder = jobfile.Add("backups-folder", "Print the backups folder of JOBPATH");
  folder.Text("JOBPATH", o->path, "A job file path").Required();
  folder.Action([o] { Print("{}", kor::BackupsFolderOf(NativeArg(o->path))); });

  Command tooLong =
      jobfile.Add("too-long", "Print yes when JOBPATH is too long for its backups, else no");
  tooLong.Text("JOBPATH", o->path, "A job file path").Required();
  // Prints the answer as the words yes or no.
  tooLong.Action([o] { Print("{}", kor::IsJobPathTooLong(NativeArg(o->path)) ? "yes" : "no"); });
}

}  // namespace vfutil
