#!/usr/bin/env python3
"""The include check on a tree of its own: a clean tree passes, and each bad include of the table
below, added to it alone, fails the check with one line naming the file, the line and why.

  check_includes_test.py CHECKER

The tree: a layer `base` that links the zip library privately, and the subsystems `low` (its
process-wide object declared in low/LowObjects.h, Boost for its public header) and `high`, which
uses low, with the root above both.
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None

RULES = """\
layer|base||PkgConfig::LIBZIP|
subsystem|low||base|low/LowObjects.h|Boost::headers|Boost::headers
subsystem|high|low|base|||
root|root|low,high|base
"""

# The clean tree: a standard header, a system one, declared third-party headers privately and
# publicly, an own private header by its path and beside the file, a used subsystem, the root
# including the process-wide objects' header.
CLEAN = {
    "base/include/base/Zip.h": "#include <string>\n",
    "base/src/Zip.cpp": '#include "base/Zip.h"\n#include <zip.h>\n#include <unistd.h>\n',
    "vfutils/include/vfutils/low/Low.h": "#include <boost/shared_ptr.hpp>\n",
    "vfutils/src/low/LowObjects.h": '#include "base/Zip.h"\n',
    "vfutils/src/low/Low.cpp": '#include "vfutils/low/Low.h"\n#include "low/LowObjects.h"\n'
                               '#include "LowObjects.h"\n',
    "vfutils/include/vfutils/high/High.h": '#include "vfutils/low/Low.h"\n',
    "vfutils/src/high/High.cpp": '#include "vfutils/high/High.h"\n#include <vector>\n',
    "vfutils/src/root/Root.cpp": '#include "low/LowObjects.h"\n#include "vfutils/high/High.h"\n',
    "tests/low/LowTest.cpp": '#include <gtest/gtest.h>\n#include "vfutils/low/Low.h"\n',
}

# (file, its text, what the one line of the check must say).
BAD = [
    ("vfutils/src/low/Up.cpp", '#include "vfutils/high/High.h"\n',
     "subsystem low does not declare USES high"),
    ("vfutils/src/high/Climb.cpp", '#include "../low/LowObjects.h"\n',
     "a relative include that climbs out of its folder"),
    ("tests/low/Climb.cpp", '#include "../../vfutils/src/low/LowObjects.h"\n',
     "a relative include that climbs out of its folder"),
    ("vfutils/src/high/Draw.cpp", "#include <cairo.h>\n",
     "subsystem high does not declare the library of cairo (one of PkgConfig::CAIRO)"),
    ("vfutils/src/low/Wait.cpp", "#include <boost/thread/mutex.hpp>\n",
     "subsystem low does not declare the library of boost/thread (one of Boost::thread)"),
    ("vfutils/include/vfutils/high/Shared.h", "#include <boost/shared_ptr.hpp>\n",
     "a public header of subsystem high includes boost but subsystem high does not declare it "
     "in PUBLIC_LIBS"),
    ("base/include/base/Archive.h", "#include <zip.h>\n",
     "a public header of layer base includes zip but layer base does not declare it in a "
     "PUBLIC link"),
    ("vfutils/src/high/Objects.cpp", '#include "low/LowObjects.h"\n',
     "private header of subsystem low; only low includes it"),
    ("base/src/Test.cpp", "#include <gtest/gtest.h>\n",
     "layer base does not declare the library of gtest"),
]


class IncludeCheck(unittest.TestCase):
    def check(self, extra=None, rules=RULES):
        with tempfile.TemporaryDirectory() as root:
            for name, text in dict(CLEAN, **(extra or {})).items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            rules_path = os.path.join(root, "include_rules.txt")
            with open(rules_path, "w", encoding="utf-8") as f:
                f.write(rules)
            run = subprocess.run([sys.executable, CHECKER, rules_path, root],
                                 capture_output=True, text=True, timeout=60)
            return run.returncode, run.stderr.splitlines()

    def test_clean_tree_passes(self):
        self.assertEqual(self.check(), (0, []))

    def test_each_bad_include_is_named(self):
        for name, text, why in BAD:
            with self.subTest(name=name):
                code, lines = self.check({name: text})
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1, lines)
                include = text.split(None, 1)[1].strip().strip('<>"')
                self.assertTrue(
                    lines[0].startswith(f'include check: {name}:1: #include "{include}": {why}'),
                    lines[0])

    def test_uses_that_run_in_a_cycle_are_refused(self):
        rules = RULES.replace("subsystem|low||", "subsystem|low|high|")
        code, lines = self.check(rules=rules)
        self.assertEqual(code, 1)
        self.assertIn("include check: subsystems use each other in a cycle: high -> low -> high",
                      lines)


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
