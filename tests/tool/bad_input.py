#!/usr/bin/env python3
"""Every vfutil command that reads a file, fed what a field controller meets in the wild.

For each command of the table below and each kind of bad input (an empty file, random bytes, a
100 MiB file, a FIFO, a folder, a file the user may not read, a name holding a line break and
bytes that are not UTF-8) the tool must end within 10 seconds with exit 1 and exactly one line on
standard error that names the file (escaped as the tool escapes names) and says why, and leave
the disk as it was. Where a kind is good input for a command (an empty word list, an empty
settings file) the table says what the command answers instead.

  bad_input.py --vfutil PATH --work DIR --sample DIR [--reduced] [--only NAME...] [--show]

--show prints every case's line of standard error after the table.

--reduced (the sanitizer builds) leaves out the 100 MiB file: its time and memory are the
release build's to show, and a sanitizer's shadow memory distorts both. It also allows 60 s a
command in place of 10.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

KINDS = ["empty", "random", "big", "fifo", "folder", "unreadable", "oddname"]
TIMEOUT = 10.0
# Under a sanitizer the password hashes alone take several seconds a run, more while other tests
# load the machine: the bound there only has to tell a slow run from one that waits for ever.
SANITIZED_TIMEOUT = 60.0
NOBODY = 65534
BIG = 100 << 20
# The most a reader with a size limit may hold while refusing the 100 MiB file.
LIMITED_RSS_KIB = 48 << 10
ODD_NAME = b"bad\nname\xff\xfe"


def escaped(name: bytes) -> str:
    """A name as the tool prints it in a message: UTF-8 kept, a backslash, a control character
    or a byte that is not UTF-8 as a C escape."""
    out = []
    i = 0
    while i < len(name):
        b = name[i]
        length = 1 if b < 0x80 else 2 if 0xC2 <= b <= 0xDF else 3 if 0xE0 <= b <= 0xEF else \
            4 if 0xF0 <= b <= 0xF4 else 0
        if length > 1:
            try:
                out.append(name[i:i + length].decode("utf-8"))
                i += length
                continue
            except UnicodeDecodeError:
                length = 0
        if length == 0:
            out.append("\\x%02x" % b)
        elif b == 0x5C:
            out.append("\\\\")
        elif b in (0x0A, 0x09, 0x0D):
            out.append({0x0A: "\\n", 0x09: "\\t", 0x0D: "\\r"}[b])
        elif b < 0x20 or b == 0x7F:
            out.append("\\x%02x" % b)
        else:
            out.append(chr(b))
        i += 1
    return "".join(out)


class Case:
    """A command that reads a file.

    argv: the command's words; "{f}" is the input's path (or name, see below), "{out}" a path in
    the case's output folder, which must stay empty unless the command succeeds.
    place: where the input goes: "arg" (its own folder, named on the command line), or
    "settings:REL" / "program:REL" (a file of a root folder; the odd name is then the root's),
    or "program-name:DIR" (a file in that folder of the program root, named by its file name).
    expect: kinds for which the command is given good input, with the exit code and (optionally)
    the exact standard output it then gives; an exit code 1 with an output is an answer (a
    password that does not match), not a failure to read.
    changes: folders (relative to the case's folder) that a command given good input changes
    besides its input (the settings a password or a language is noted in).
    limited: the command's format has a size limit, so the 100 MiB file is refused before it is
    read (shown by the memory the run held).
    writes_out / writes_input: a command that succeeds writes its output / the input itself.
    keeps_aside: a writer that, given a file it cannot read, keeps it as FILE.unreadable before
    it replaces it: where it succeeds, that copy must hold what the file held.
    stdin: what the command reads from standard input.
    big_head: the first bytes of the 100 MiB file (a history's mark, so that it is read through).
    ext: the input's file name ends so (a language pack is told by its ".zip").
    skip: kinds that are good input and show nothing the others do not.
    """

    def __init__(self, name, argv, place="arg", expect=None, limited=False, writes_out=False,
                 writes_input=False, keeps_aside=False, stdin=None, changes=(), big_head=b"",
                 ext=b"", skip=()):
        self.name = name
        self.argv = argv
        self.place = place
        self.expect = expect or {}
        self.limited = limited
        self.writes_out = writes_out
        self.writes_input = writes_input
        self.keeps_aside = keeps_aside
        self.stdin = stdin
        self.changes = changes
        self.big_head = big_head
        self.ext = ext
        self.skip = skip


# INI files are read leniently, as the host's own settings functions read them: any bytes are a
# document and lines that are no "key=value" of a section are passed over, so random bytes are a
# document without settings. What is not a file, cannot be read or is too large is an error.
INI = {"empty": (0, None), "random": (0, None), "oddname": (0, None)}

CASES = [
    # Settings and configuration.
    Case("settings list", ["settings", "list"], "settings:vsf_field/VESTRA_Field.ini",
         expect={**INI, "empty": (0, "")}, limited=True),
    Case("settings get", ["settings", "get", "lng", "--default", "none"],
         "settings:vsf_field/VESTRA_Field.ini", expect={**INI, "empty": (0, "none\n")},
         limited=True),
    # The store never saves over a file it could not read; one it read leniently (random bytes: no
    # settings) is saved with the setting.
    Case("settings set", ["settings", "set", "lng", "German.lng"],
         "settings:vsf_field/VESTRA_Field.ini", expect={**INI, "empty": (0, "")}, limited=True,
         writes_input=True),
    Case("settings delete", ["settings", "delete", "lng"], "settings:vsf_field/VESTRA_Field.ini",
         expect={**INI, "empty": (0, "")}, limited=True, writes_input=True),
    # An XML settings file that does not parse is no document (config set keeps it aside).
    Case("config list", ["config", "list", "--file", "{f}"], limited=True),
    Case("config set", ["config", "set", "A/b", "1", "--type", "int", "--file", "{f}"],
         expect={"empty": (0, None), "random": (0, None), "oddname": (0, None), "big": (0, None)},
         limited=True, writes_input=True, keeps_aside=True),
    Case("config get", ["config", "get", "A/b", "--type", "str", "--file", "{f}"], limited=True),
    Case("config type", ["config", "type", "A/b", "--file", "{f}"], limited=True),
    Case("debug", ["debug"], "program:debug_mode.ini", expect=INI, limited=True),
    Case("classes list", ["classes", "list"], "program:kordata/PredefinedClasses.xml",
         limited=True),
    Case("classes units", ["classes", "units"], "program:kordata/PredefinedClasses.xml",
         limited=True),
    Case("lastfolder get", ["lastfolder", "get", "Job"],
         "settings:vsf_field/LastSelectedFilePaths.ini", expect=INI, limited=True),
    Case("lastfolder set", ["lastfolder", "set", "Job", "/data/jobs/site.job"],
         "settings:vsf_field/LastSelectedFilePaths.ini", expect=INI, limited=True,
         writes_input=True),
    Case("lastfolder import-wizard", ["lastfolder", "import-wizard", "/data/in/a.csv", "CSV"],
         "settings:vsf_field/LastSelectedFilePaths.ini", expect=INI, limited=True,
         writes_input=True),
    Case("lastfolder import-wizard-type", ["lastfolder", "import-wizard-type"],
         "settings:vsf_field/LastSelectedFilePaths.ini", expect=INI, limited=True),
    # Localisation.
    Case("language unpack", ["language", "unpack", "{f}", "{out}/unpacked"], "program-name:Lng",
         ext=b".zip"),
    Case("language select", ["language", "select", "German (Deutsch)"],
         "program:Lng/VESTRA_Field_de-DE.zip"),
    # The installer's language file: only its first 259 bytes count, and any bytes name a language
    # (which the settings then note as the installer's).
    Case("language current", ["language", "current"], "program:lng.ini",
         expect={"empty": (0, None), "random": (0, None), "big": (0, None), "oddname": (0, None)},
         changes=("settings",)),
    Case("language list", ["language", "list"], "program:lng.ini",
         expect={"empty": (0, None), "random": (0, None), "big": (0, None), "oddname": (0, None)},
         changes=("settings",)),
    # Vector images. Empty text is an image without entities.
    Case("image info", ["image", "info", "{f}"]),
    Case("image find", ["image", "find", "{f}", "0", "0", "1"]),
    Case("image render", ["image", "render", "{f}", "--out", "{out}/image.png"]),
    Case("image import", ["image", "import", "{f}", "{out}/image.vimg"],
         expect={"empty": (0, None)}, writes_out=True),
    # Data files and instrument records. An empty history file is a history not yet begun; an
    # empty byte stream holds no packets, and so none that is bad. A long-used job's history may
    # be large: the 100 MiB file begins with the mark, so that verifying reads it through, a piece
    # at a time.
    Case("history verify", ["history", "verify", "{f}"], big_head=b"\xff\xfe", limited=True),
    Case("history append", ["history", "append", "{f}", "point", "1"],
         expect={"empty": (0, None)}, writes_input=True),
    Case("history write", ["history", "write", "{f}"],
         stdin=b"element point 1\nchecksum\nclose\n", expect={"empty": (0, None)},
         writes_input=True),
    Case("packet decode --hex", ["packet", "decode", "{f}", "--hex"], expect={"empty": (0, "")}),
    Case("packet decode", ["packet", "decode", "{f}"], expect={"empty": (0, "")}),
    Case("packet read", ["packet", "read", "status", "{f}"]),
    Case("laser show", ["laser", "show"], "settings:Periphery/LaserZoneData.ini", limited=True),
    # A laser data file that is there but does not load is left as it is, not reset.
    Case("laser set", ["laser", "set", "1", "SN=5"], "settings:Periphery/LaserZoneData.ini",
         limited=True, writes_input=True),
    # Security and diagnostics. Any bytes are a password file of the legacy form; any bytes can
    # be encrypted (how fast is the benchmarks' to show).
    Case("password status", ["password", "status", "1003"], "settings:PASSWORD",
         expect={"empty": (0, None), "random": (0, None), "oddname": (0, None)}, limited=True),
    # A lock's key lives in the field settings, which a new password's file goes beside; the
    # password file itself is not read to replace it (nor to clear it, which reads nothing).
    Case("password set", ["password", "set", "1003"], "settings:vsf_field/VESTRA_Field.ini",
         stdin=b"new\n", expect={**INI, "empty": (0, "")}, limited=True, writes_input=True,
         changes=("settings/vsf_field",)),
    # Any bytes are a password file of the legacy form, one the text does not match.
    Case("password check", ["password", "check", "1003"], "settings:PASSWORD",
         stdin=b"secret\n", expect={"empty": (1, "no match\n"), "random": (1, "no match\n"),
                                     "oddname": (1, "no match\n")}, limited=True),
    # The cipher's pass phrase file: INI, read leniently; without a phrase the default holds.
    Case("cipher security.ini", ["cipher", "encrypt", "--in", "{out}/../data/plain", "--out",
                                 "{out}/sealed"], "program:security.ini",
         expect={**INI, "empty": (0, ""), "random": (0, ""), "oddname": (0, "")}, writes_out=True,
         limited=True),
    Case("cipher encrypt", ["cipher", "encrypt", "--in", "{f}", "--out", "{out}/sealed"],
         expect={"empty": (0, ""), "random": (0, ""), "oddname": (0, "")}, writes_out=True,
         skip=("big",)),
    # Ciphertext is whole 8-byte blocks whose last block holds the padding: what is not is
    # refused before the rest is read.
    Case("cipher decrypt", ["cipher", "decrypt", "--in", "{f}", "--out", "{out}/plain"],
         limited=True),
    # The power-supply folder: a folder without supplies is a machine without a battery.
    Case("battery", ["battery", "--power-root", "{f}"], expect={"folder": (0, "100\n")}),
    # Auxiliary data. An empty word list or dictionary holds no words; a dictionary, a word list
    # and the exchange form are held to the store's 64 MiB.
    Case("suggest import", ["suggest", "import", "{f}", "--dict", "{out}/words.dict"],
         expect={"empty": (0, "imported 0, skipped 0\n")}, writes_out=True, limited=True),
    Case("suggest lookup", ["suggest", "lookup", "a", "--dict", "{f}"],
         expect={"empty": (0, "")}, limited=True),
    Case("suggest top", ["suggest", "top", "--dict", "{f}"], expect={"empty": (0, "")},
         limited=True),
    Case("suggest stats", ["suggest", "stats", "--dict", "{f}"], expect={"empty": (0, None)},
         limited=True),
    Case("suggest use", ["suggest", "use", "survey", "--dict", "{f}"],
         expect={"empty": (0, "0\n")}, writes_input=True, limited=True),
    Case("suggest load", ["suggest", "load", "--text", "{f}", "--dict", "{out}/words.dict"],
         expect={"empty": (0, "0\n")}, writes_out=True, limited=True),
    Case("providers countries", ["providers", "countries", "--file", "{f}"], limited=True),
    Case("providers list", ["providers", "list", "--file", "{f}"], limited=True),
    Case("providers convert", ["providers", "convert", "{out}/ProviderInfo.xml", "--file", "{f}"],
         limited=True),
]


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def snapshot(root, skip, ignore=()):
    """Every entry under root but those under the folders of `skip` (relative to root) and those
    of `ignore` (paths): its kind, mode, size, mtime, ctime and a hash of what it holds (the big
    file's ctime and size stand for its content: any write changes the ctime)."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if any(rel == s or rel.startswith(s + os.sep) for s in skip):
                continue
            if name.startswith("vfutils.log") or os.fsencode(path) in ignore:
                continue  # the library's log grows with every run
            st = os.lstat(path)
            digest = None
            if stat.S_ISREG(st.st_mode) and st.st_size < (1 << 20) and st.st_mode & 0o444:
                digest = digest_of(path)
            state[os.fsencode(path)] = (stat.S_IFMT(st.st_mode), st.st_mode, st.st_size,
                                        st.st_mtime_ns, st.st_ctime_ns, digest)
    return state


def run_tool(argv, drop, given=None):
    """Runs argv (as nobody when drop, reading `given` as standard input) with the timeout;
    returns (code or None on timeout, stdout, stderr, the run's peak memory in KiB)."""
    if drop:
        argv = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + argv
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.TemporaryFile() as source:
        source.write(given or b"")
        source.seek(0)
        process = subprocess.Popen(argv, stdin=source, stdout=out, stderr=err,
                                   start_new_session=True)
        deadline = time.monotonic() + TIMEOUT
        code = None
        rss = 0
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                code = os.waitstatus_to_exitcode(status)
                rss = usage.ru_maxrss
                process.returncode = code
                break
            if time.monotonic() > deadline:
                os.killpg(process.pid, signal.SIGKILL)
                os.wait4(process.pid, 0)
                process.returncode = -9
                break
            time.sleep(0.005)
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read(), rss


class Driver:
    def __init__(self, args):
        self.vfutil = os.path.abspath(args.vfutil)
        self.work = os.path.abspath(args.work)
        self.sample = os.path.abspath(args.sample)
        self.reduced = args.reduced
        self.kinds = [k for k in KINDS if not (args.reduced and k == "big")]
        self.can_drop = os.geteuid() == 0 and shutil.which("setpriv") is not None
        self.failures = []
        self.rows = []
        self.show = args.show
        self.lines = []
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.use_scratch_home()
        self.random_bytes = random.Random(19).randbytes(4096)
        self.template = os.path.join(self.work, "template")
        self.make_template()

    def use_scratch_home(self):
        """Every run gets a home and XDG folders under the work folder, so that nothing a command
        falls back to reaches the real home folder; the roots are given on each command line."""
        home = os.path.join(self.work, "home")
        for variable, folder in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                                 ("XDG_DATA_HOME", ".local/share"),
                                 ("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache")):
            os.environ[variable] = os.path.join(home, folder) if folder else home
            os.makedirs(os.environ[variable], exist_ok=True)
        for variable in ("VFUTILS_PROGRAM_DIR", "VFUTILS_SETTINGS_DIR", "VFUTILS_DATA_DIR",
                         "VFUTILS_GEOID_DIR"):
            os.environ.pop(variable, None)

    def tool(self, case_dir, program="program", settings="settings"):
        return [self.vfutil, "--program-dir", os.path.join(case_dir, program),
                "--settings-dir", os.path.join(case_dir, settings),
                "--data-dir", os.path.join(case_dir, "data"),
                "--geoid-dir", os.path.join(case_dir, "geoid")]

    def make_template(self):
        """The roots as a host leaves them after a first run, with a password set."""
        shutil.copytree(os.path.join(self.sample, "program"),
                        os.path.join(self.template, "program"))
        for folder in ("in", "out", "data", "geoid"):
            os.makedirs(os.path.join(self.template, folder))
        with open(os.path.join(self.template, "data", "plain"), "wb") as f:
            f.write(b"plain text\n")
        tool = self.tool(self.template)
        subprocess.run(tool + ["password", "set", "1003"], input=b"secret\n", check=True,
                       stdout=subprocess.DEVNULL)
        status = subprocess.run(tool + ["password", "status", "1003"], check=True,
                                stdout=subprocess.PIPE).stdout.decode()
        path = [line[5:] for line in status.splitlines() if line.startswith("file ")][0]
        self.password_rel = os.path.relpath(path, os.path.join(self.template, "settings"))

    def prepare(self, case, kind, case_dir):
        """Copies the template and puts the input of `kind` in place; returns the command line,
        the name the error line must hold and the input's path."""
        shutil.copytree(self.template, case_dir, symlinks=True)
        where, _, rel = case.place.partition(":")
        if rel == "PASSWORD":
            rel = self.password_rel
        program, settings = b"program", b"settings"
        if where == "arg":
            folder = os.path.join(os.fsencode(case_dir), b"in")
            name = (ODD_NAME if kind == "oddname" else b"input-" + kind.encode()) + case.ext
            if kind == "unreadable":
                folder = os.path.join(folder, b"locked")
                os.mkdir(folder, 0o700)
            path = os.path.join(folder, name)
            argument = path
            named = name
        elif where == "program-name":
            name = (ODD_NAME if kind == "oddname" else b"input-" + kind.encode()) + case.ext
            path = os.path.join(os.fsencode(case_dir), program, os.fsencode(rel), name)
            argument = name
            named = name
        else:
            root = program if where == "program" else settings
            if kind == "oddname":
                os.rename(os.path.join(os.fsencode(case_dir), root),
                          os.path.join(os.fsencode(case_dir), ODD_NAME))
                root = ODD_NAME
                if where == "program":
                    program = root
                else:
                    settings = root
            path = os.path.join(os.fsencode(case_dir), root, os.fsencode(rel))
            argument = None
            named = ODD_NAME if kind == "oddname" else os.path.basename(os.fsencode(rel))
        if os.path.lexists(path):
            os.remove(path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "empty":
            open(path, "wb").close()
        elif kind in ("random", "oddname", "unreadable"):
            with open(path, "wb") as f:
                f.write(self.random_bytes)
        elif kind == "big":
            with open(path, "wb") as f:
                f.write(case.big_head)
                f.truncate(BIG)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "folder":
            os.mkdir(path)
            with open(os.path.join(path, b"inside"), "wb") as f:
                f.write(b"[Settings]\n")
        if kind == "unreadable":
            # Everything but the input belongs to the user who runs the tool.
            for folder, dirs, files in os.walk(case_dir):
                for entry in dirs + files:
                    os.lchown(os.path.join(folder, entry), NOBODY, NOBODY)
            os.chown(case_dir, NOBODY, NOBODY)
            os.chown(path, 0, 0)
            os.chmod(path, 0o600)
            if where == "arg":
                os.chown(os.path.dirname(path), 0, 0)
        words = []
        for word in case.argv:
            if word == "{f}":
                words.append(argument)
            else:
                words.append(word.replace("{out}", os.path.join(case_dir, "out")))
        tool = self.tool(case_dir, os.fsdecode(program), os.fsdecode(settings))
        return [os.fsencode(w) for w in tool + words], named, path

    def check(self, case, kind):
        case_dir = os.path.join(self.work, "%s-%s" % (case.name.replace(" ", "-"), kind))
        if kind == "unreadable" and not self.can_drop:
            return "skip"
        argv, named, path = self.prepare(case, kind, case_dir)
        expected = case.expect.get(kind, (1, None))
        good = expected[0] == 0 or expected[1] is not None
        skip = set()
        ignore = set()
        if good and case.writes_out:
            skip.add("out")
        if case.writes_input:
            # A writer takes the file's lock before it reads the file, so its lock file may stay
            # beside it even when the file is refused (lock files are never removed).
            ignore = {path + b".lock", os.path.dirname(path)}
        if good and case.writes_input:
            skip.add("in")
            # The file is replaced: its folder changes with it.
            ignore |= {path, path + b".unreadable"}
        if good:
            # An odd name is the root's: the changes are then made under it.
            root = case.place.partition(":")[0]
            for rel in case.changes:
                if kind == "oddname" and rel.split("/")[0] == root:
                    rel = os.fsdecode(ODD_NAME) + rel[len(root):]
                skip.add(rel)
        before = snapshot(case_dir, skip, ignore)
        held = None
        if good and case.keeps_aside and os.path.isfile(path):
            held = (os.path.getsize(path), digest_of(path) if kind != "big" else None)
        started = time.monotonic()
        code, out, err, rss = run_tool(argv, kind == "unreadable", case.stdin)
        took = time.monotonic() - started
        after = snapshot(case_dir, skip, ignore)
        problems = []
        if held and code == 0:
            aside = path + b".unreadable"
            if not os.path.isfile(aside):
                problems.append("no copy kept as .unreadable")
            elif (os.path.getsize(aside), digest_of(aside) if held[1] else None) != held:
                problems.append("the copy kept as .unreadable differs from the file")
        if code is None:
            problems.append("still running after %.0f s" % TIMEOUT)
        elif code != expected[0]:
            problems.append("exit %s, expected %d" % (code, expected[0]))
        text = err.decode("utf-8", "replace")
        if not good:
            name = escaped(named)
            if err.count(b"\n") != 1 or not err.endswith(b"\n"):
                problems.append("%d lines on standard error" % err.count(b"\n"))
            if name not in text:
                problems.append("the error line does not name %s" % name)
            reason = text.replace(name, "").replace("vfutil:", "")
            if sum(c.isalpha() for c in reason) < 6:
                problems.append("the error line gives no reason")
        else:
            if err and expected[0] == 0:
                problems.append("unexpected standard error")
            if expected[1] is not None and out.decode("utf-8", "replace") != expected[1]:
                problems.append("printed %r, expected %r" % (out[:200], expected[1]))
        if before != after:
            changed = sorted(set(before.items()) ^ set(after.items()))
            paths = sorted({os.path.relpath(p, os.fsencode(case_dir)) for p, _ in changed})
            problems.append("changed on disk: %s" % b", ".join(paths)[:300])
        if kind == "big" and case.limited and not self.reduced and rss > LIMITED_RSS_KIB:
            problems.append("held %d MiB reading a 100 MiB file" % (rss >> 10))
        if self.show:
            self.lines.append("%s / %s: %s" % (case.name, kind, text.strip()))
        if kind == "unreadable" or not problems:
            self.remove(case_dir)
        if problems:
            self.failures.append("%s / %s: %s\n    stderr: %s" %
                                 (case.name, kind, "; ".join(problems), text.strip()[:300]))
            return "FAIL"
        return "ok %.1fs" % took if took > 1 else "ok"

    def remove(self, case_dir):
        for folder, dirs, _ in os.walk(case_dir):
            for entry in dirs:
                os.chmod(os.path.join(folder, entry), 0o700)
        shutil.rmtree(case_dir, ignore_errors=True)

    def run(self, only):
        # Two runs at a time: most of a run is the tool's start and the copying of its roots.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            for case in CASES:
                if only and case.name not in only:
                    continue
                results = [pool.submit(self.check, case, kind)
                           if kind in self.kinds and kind not in case.skip else None
                           for kind in KINDS]
                self.rows.append((case.name, results))
            self.rows = [(name, [r.result() if r else "-" for r in results])
                         for name, results in self.rows]
        width = max(len(name) for name, _ in self.rows)
        print("%-*s  %s" % (width, "command", "  ".join("%-10s" % k for k in KINDS)))
        for name, results in self.rows:
            print("%-*s  %s" % (width, name, "  ".join("%-10s" % r for r in results)))
        for line in self.lines:
            print(line)
        for failure in self.failures:
            print(failure)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vfutil", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--reduced", action="store_true")
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--show", action="store_true")
    args = parser.parse_args()
    if args.reduced:
        global TIMEOUT
        TIMEOUT = SANITIZED_TIMEOUT
    return Driver(args).run(args.only)


if __name__ == "__main__":
    sys.exit(main())
