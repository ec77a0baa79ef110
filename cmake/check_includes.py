#!/usr/bin/env python3
"""Refuses includes that cross the declared dependencies of the tree.

Usage: check_includes.py <rules file> <source root>

The rules file is written by CMake from the arguments of vfutils_layer(), vfutils_subsystem() and
vfutils_root(), one line per unit, lists separated by ',' (libraries as CMake names them):

    layer|name|layers|libs|public libs
    subsystem|name|uses|layers|process objects|libs|public libs
    root|name|uses|layers

"libs" are all the third-party targets a unit declares, "public libs" those its public headers
may include. Prints one line per offending include, naming the file, its line and the include,
and exits 1 when there is any.

What is refused:
  - an include of a subsystem or layer the unit did not declare (so nothing includes upward:
    the declared uses have no cycle, and only the root, above every subsystem, includes the
    private headers that declare process-wide objects);
  - another subsystem's private header, or a private header from a public one;
  - a relative include that climbs out of its folder ("../settings/X.h"): every header of the
    tree is included by its path from an include root, where the rules can see what it reaches;
  - a third-party header (THIRD_PARTY below) of a library the unit did not declare, or from a
    public header, of one it did not declare public.
Standard and system headers, and the project's own, pass.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inl', '.in')

# Third-party headers and the CMake targets that provide them. A header matches an entry when it
# is the entry, or starts with it followed by '/' or '.' ("boost/thread" takes
# "boost/thread.hpp" and "boost/thread/mutex.hpp"); the first entry that matches decides.
BOOST = {'Boost::headers', 'Boost::boost', 'Boost::thread', 'Boost::chrono', 'Boost::regex'}
THIRD_PARTY = (
    ('boost/thread', {'Boost::thread'}),
    ('boost/chrono', {'Boost::chrono'}),
    ('boost/regex', {'Boost::regex'}),
    ('boost', BOOST),  # the header-only rest comes with every Boost target
    ('unicode', {'ICU::uc', 'ICU::i18n'}),
    ('openssl', {'OpenSSL::Crypto', 'OpenSSL::SSL'}),
    ('zip', {'PkgConfig::LIBZIP'}),
    ('zipconf', {'PkgConfig::LIBZIP'}),
    ('pugixml', {'pugixml::pugixml', 'pugixml::shared', 'pugixml::static'}),
    ('pugiconfig', {'pugixml::pugixml', 'pugixml::shared', 'pugixml::static'}),
    ('cairo', {'PkgConfig::CAIRO'}),
    ('gio', {'PkgConfig::GIO'}),
    ('glib', {'PkgConfig::GIO'}),
    ('glib-object', {'PkgConfig::GIO'}),
    ('fmt', {'fmt::fmt', 'fmt::fmt-header-only'}),
    ('nlohmann', {'nlohmann_json::nlohmann_json'}),
    ('CLI', {'CLI11::CLI11'}),
    ('gtest', {'GTest::gtest', 'GTest::gtest_main', 'GTest::gmock', 'GTest::gmock_main'}),
    ('gmock', {'GTest::gmock', 'GTest::gmock_main'}),
    ('benchmark', {'benchmark::benchmark', 'benchmark::benchmark_main'}),
)


def third_party(inc):
    """The targets that provide the header, or None when it is no third-party header we know."""
    for head, targets in THIRD_PARTY:
        if inc == head or inc.startswith((head + '/', head + '.')):
            return head, targets
    return None


def split(field):
    return [x for x in field.split(',') if x]


class Unit:
    """A subsystem, the root or a layer, with what it declares."""

    def __init__(self, kind, name, uses=(), layers=(), objects=(), libs=(), public_libs=()):
        self.kind, self.name = kind, name
        self.uses, self.layers, self.objects = set(uses), set(layers), set(objects)
        self.libs, self.public_libs = set(libs), set(public_libs)


def read_rules(path):
    subsystems, layers, roots = {}, {}, {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            parts = line.rstrip('\n').split('|')
            fields = [split(x) for x in parts[2:]]
            if parts[0] == 'subsystem':
                subsystems[parts[1]] = Unit('subsystem', parts[1], *fields)
            elif parts[0] == 'root':
                uses, lays = (fields + [[], []])[:2]
                roots[parts[1]] = Unit('root', parts[1], uses, lays)
            elif parts[0] == 'layer':
                below, libs, public = (fields + [[], [], []])[:3]
                layers[parts[1]] = Unit('layer', parts[1], layers=below, libs=libs,
                                        public_libs=public)
    return subsystems, layers, roots


def closure(start, edges):
    seen, todo = set(), list(start)
    while todo:
        item = todo.pop()
        if item in seen:
            continue
        seen.add(item)
        todo.extend(edges.get(item, ()))
    return seen


def cycle(edges):
    """One cycle of the graph as a list of names (first repeated last), or None."""
    state = {}

    def visit(node, path):
        state[node] = 'open'
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 'open':
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = 'done'
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def files_under(folder):
    for base, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, text in enumerate(f, 1):
            m = INCLUDE.match(text)
            if m:
                yield number, m.group(1)


def main(argv):
    rules_path, root = argv[1], argv[2]
    subsystems, layers, roots = read_rules(rules_path)
    private_root = os.path.join(root, 'vfutils', 'src')
    problems = []
    layer_edges = {name: unit.layers for name, unit in layers.items()}

    def is_private(inc):
        head = inc.split('/', 1)[0]
        return head in subsystems and '/' in inc and os.path.isfile(os.path.join(private_root, inc))

    def layer_private(inc):
        head = inc.split('/', 1)[0]
        return head in layers and inc.startswith(head + '/src/')

    def report(path, number, inc, why):
        problems.append(f'{os.path.relpath(path, root)}:{number}: #include "{inc}": {why}')

    def climbs(inc):
        return '..' in inc.split('/')

    def check_third_party(unit, public, path, number, inc):
        found = third_party(inc)
        if not found:
            return
        head, targets = found
        what = f'{unit.kind} {unit.name}'
        if public and not targets & unit.public_libs:
            declared = 'PUBLIC_LIBS' if unit.kind == 'subsystem' else 'a PUBLIC link'
            report(path, number, inc, f'a public header of {what} includes {head} but {what} '
                   f'does not declare it in {declared} (one of {", ".join(sorted(targets))})')
        elif not public and not targets & unit.libs:
            report(path, number, inc, f'{what} does not declare the library of {head} '
                   f'(one of {", ".join(sorted(targets))})')

    # The subsystems of the library, and the root above them.
    cyc = cycle({name: unit.uses for name, unit in subsystems.items()})
    if cyc:
        problems.append('subsystems use each other in a cycle: ' + ' -> '.join(cyc))
    for unit in list(subsystems.values()) + list(roots.values()):
        name = unit.name
        allowed_layers = closure(unit.layers, layer_edges)
        folders = [(False, os.path.join(private_root, name))]
        if unit.kind == 'subsystem':
            folders.append((True, os.path.join(root, 'vfutils', 'include', 'vfutils', name)))
        # The root may include the headers that declare the process-wide objects of what it uses.
        objects = set()
        if unit.kind == 'root':
            for used in unit.uses:
                objects |= subsystems[used].objects if used in subsystems else set()
        for public, folder in folders:
            for path in files_under(folder):
                for number, inc in includes(path):
                    if climbs(inc):
                        report(path, number, inc, 'a relative include that climbs out of its '
                               'folder; include it by its path from the include root')
                        continue
                    check_third_party(unit, public, path, number, inc)
                    head, _, rest = inc.partition('/')
                    if not rest:
                        continue
                    if head == 'vfutils':
                        used = rest.split('/', 1)[0]
                        if ('/' in rest and used in subsystems and used != name and
                                used not in unit.uses):
                            report(path, number, inc,
                                   f'{unit.kind} {name} does not declare USES {used}')
                    elif head in subsystems and is_private(inc):
                        if public:
                            report(path, number, inc,
                                   f'a public header of {name} includes a private header')
                        elif head != name and inc not in objects:
                            report(path, number, inc,
                                   f'private header of subsystem {head}; only {head} includes it'
                                   ' (and the root, when it declares process-wide objects)')
                    elif head in layers and head not in allowed_layers:
                        report(path, number, inc,
                               f'{unit.kind} {name} does not declare LAYERS {head}')

    # The base layers include only themselves and the layers they declare.
    for layer, unit in layers.items():
        allowed = closure(unit.layers, layer_edges) | {layer}
        public_folder = os.path.join(root, layer, 'include') + os.sep
        for path in files_under(os.path.join(root, layer)):
            for number, inc in includes(path):
                head = inc.split('/', 1)[0]
                if climbs(inc):
                    report(path, number, inc, 'a relative include that climbs out of its folder; '
                           'include it by its path from the include root')
                elif head == 'vfutils' or head in subsystems and is_private(inc):
                    report(path, number, inc, f'layer {layer} may not include the library above it')
                elif head in layers and head not in allowed:
                    report(path, number, inc, f'layer {layer} does not declare {head}')
                else:
                    check_third_party(unit, path.startswith(public_folder), path, number, inc)

    # Tests, benchmarks, fuzz targets and the tool use public headers only.
    for folder in ('tests', 'bench', 'fuzz', 'tools'):
        for path in files_under(os.path.join(root, folder)):
            for number, inc in includes(path):
                if climbs(inc):
                    report(path, number, inc, 'a relative include that climbs out of its folder; '
                           'include it by its path from the include root')
                elif is_private(inc) or layer_private(inc):
                    report(path, number, inc, 'a private header of the library')

    for line in problems:
        print(f'include check: {line}', file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
