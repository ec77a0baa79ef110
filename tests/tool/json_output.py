#!/usr/bin/env python3
"""The --json documents of the vfutil commands that report records or fields.

Each command of the table runs with --json on a scratch copy of the sample program folder (with a
debug_mode.ini), settings holding a few values, an XML settings file of every type, a suggestion
dictionary and a password lock. Its standard output must be exactly one JSON document in UTF-8,
whose keys are the documented ones, no more and no fewer, each of its type (README.md, "JSON
output"); then a few values are held against the text output and the fixtures. A command that
fails with --json prints no JSON: exit 1, nothing on standard output, one line on standard error.

  json_output.py --vfutil PATH --work DIR --sample DIR
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

# Types of the table: a Python type, a tuple of them (None for null), a dict (an object with
# exactly these keys) or a one-element list (an array of that).
NUM = (int, float)
NUM_OR_NULL = (int, float, None)
TEXT_OR_NULL = (str, None)

LOCALE = {"index": int, "code": str, "lang_id": int, "english_name": str,
          "region_name": TEXT_OR_NULL, "native_name": str}
FOLDER = {"name": str, "path": str}
CLASS = {"name": str, "edit_allowed": bool, "horizontal_angle_count": NUM,
         "vertical_angle_count": NUM, "distance_count": NUM,
         "reading_distance_count": NUM_OR_NULL, "horizontal_angle_tolerance": NUM_OR_NULL,
         "double_horizontal_angle_tolerance": NUM_OR_NULL,
         "horizontal_angle_sets_tolerance": NUM_OR_NULL, "vertical_angle_correction": NUM_OR_NULL,
         "distance_sets_tolerance": NUM_OR_NULL, "distance_each_sets_tolerance": NUM_OR_NULL}
PROVIDER = {"country": str, "provider": str, "dialup_number": str, "user": str, "password": str,
            "fixed_code": str, "apn": str, "cdma": bool, "code": str}
# A debug value is of its field's type; the startup commands are an array of texts.
DEBUG_VALUE = (bool, int, float, str, list, None)

TABLE = [
    (["info"], {"program_kind": int, "variant": int, "brand": str, "program_folder": str,
                "user_settings_folder": str, "user_data_folder": str, "geoid_folder": str}),
    (["folders"], {"folders": [FOLDER], "job_folders": None, "program_display_name": None,
                   "shortcut_file_name": None}),
    (["folders", "--job", "{work}/job", "--names"],
     {"folders": [FOLDER], "job_folders": [FOLDER], "program_display_name": str,
      "shortcut_file_name": str}),
    (["image", "info", "site_plan.vimg"],
     {"layer": str, "points": int, "polylines": int, "segments": int, "arcs": int, "labels": int,
      "bounds": {"min_x": NUM, "min_y": NUM, "max_x": NUM, "max_y": NUM}, "heights": bool,
      "nodes": int, "depth": int}),
    (["language", "list"],
     {"languages": [{"display_name": str, "pack_file": TEXT_OR_NULL,
                     "language_file": TEXT_OR_NULL, "from_installer": bool, "current": bool}]}),
    (["language", "current"],
     {"file": TEXT_OR_NULL, "name": str, "short_name": str, "code": str, "help_file": str,
      "pack_size": int, "installer": TEXT_OR_NULL, "texts_file": TEXT_OR_NULL,
      "fallback_reason": TEXT_OR_NULL}),
    (["locale", "list"], {"locales": [LOCALE]}),
    (["locale", "show", "0x0407"], LOCALE),
    (["settings", "list"],
     {"settings": [{"id": int, "section": str, "key": str, "value": str}]}),
    (["config", "list", "--file", "{work}/config.xml"],
     {"values": [{"path": str, "type": str, "value": (str, int, float, bool)}]}),
    (["classes", "list"], {"kind": str, "records": [CLASS]}),
    (["classes", "list", "--combinations"], {"kind": str, "records": [CLASS]}),
    (["providers", "countries"], {"countries": [str]}),
    (["providers", "list"], {"providers": [PROVIDER]}),
    (["suggest", "stats", "--dict", "{work}/words.dict"],
     {"words": int, "tables": int, "buckets": int, "entries": int, "index_memory_usage": int}),
    (["password", "status", "1003"],
     {"lock": int, "set": bool, "key": int, "file": str, "form": str, "iterations": int}),
    (["password", "status", "1004"],
     {"lock": int, "set": bool, "key": int, "file": TEXT_OR_NULL, "form": None,
      "iterations": None}),
    (["desktop", "query"],
     {"system_language": str, "tablet_mode_capable": bool, "tablet_mode_now": bool,
      "auto_show_touch_keyboard": bool, "camera_driver": bool, "japanese_context": bool,
      "small_screen": bool, "handheld_device": bool, "japan_antenna_table": bool}),
    (["build-info"], {"program": str, "version": str, "date": str}),
    (["build-info", "--plain"], {"program": str, "version": str, "date": str}),
    (["debug"], {"file_present": bool,
                 "settings": [{"section": str, "key": str, "value": DEBUG_VALUE}]}),
]


def conforms(value, spec, where):
    """The faults of `value` against `spec`, each naming where it is."""
    if isinstance(spec, dict):
        if not isinstance(value, dict):
            return [f"{where}: an object expected, got {value!r}"]
        faults = []
        if list(value) != list(spec):
            faults.append(f"{where}: keys {list(value)}, expected {list(spec)}")
        for key, inner in spec.items():
            if key in value:
                faults += conforms(value[key], inner, f"{where}.{key}")
        return faults
    if isinstance(spec, list):
        if not isinstance(value, list) or not value:
            return [f"{where}: a non-empty array expected, got {value!r}"]
        return [fault for i, item in enumerate(value)
                for fault in conforms(item, spec[0], f"{where}[{i}]")]
    kinds = spec if isinstance(spec, tuple) else (spec,)
    for kind in kinds:
        if kind is None and value is None:
            return []
        # bool is an int to Python, never a number to JSON.
        if kind is not None and isinstance(value, kind) and \
                (kind is bool or not isinstance(value, bool)):
            return []
    return [f"{where}: {value!r} is not of {kinds}"]


class Tool:
    def __init__(self, args):
        self.vfutil = args.vfutil
        self.work = os.path.abspath(args.work)
        self.roots = {"program": os.path.join(self.work, "program"),
                      "settings": os.path.join(self.work, "settings"),
                      "data": os.path.join(self.work, "data"),
                      "geoid": os.path.join(self.work, "geoid")}
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("VFUTILS_", "XDG_CONFIG", "XDG_DATA"))}
        self.env["HOME"] = os.path.join(self.work, "home")

    def argv(self, words, settings=None):
        return [self.vfutil, "--program-dir", self.roots["program"],
                "--settings-dir", settings or self.roots["settings"],
                "--data-dir", self.roots["data"], "--geoid-dir", self.roots["geoid"]] + \
            [w.replace("{work}", self.work) if isinstance(w, str) else w for w in words]

    def run(self, words, stdin=b"", settings=None):
        return subprocess.run(self.argv(words, settings), input=stdin, capture_output=True,
                              env=self.env, timeout=60)

    def ok(self, words, stdin=b""):
        done = self.run(words, stdin)
        if done.returncode != 0:
            sys.exit(f"{' '.join(words)}: exit {done.returncode}: {done.stderr.decode()}")
        return done.stdout

    def document(self, words):
        out = self.ok(list(words) + ["--json"])
        # Strict UTF-8, and one document with nothing after it but its line break.
        return json.loads(out.decode("utf-8")), out


def prepare(tool, sample):
    shutil.rmtree(tool.work, ignore_errors=True)
    shutil.copytree(os.path.join(sample, "program"), tool.roots["program"])
    for name in ("settings", "data", "geoid", "home", "job"):
        os.makedirs(os.path.join(tool.work, name), exist_ok=True)
    with open(os.path.join(tool.roots["program"], "debug_mode.ini"), "w") as f:
        f.write("[Settings]\nLiveVideo=Yes\nRosSpinFrequency=12\n"
                "[TovlStartup]\n0=first\n1=second\n[ExcavatorDimensions]\nBoomLength=4.5\n")
    tool.ok(["settings", "set", "lng", "Deutsch (Schweiz)"])
    tool.ok(["settings", "set", "UserInterfaceScale", "1.5", "--type", "double"])
    config = os.path.join(tool.work, "config.xml")
    for path, value, kind in [("Job/Name", "a\tb \u00e9", "str"), ("Job/Count", "7", "int"),
                              ("Job/Grid/Scale", "0.25", "dbl"), ("Job/Grid/Far", "inf", "dbl"),
                              ("Job/Grid/On", "true", "bool")]:
        tool.ok(["config", "set", path, value, "--type", kind, "--file", config])
    with open(os.path.join(tool.work, "words.txt"), "w") as f:
        f.write("survey\t3\nstation\n")
    tool.ok(["suggest", "import", "{work}/words.txt", "--dict", "{work}/words.dict"])
    tool.ok(["password", "set", "1003"], stdin=b"secret\n")


def check_values(tool, docs, raw, faults):
    def expect(what, got, wanted):
        if got != wanted:
            faults.append(f"{what}: {got!r}, expected {wanted!r}")

    info = docs["info"]
    expect("info roots", [info[k] for k in ("program_folder", "user_settings_folder",
                                            "user_data_folder", "geoid_folder")],
           [tool.roots[k] for k in ("program", "settings", "data", "geoid")])

    # The bounds are the numbers the text output prints, read back exactly.
    text = tool.ok(["image", "info", "site_plan.vimg"]).decode()
    bounds = next(line for line in text.splitlines() if line.startswith("Bounds: "))
    expect("image info bounds", [float(v) for v in bounds.split()[1:]],
           [docs["image info site_plan.vimg"]["bounds"][k]
            for k in ("min_x", "min_y", "max_x", "max_y")])
    expect("image info points", docs["image info site_plan.vimg"]["points"], 29)

    locales = docs["locale list"]["locales"]
    expect("locale rows", [row["index"] for row in locales], list(range(145)))
    expect("locale show", docs["locale show 0x0407"], locales[66])
    expect("locale de-DE", (locales[66]["code"], locales[66]["lang_id"]), ("de-DE", 0x0407))

    # Text as UTF-8, not \u escapes.
    if "Espa\u00f1ol".encode() not in raw["language list"]:
        faults.append("language list: 'Espa\u00f1ol' is not written as UTF-8")

    # Values as the file holds them: texts, whatever type they are read as; the lock's key too.
    stored = {s["id"]: s["value"] for s in docs["settings list"]["settings"]}
    expect("settings list", [stored.get(i) for i in (13, 2057, 1003)],
           ["1.5", "Deutsch (Schweiz)", str(docs["password status 1003"]["key"])])

    # A text as it is, numbers as numbers, inf as its text, in file order.
    values = docs["config list --file {work}/config.xml"]["values"]
    expect("config list", {v["path"]: (v["type"], v["value"]) for v in values},
           {"Job/Name": ("str", "a\tb \u00e9"), "Job/Count": ("int", 7),
            "Job/Grid/Scale": ("dbl", 0.25), "Job/Grid/Far": ("dbl", "inf"),
            "Job/Grid/On": ("bool", True)})

    expect("classes kinds", (docs["classes list"]["kind"],
                             docs["classes list --combinations"]["kind"]),
           ("classes", "combinations"))
    expect("suggest words", docs["suggest stats --dict {work}/words.dict"]["words"], 2)
    locked = docs["password status 1003"]
    expect("password form", (locked["lock"], locked["set"], locked["form"]),
           (1003, True, "pbkdf2-sha256"))
    expect("password unset", docs["password status 1004"]["set"], False)

    debug = docs["debug"]
    fields = {(s["section"], s["key"]): s["value"] for s in debug["settings"]}
    expect("debug file", debug["file_present"], True)
    expect("debug values", [fields.get(k, "missing") for k in [
        ("Settings", "LiveVideo"), ("Settings", "RosSpinFrequency"),
        ("ExcavatorDimensions", "BoomLength"), ("ExcavatorDimensions", "BoomPivotHeight"),
        ("TovlStartup", "")]], [True, 12, 4.5, None, ["first", "second"]])

    folders = docs["folders --job {work}/job --names"]
    expect("folders without --job", docs["folders"]["folders"], folders["folders"])
    if not all(f["path"].startswith(tool.work + "/job") for f in folders["job_folders"]):
        faults.append(f"folders --job: {folders['job_folders']!r}")


def check_edges(tool, faults):
    # A root whose name is not UTF-8 comes out as UTF-8, its bad byte as U+FFFD.
    odd = os.fsencode(tool.work) + b"/odd\xff"
    done = tool.run(["info", "--json"], settings=odd)
    try:
        folder = json.loads(done.stdout.decode("utf-8"))["user_settings_folder"]
        if folder != tool.work + "/odd\ufffd":
            faults.append(f"info with a non-UTF-8 root: {folder!r}")
    except (UnicodeDecodeError, ValueError, KeyError) as e:
        faults.append(f"info with a non-UTF-8 root: {e}: {done.stdout!r} {done.stderr!r}")

    # A failure prints no JSON: its exit code and its one line on standard error.
    for words in (["suggest", "stats", "--dict", "{work}/missing.dict", "--json"],
                  ["image", "info", "{work}/missing.vimg", "--json"],
                  ["locale", "show", "xx-XX", "--json"]):
        done = tool.run(words)
        lines = done.stderr.decode(errors="replace").splitlines()
        if done.returncode != 1 or done.stdout or len(lines) != 1:
            faults.append(f"{' '.join(words)}: exit {done.returncode}, "
                          f"stdout {done.stdout!r}, stderr {lines!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vfutil", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    tool = Tool(args)
    prepare(tool, args.sample)

    faults, docs, raw = [], {}, {}
    for words, spec in TABLE:
        name = " ".join(words)
        docs[name], raw[name] = tool.document(words)
        faults += conforms(docs[name], spec, name)
    check_values(tool, docs, raw, faults)
    check_edges(tool, faults)
    for fault in faults:
        print(fault)
    print(f"{len(TABLE)} documents checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
