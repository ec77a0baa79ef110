#!/usr/bin/env python3
"""Refuses includes that cross the declared dependencies of the tree.

Usage: check_includes.py <rules file> <source root>

The rules file is written by CMake from the arguments of vfutils_subsystem() and
vfutils_layer(): one line per unit, "subsystem|name|uses|layers|process objects" or
"layer|name|layers|libs|public libs" (the libraries as CMake names them), lists separated by ','. Prints one line per offending include, naming the
file, its line and the include, and exits 1 when there is any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inl', '.in')


def split(field):
    return [x for x in field.split(',') if x]


def read_rules(path):
    subsystems, layers = {}, {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            parts = line.rstrip('\n').split('|')
            if parts[0] == 'subsystem':
                _, name, uses, lays, objects = parts
                subsystems[name] = (set(split(uses)), set(split(lays)), set(split(objects)))
            elif parts[0] == 'layer':
                layers[parts[1]] = set(split(parts[2]))
    return subsystems, layers


def closure(start, layers):
    seen, todo = set(), list(start)
    while todo:
        layer = todo.pop()
        if layer in seen:
            continue
        seen.add(layer)
        todo.extend(layers.get(layer, ()))
    return seen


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


def main():
    rules_path, root = sys.argv[1], sys.argv[2]
    subsystems, layers = read_rules(rules_path)
    private_root = os.path.join(root, 'vfutils', 'src')
    problems = []

    def is_private(inc):
        head = inc.split('/', 1)[0]
        return head in subsystems and '/' in inc and os.path.isfile(os.path.join(private_root, inc))

    def layer_private(inc):
        head = inc.split('/', 1)[0]
        return head in layers and inc.startswith(head + '/src/')

    def report(path, number, inc, why):
        problems.append(f'{os.path.relpath(path, root)}:{number}: #include "{inc}": {why}')

    # The subsystems of the library.
    for name, (uses, lays, _) in subsystems.items():
        allowed_layers = closure(lays, layers)
        for public, folder in ((False, os.path.join(private_root, name)),
                               (True, os.path.join(root, 'vfutils', 'include', 'vfutils', name))):
            for path in files_under(folder):
                for number, inc in includes(path):
                    head, _, rest = inc.partition('/')
                    if not rest:
                        continue
                    if head == 'vfutils':
                        used = rest.split('/', 1)[0]
                        if ('/' in rest and used in subsystems and used != name and
                                used not in uses and
                                not (name == 'frame' and inc in subsystems[used][2])):
                            report(path, number, inc,
                                   f'subsystem {name} does not declare USES {used}')
                    elif head in subsystems and is_private(inc):
                        if public:
                            report(path, number, inc,
                                   f'a public header of {name} includes a private header')
                        elif head != name and not (name == 'frame' and
                                                   inc in subsystems[head][2]):
                            report(path, number, inc,
                                   f'private header of subsystem {head}; only {head} includes it'
                                   + ('' if name != 'frame' else
                                      f' (or the frame, when {head} lists it in PROCESS_OBJECTS)'))
                    elif head in layers and head not in allowed_layers:
                        report(path, number, inc, f'subsystem {name} does not declare LAYERS {head}')

    # The base layers include only themselves and the layers they declare.
    for layer, below in layers.items():
        allowed = closure(below, layers) | {layer}
        for path in files_under(os.path.join(root, layer)):
            for number, inc in includes(path):
                head = inc.split('/', 1)[0]
                if head == 'vfutils' or head in subsystems and is_private(inc):
                    report(path, number, inc, f'layer {layer} may not include the library above it')
                elif head in layers and head not in allowed:
                    report(path, number, inc, f'layer {layer} does not declare {head}')

    # Tests, benchmarks, fuzz targets and the tool use public headers only.
    for folder in ('tests', 'bench', 'fuzz', 'tools'):
        for path in files_under(os.path.join(root, folder)):
            for number, inc in includes(path):
                if is_private(inc) or layer_private(inc):
                    report(path, number, inc, 'a private header of the library')

    for line in problems:
        print(f'include check: {line}', file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
