/*
 * Writes the manual page and the bash completion script from one CommandInfo tree. ManPage emits
 * the title, name and synopsis, then the fixed kDescription, then each command with its options
 * grouped under its heading, then the global options and the fixed kEnd. All text taken from the
 * tree passes through Roff, so that it is printed literally. BashCompletion walks the same tree
 * into three tables of case arms keyed by command path, wraps them in the bash functions
 * _vfutil_command, _vfutil_option and _vfutil_positional, and appends kCompletion, whose functions
 * call them.
 */
#include "Reference.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace vfutil {
namespace {

// --- Roff ----------------------------------------------------------------------------------

// `text` as roff reads it back: a backslash, minus signs, quotes, a circumflex and a tilde typed
// as the characters a reader copies into a shell (roff would otherwise print hyphens and curly
// quotes), every character beyond ASCII by its code point, whatever the encoding the page is
// read in, and control characters as blanks.
std::string Roff(std::string_view text) {
  // Bytes at or above 0x80 are decoded as UTF-8 and emitted as a code point escape; every other
  // byte goes through the switch below.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      // The sequence length comes from the lead byte alone: 0xF0 and up gives 4 bytes, 0xE0 gives
      // 3, 0xC0 gives 2, and a stray continuation byte (0x80 to 0xBF) gives 1, which is then
      // treated as invalid.
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      // Each length keeps a different number of payload bits from the lead byte. For example, é is
      // C3 A9: 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9, which is written as
      // \[u00E9].
      char32_t code = length == 4 ? byte & 0x07 : length == 3 ? byte & 0x0F : byte & 0x1F;
      // A sequence cut off by the end of the text is also invalid.
      bool valid = length > 1 && i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
      out += valid ? fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(code)) : "?";
      // After an invalid sequence only one byte is consumed, so the bytes that follow are examined
      // again on their own.
      i += valid ? length : 1;
      continue;
    }
    switch (byte) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      case '"':
        out += "\\(dq";
        break;
      case '^':
        out += "\\(ha";
        break;
      case '~':
        out += "\\(ti";
        break;
      default:
        // Control characters and DEL become blanks, so they cannot break the roff source; all
        // other ASCII is copied unchanged.
        out += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
    }
    ++i;
  }
  return out;
}

// A line of text: one that would begin with a dot is kept as text, not read as a request.
std::string TextLine(std::string_view text) {
  std::string line = Roff(text);
  // \& is a zero-width character, so a line starting with a dot is not read as a request. A
  // leading apostrophe, the other control character, was already turned into \(aq by Roff.
  if (line.starts_with('.')) line.insert(0, "\\&");
  return line + '\n';
}

std::string Bold(std::string_view text) {
  // Switches to bold and back to roman, so the font never leaks into the text that follows.
  return "\\fB" + Roff(text) + "\\fR";
}

std::string Italic(std::string_view text) {
  return "\\fI" + Roff(text) + "\\fR";
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    // The separator goes only between parts; an empty vector gives an empty string.
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Help is left out of synopses and option lists, because the description already says that every
// command takes it.
bool IsHelp(const OptionInfo& option) {
  for (const std::string& name : option.names)
    if (name == "--help") return true;
  return false;
}

// "--from INT:UNIT" as it stands in a synopsis.
std::string OptionUsage(const OptionInfo& option) {
  // A positional shows its single name in italics. An option shows its last name in bold, which is
  // the long form when it has both (for example --help of -h, --help).
  std::string usage = option.positional ? Italic(option.names.front()) : Bold(option.names.back());
  // Positionals carry no kind in the synopsis; their italic name already stands for the value.
  if (!option.positional && option.takesValue) usage += " " + Italic(option.kind);
  if (option.many) usage += "...";
  return usage;
}

// The synopsis of a command: its path, its required options, [options] for the others, its
// positionals, then its subcommand.
std::string CommandUsage(const CommandInfo& command, const std::string& path) {
  std::vector<std::string> parts = {Bold(path)};
  bool optional = false;
  for (const OptionInfo& option : command.options) {
    // The first pass lists only required named options and records whether any optional ones
    // exist; the second pass adds the positionals after them.
    if (option.positional || IsHelp(option)) continue;
    if (option.required) {
      parts.push_back(OptionUsage(option));
    } else {
      optional = true;
    }
  }
  // All optional named options collapse into a single [options]. For example, a command with a
  // required --from, a few optional flags and a positional METRES reads: path --from KIND
  // [options] METRES.
  if (optional) parts.push_back("[" + Italic("options") + "]");
  for (const OptionInfo& option : command.options) {
    if (!option.positional) continue;
    parts.push_back(option.required ? OptionUsage(option) : "[" + OptionUsage(option) + "]");
  }
  if (!command.commands.empty()) {
    // The subcommand is bracketed unless the command needs one.
    parts.push_back(command.needsCommand ? Italic("subcommand") : "[" + Italic("subcommand") + "]");
  }
  return Joined(parts, " ");
}

// One option or positional: its names and value as a tagged paragraph, then its help and values.
void WriteOption(std::string& page, const OptionInfo& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.names)
    names.push_back(option.positional ? Italic(name) : Bold(name));
  // For example, -f and --file with kind TEXT and a default give the tag: -f, --file TEXT (default
  // ...), in the fonts used here.
  std::string tag = Joined(names, ", ");
  if (option.takesValue) tag += " " + Italic(option.kind);
  if (option.many) tag += " ...";
  std::vector<std::string> notes;
  if (option.required) notes.push_back("required");
  if (!option.shownDefault.empty()) notes.push_back("default " + Bold(option.shownDefault));
  if (!notes.empty()) tag += " (" + Joined(notes, ", ") + ")";
  // .TP makes the next line the hanging tag and the following text its indented paragraph.
  page += ".TP\n" + tag + "\n";
  if (!option.help.empty()) page += TextLine(option.help);
  if (!option.values.empty()) {
    std::vector<std::string> values;
    for (const std::string& value : option.values)
      values.push_back(Bold(value));
    // .br puts the list of allowed values on its own line under the help.
    page += ".br\n";
    page += option.numbersToo ? "Names: " + Joined(values, ", ") + ", or their numbers.\n"
                              : "One of " + Joined(values, ", ") + ".\n";
  }
}

// A command and, after it, each of its subcommands, depth first.
void WriteCommand(std::string& page, const CommandInfo& command, const std::string& path) {
  // Subcommands use the same .TP form as top-level commands; their options are indented one level
  // by the .RS/.RE pair below.
  page += ".TP\n" + CommandUsage(command, path) + "\n";
  if (!command.help.empty()) page += TextLine(command.help);
  bool any = false;
  for (const OptionInfo& option : command.options) {
    if (IsHelp(option)) continue;
    // .RS is opened only when there is at least one option other than help, so a command with none
    // gets no empty indented block.
    if (!any) page += ".RS\n";
    any = true;
    WriteOption(page, option);
  }
  if (any) page += ".RE\n";
  // The path grows with each level, so a nested command shows its full invocation, such as
  // "settings get".
  for (const CommandInfo& sub : command.commands)
    WriteCommand(page, sub, path + " " + sub.name);
}

// Written by hand: what the command definitions do not say. They follow the exit codes of RunTool
// (Cli.cpp) and instance lock, and the variables and files the library reads (the root folder
// variables of korutils' Folders.cpp, which tool.ManPage holds the page to).

constexpr std::string_view kDescription = R"(.SH DESCRIPTION
.B vfutil
runs one command of the vfutils library on the command line: the folders and files of the
application, its field settings, units and the text forms of lengths, angles, slopes and
stations, vector images, timers and tasks, languages, data files and instrument records,
password locks, desktop queries and auxiliary data.
.PP
Results go to standard output, one value per line.
A failure prints one line on standard error, naming the input that was wrong and why; in it, a
backslash, a control character and a byte that is not UTF\-8 are written as C escapes
(\fB\e\e\fR, \fB\en\fR, \fB\ex1b\fR), so that the message stays one line.
A file that is a folder, a FIFO or a device is refused at once, never waited on.
.PP
The global options (see \fBOPTIONS\fR) may stand before the command or after it.
Every command and subcommand takes \fB\-h\fR, \fB\-\-help\fR, which prints its options.
A value that begins with a minus sign and a digit (\fB\-5\fR, \fB\-1+20\fR) is read as a value;
any other that begins with a minus sign follows \fB\-\-\fR.
Numbers are decimal (\fB12.5\fR, \fB\-1e\-3\fR) and read correctly rounded;
\fBinf\fR, \fB\-inf\fR and \fBnan\fR read back as the tool prints them.
.PP
A command that changes a file it read first takes a lock on \fIFILE\fB.lock\fR beside it, reads
the file again under the lock and writes back only what it changed, so that other programs of the
same user writing the file at the same time keep their changes; after 5 seconds of waiting it
fails and leaves the file as it was.
)";

// Appended after the global options, so these sections close the page.
constexpr std::string_view kEnd = R"(.SH EXIT STATUS
.TP
.B 0
The command did what was asked.
.TP
.B 1
The operation failed: a file could not be read or written, a lock stayed held, the results could
not be written to standard output, or the command's own answer is no (as its description says).
.TP
.B 2
A usage error: an unknown command or option, a missing or surplus argument, or a value of the
wrong form.
.PP
\fBinstance lock\fR exits with the status of the command it ran, or 128 plus the number of the
signal that ended it.
.SH ENVIRONMENT
.TP
.B VFUTILS_PROGRAM_DIR
The program (installation data) folder, unless \fB\-\-program\-dir\fR is given; by default the
installation's \fIshare/vfutils\fR.
.TP
.B VFUTILS_SETTINGS_DIR
The user settings folder, unless \fB\-\-settings\-dir\fR is given; by default
\fI$XDG_CONFIG_HOME/vfutils\fR.
.TP
.B VFUTILS_DATA_DIR
The user data folder, unless \fB\-\-data\-dir\fR is given; by default
\fI$XDG_DATA_HOME/vfutils\fR.
.TP
.B VFUTILS_GEOID_DIR
The geoid folder, unless \fB\-\-geoid\-dir\fR is given; by default
\fI$XDG_DATA_HOME/vfutils/geoid\fR.
.TP
.BR HOME ", " XDG_CONFIG_HOME ", " XDG_DATA_HOME
The bases of the default folders (\fI~/.config\fR and \fI~/.local/share\fR when unset or
relative) and of the home trash, \fI$XDG_DATA_HOME/Trash\fR. A relative \fBHOME\fR is ignored
too: the home folder is then the password database's.
.TP
.B XDG_RUNTIME_DIR
Where the instance locks live: \fI$XDG_RUNTIME_DIR/vfutils\fR, else \fI/tmp/vfutils\-UID\fR.
.TP
.BR XDG_CONFIG_DIRS ", " XDG_DATA_DIRS ", " XDG_CURRENT_DESKTOP ", " PATH
Where the desktop queries look for the default applications and the programs they start.
.PP
A folder given relative is taken from the folder the tool was started in.
.SH FILES
.TP
.I $VFUTILS_SETTINGS_DIR/vfutils.log
The log, shared by the programs of the user; at 4 MiB it moves to \fIvfutils.log.1\fR and a new
one begins.
.TP
.I FILE.lock
The lock beside a file that commands change; it stays.
.TP
.I $XDG_RUNTIME_DIR/vfutils/
The locks of \fBinstance lock\fR, \fBinstance listen\fR and the status\-alarm server.
.SH EXAMPLES
Convert 100 metres into US survey feet:
.PP
.RS
.B vfutil convert 100 \-\-from m \-\-to USft
.RE
.PP
Print a chainage as a station, and read it back:
.PP
.RS
.nf
.B vfutil station format 1234.5 \-\-format 0
.B vfutil station parse 12+34.50 \-\-format 0
.fi
.RE
.PP
A value that begins with a minus sign and no digit follows \fB\-\-\fR:
.PP
.RS
.B vfutil angle parse \-\-unit deg \-\-signed \-\- \-.5
.RE
.PP
Store a field setting in another settings folder, and list what it holds:
.PP
.RS
.nf
.B vfutil \-\-settings\-dir ./settings settings set lng 3 \-\-type int
.B vfutil \-\-settings\-dir ./settings settings list
.fi
.RE
.SH SEE ALSO
.BR bash (1)
for the completion of commands, options and their values.
)";

}  // namespace

std::string ManPage(const CommandInfo& tool, const std::string& version) {
  std::string page;
  // .\" starts a roff comment line, so this header is not printed.
  page += ".\\\" The manual page of " + tool.name + ", written by " + tool.name +
          " --man-page from its own commands.\n";
  std::string title;
  for (const char c : tool.name)
    title += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // The date field of .TH is left as an empty string.
  page += ".TH " + Roff(title) + " 1 \"\" \"vfutils " + Roff(version) + "\" \"User Commands\"\n";
  // Ragged right, unhyphenated: the page is full of names and values that a reader types as
  // they stand, and long lists of them spread thin when justified.
  page += ".ad l\n.nh\n";

  // The tool's description begins with its name ("vfutil: what it does").
  std::string_view what = tool.help;
  // For example, "vfutil: runs ..." becomes "runs ..."; help without that prefix is used whole.
  if (what.starts_with(tool.name + ": ")) what.remove_prefix(tool.name.size() + 2);
  page += ".SH NAME\n" + Roff(tool.name) + " \\- " + Roff(what) + "\n";

  page += ".SH SYNOPSIS\n";
  page += Bold(tool.name) + " [" + Italic("global options") + "] " + Italic("command") + " [" +
          Italic("subcommand") + "] [" + Italic("options") + "] [" + Italic("arguments") + "]\n";
  page += ".br\n" + Bold(tool.name) + " [" + Italic("command") + " [" + Italic("subcommand") +
          "]] " + Bold("--help") + "\n";
  page += ".br\n" + Bold(tool.name) + " " + Bold("--version") + "\n";

  page += kDescription;

  // The commands under the headings --help shows, in its order.
  page += ".SH COMMANDS\n";
  // Headings are kept in the order they first appear among the commands, and each appears only
  // once.
  std::vector<std::string> groups;
  for (const CommandInfo& command : tool.commands) {
    if (std::find(groups.begin(), groups.end(), command.group) == groups.end())
      groups.push_back(command.group);
  }
  for (const std::string& group : groups) {
    page += ".SS \"" + Roff(group) + "\"\n";
    for (const CommandInfo& command : tool.commands) {
      // A top-level command's path is just its name; WriteCommand extends it for each subcommand.
      if (command.group == group) WriteCommand(page, command, command.name);
    }
  }

  page += ".SH OPTIONS\n";
  for (const OptionInfo& option : tool.options) {
    // Only the tool's named options are listed here; positionals of the tool itself are skipped.
    if (!option.positional) WriteOption(page, option);
  }

  page += kEnd;
  return page;
}

// --- Bash ----------------------------------------------------------------------------------

namespace {

// A word as bash reads it back unchanged: in single quotes.
std::string Quoted(std::string_view word) {
  // For example, it's becomes 'it'\''s': the quote is closed, an escaped quote is added, and the
  // quote is reopened. No other character needs escaping inside single quotes.
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string QuotedList(const std::vector<std::string>& words) {
  std::vector<std::string> quoted;
  for (const std::string& word : words)
    quoted.push_back(Quoted(word));
  // An empty list gives an empty string, which yields the empty bash arrays subs=() and opts=().
  return Joined(quoted, " ");
}

struct Tables {
  // Each string collects case arms, one per line, for the function of the same role in the script.
  std::string commands, options, positionals;
};

void AddCommand(Tables& tables, const CommandInfo& command, const std::string& path) {
  // The key is the command path: an empty string for the tool itself, then "settings", "settings
  // get" and so on.
  std::vector<std::string> subs, names;
  for (const CommandInfo& sub : command.commands)
    subs.push_back(sub.name);
  // Positionals are numbered from 1 in declaration order. Only those with fixed values get an arm,
  // keyed "path|N"; the others fall to the *) arm, which returns false.
  int positional = 0;
  for (const OptionInfo& option : command.options) {
    if (option.positional) {
      ++positional;
      if (!option.values.empty()) {
        tables.positionals += "  " + Quoted(path + "|" + std::to_string(positional)) +
                              ") values=(" + QuotedList(option.values) + ") ;;\n";
      }
      continue;
    }
    // Every name of every named option, flags included, goes into opts, so that they are all
    // offered after a leading minus.
    names.insert(names.end(), option.names.begin(), option.names.end());
    // Flags get no option arm, so _vfutil_option fails for them and the next word is not taken as
    // their value.
    if (!option.takesValue) continue;
    for (const std::string& name : option.names) {
      tables.options +=
          "  " + Quoted(path + "|" + name) + ") values=(" + QuotedList(option.values) + ") ;;\n";
    }
  }
  tables.commands += "  " + Quoted(path) + ") subs=(" + QuotedList(subs) + ") opts=(" +
                     QuotedList(names) + ") up=" + (command.passesOptionsUp ? "1" : "0") + " ;;\n";
  for (const CommandInfo& sub : command.commands)
    AddCommand(tables, sub, path.empty() ? sub.name : path + " " + sub.name);
}

// What does not depend on the commands. The tables above it are read through the caller's
// locals (bash's variables are seen by the functions a function calls).
constexpr std::string_view kCompletion = R"(
# _vfutil_find_option PATH OPTION: whether OPTION, in force at the command PATH (its own or one
# of a command above that it hands on to), reads a value; its fixed values in `values`.
_vfutil_find_option() {
  local path=$1 up
  local -a subs opts
  while :; do
    _vfutil_option "$path" "$2" && return 0
    _vfutil_command "$path"
    ((up)) || return 1
    if [[ $path == *' '* ]]; then path=${path% *}; else path=''; fi
  done
}

# _vfutil_options_in_force PATH: every option name in force at the command PATH, in `words`.
_vfutil_options_in_force() {
  local path=$1 up
  local -a subs opts
  words=()
  while :; do
    _vfutil_command "$path"
    words+=("${opts[@]}")
    ((up)) || return 0
    if [[ $path == *' '* ]]; then path=${path% *}; else path=''; fi
  done
}

# _vfutil_offer PREFIX CUR WORD...: each WORD that begins with CUR, once, PREFIX before it.
_vfutil_offer() {
  local prefix=$1 cur=$2 word seen=' '
  shift 2
  for word; do
    [[ $word == "$cur"* && $seen != *" $word "* ]] || continue
    seen+="$word "
    COMPREPLY+=("$prefix$word")
  done
  # A fixed set: no file names when none of it fits.
  compopt +o default 2>/dev/null || :
}

_vfutil() {
  local cur=${COMP_WORDS[COMP_CWORD]} path='' option='' prefix='' word i n=0 up
  local -a subs opts values words
  COMPREPLY=()
  # The command the words before the cursor chose, the positionals given to it, and the option
  # that waits for its value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $option ]]; then
      # The shell splits "--option=value" at the "=".
      [[ $word == '=' ]] || option=''
      continue
    fi
    case $word in
    --) return 0 ;; # the rest are the command's arguments
    -[0-9]*) n=$((n + 1)) ;;
    -*=*) ;;
    -?*) _vfutil_find_option "$path" "$word" && option=$word ;;
    *)
      _vfutil_command "$path"
      if [[ " ${subs[*]} " == *" $word "* ]]; then
        path=${path:+$path }$word
        n=0
      else
        n=$((n + 1))
      fi
      ;;
    esac
  done
  if [[ -n $option ]]; then
    [[ $cur == '=' ]] && cur=''
  elif [[ $cur == -?*=* ]]; then
    option=${cur%%=*}
    prefix=$option=
    cur=${cur#*=}
  fi
  if [[ -n $option ]]; then
    _vfutil_find_option "$path" "$option" || return 0
    # A value of no fixed set: the shell's own completion, file names.
    ((${#values[@]})) || return 0
    _vfutil_offer "$prefix" "$cur" "${values[@]}"
    return 0
  fi
  if [[ $cur == -* && $cur != -[0-9]* ]]; then
    _vfutil_options_in_force "$path"
    _vfutil_offer '' "$cur" "${words[@]}"
    return 0
  fi
  _vfutil_command "$path"
  if ((${#subs[@]})); then
    _vfutil_offer '' "$cur" "${subs[@]}"
  elif _vfutil_positional "$path" $((n + 1)); then
    _vfutil_offer '' "$cur" "${values[@]}"
  fi
  return 0
}

complete -o default -F _vfutil vfutil
)";

}  // namespace

std::string BashCompletion(const CommandInfo& tool) {
  Tables tables;
  // Starting with the empty path makes the tool itself the "" arm of _vfutil_command.
  AddCommand(tables, tool, "");
  std::string script;
  script += "# bash completion for " + tool.name + ", written by " + tool.name +
            " --bash-completion from its own commands.\n";
  script += R"(
# _vfutil_command PATH: the subcommands of the command PATH ('' for the tool itself), its
# options, and whether it hands the options it does not know to the command above it.
_vfutil_command() {
  case $1 in
)";
  script += tables.commands;
  // An unknown path has no subcommands, no options and does not pass options up, so the climbing
  // loops in kCompletion stop there.
  script += "  *) subs=() opts=() up=0 ;;\n  esac\n}\n";
  script += R"(
# _vfutil_option PATH OPTION: whether OPTION of the command PATH reads a value; its fixed values
# in `values` (empty for any value).
_vfutil_option() {
  case "$1|$2" in
)";
  script += tables.options;
  // An option with no arm returns false, which covers flags and unknown options alike.
  script += "  *) return 1 ;;\n  esac\n}\n";
  script += R"(
# _vfutil_positional PATH N: the fixed values of the Nth positional of the command PATH, in
# `values`; false when it takes any.
_vfutil_positional() {
  case "$1|$2" in
)";
  script += tables.positionals;
  script += "  *) return 1 ;;\n  esac\n}\n";
  // The fixed functions come last; they only call the generated ones when they run, so the order
  // of definition within the script does not matter to them.
  script += kCompletion;
  return script;
}

}  // namespace vfutil
