#!/usr/bin/env python3
"""Checks that every public header marks its interface with its layer's export macro.

Usage: check_exports.py <source root> [--fix]

Each layer builds with hidden visibility, so what a host may call must carry the layer's macro
(KORUTILS_EXPORT, ..., VFUTILS_EXPORT from "<layer>/Export.h"): classes and structs defined at
namespace scope, functions and extern variables declared there (not inline, constexpr or templates, which the
host compiles itself). Headers under a "detail" folder and namespaces named "detail" are the
library's own: not exported, and not checked.
Prints one line per unmarked declaration, naming the file and line, and exits 1 when there is
any; --fix inserts the macro and the include instead.

Usage: check_exports.py --libraries <shared library>...

Checks what built libraries export (nm -D): only names of their own, each under the library's
symbol version node. A standard-library or Boost symbol, exported, lets another object bind to
that library's copy; a GNU-unique symbol ('u') keeps the library mapped for good. Either keeps a
host's dlclose from unloading it. Prints one line per such symbol and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys

FOREIGN = re.compile(r'(^|\bfor |\bto )(std|__gnu_cxx|__cxxabiv1|boost)::')

LAYERS = {
    'korutils': ('korutils/include/korutils', 'KORUTILS_EXPORT'),
    'kormath': ('kormath/include/kormath', 'KORMATH_EXPORT'),
    'platform': ('platform/include/platform', 'PLATFORM_EXPORT'),
    'vectorimage': ('vectorimage/include/vectorimage', 'VECTORIMAGE_EXPORT'),
    'vfutils': ('vfutils/include/vfutils', 'VFUTILS_EXPORT'),
}
SKIP_PREFIXES = ('inline', 'constexpr', 'consteval', 'template', 'static', 'using', 'typedef',
                 'enum', 'namespace', '#', '//', '}', 'friend', 'extern template', 'return',
                 'public:', 'private:', 'protected:', 'concept', 'static_assert', '_Pragma')
CLASS = re.compile(r'^(\s*)(class|struct)\s+(\[\[[^\]]*\]\]\s*)?(?!\w+_EXPORT\b)([A-Za-z_]\w*)'
                   r'(\s+final)?\s*(:[^;{]*)?\{')
ATTRS = re.compile(r'^(\s*(?:\[\[[^\]]*\]\]\s*)*)')


def strip_comment(line):
    out, i, in_str = [], 0, None
    while i < len(line):
        c = line[i]
        if in_str:
            out.append(c)
            if c == '\\' and i + 1 < len(line):
                out.append(line[i + 1])
                i += 1
            elif c == in_str:
                in_str = None
        elif c in '"\'':
            in_str = c
            out.append(c)
        elif line.startswith('//', i):
            break
        else:
            out.append(c)
        i += 1
    return ''.join(out)


def statement_end(text):
    """Index of the first ';' or '{' outside parentheses, or None."""
    depth = 0
    for i, c in enumerate(text):
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif c in ';{' and depth == 0:
            return i
    return None


def top_level(text):
    """The text before a top-level '=' (an initialiser, not a default argument)."""
    depth = 0
    for i, c in enumerate(text):
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif c == '=' and depth == 0:
            before, after = text[:i], text[i + 1:i + 2]
            if before[-1:] in ('=', '<', '>', '!') or after == '=' or before.rstrip().endswith(
                    'operator'):
                continue
            return text[:i]
    return text


def process(path, macro, layer, fix):
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    problems = []
    # Scope stack: 'ns' for namespace and extern "C" blocks, 'other' for everything else.
    stack = []
    pending_ns = None
    statement = []  # (index, text) of the declaration being read at namespace scope
    in_block_comment = False
    in_directive = False  # the continuation lines of a preprocessor directive ("\\" at the end)
    after_template = False  # the line after "template <...>" declares a template
    skipping = False
    changed = False
    for index, raw in enumerate(lines):
        if in_directive:
            in_directive = raw.rstrip().endswith('\\')
            continue
        text = raw
        if in_block_comment:
            if '*/' in text:
                text = text.split('*/', 1)[1]
                in_block_comment = False
            else:
                continue
        code = strip_comment(text)
        if '/*' in code and '*/' not in code.split('/*', 1)[1]:
            code = code.split('/*', 1)[0]
            in_block_comment = True
        stripped = code.strip()
        at_namespace_scope = all(s in ('ns', 'detail') for s in stack)
        in_detail = 'detail' in stack
        if stripped.startswith('#'):
            in_directive = raw.rstrip().endswith('\\')
            continue
        if skipping:
            # The rest of a declaration that needs no marker (a using, an inline function, ...).
            skipping = statement_end(code) is None
        elif at_namespace_scope and stripped and not statement:
            is_ns = re.match(r'^(namespace\b|extern\s+"C"\s*(\{|$))', stripped)
            if is_ns:
                pending_ns = 'detail' if re.search(r'\bdetail\b', stripped) else 'ns'
            elif after_template:
                after_template = stripped.endswith('>') or stripped.endswith(',')
            elif stripped.startswith('template'):
                after_template = not stripped.endswith(';') and '{' not in stripped
            else:
                m = CLASS.match(code)
                if in_detail:
                    pass
                elif m and macro not in code:
                    problems.append((index, 'class'))
                    if fix:
                        at = m.end(3) if m.group(3) else m.end(2) + 1
                        lines[index] = raw[:at].rstrip() + ' ' + macro + ' ' + raw[at:].lstrip()
                        changed = True
                elif in_detail:
                    pass
                elif stripped.startswith(('using', 'typedef', 'static_assert', 'friend',
                                          'concept')):
                    skipping = statement_end(stripped) is None
                elif not stripped.startswith(SKIP_PREFIXES) and not stripped.startswith(
                        ('class ', 'struct ', 'union ', 'extern "C"', 'extern template',
                         '__attribute__')):
                    statement = [(index, code)]
                elif stripped.startswith('extern "C"') and '(' in stripped:
                    statement = [(index, code)]
        elif statement:
            statement.append((index, code))
        if statement:
            joined = ' '.join(t for _, t in statement)
            end = statement_end(joined)
            if end is not None:
                first_index, first = statement[0]
                head = joined[:end]
                is_function = joined[end] == ';' and re.search(r'\w\s*\(', top_level(head))
                is_variable = joined[end] == ';' and joined.lstrip().startswith('extern ')
                if (is_function or is_variable) and macro not in joined and (
                        'operator""' not in joined):
                    problems.append((first_index, 'function' if is_function else 'variable'))
                    if fix:
                        line = lines[first_index]
                        if line.lstrip().startswith('extern'):
                            word = 'extern "C"' if 'extern "C"' in line else 'extern'
                            pos = line.index(word) + len(word)
                            lines[first_index] = line[:pos] + ' ' + macro + line[pos:]
                        else:
                            m = ATTRS.match(line)
                            lines[first_index] = line[:m.end()] + macro + ' ' + line[m.end():]
                        changed = True
                statement = []
        for c in code:
            if c == '{':
                stack.append(pending_ns or 'other')
                pending_ns = None
            elif c == '}':
                if stack:
                    stack.pop()
            elif c == ';':
                pending_ns = None
    include = f'#include "{layer}/Export.h"'
    if (problems or any(macro in l for l in lines)) and include not in lines:
        if fix:
            # After the last include of the header's own block, else after #pragma once.
            last = max((i for i, l in enumerate(lines) if l.startswith('#include')), default=None)
            if last is None:
                last = next(i for i, l in enumerate(lines) if l.startswith('#pragma once'))
                lines.insert(last + 1, '')
                last += 1
            if last is not None and lines[last].startswith('#include <'):
                lines.insert(last + 1, '')
                last += 1
            lines.insert(last + 1, include)
            changed = True
        else:
            problems.append((0, f'missing {include}'))
    if changed:
        with open(path, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines))
    return problems


def check_libraries(paths):
    total = 0
    for path in paths:
        listing = subprocess.run(['nm', '-D', '--defined-only', '-C', path], check=True,
                                 capture_output=True, text=True).stdout
        for line in listing.splitlines():
            parts = line.split(' ', 2)
            if len(parts) < 3:
                continue
            kind, name = parts[1], parts[2]
            if kind == 'A':
                continue  # the version node itself
            why = None
            if kind == 'u':
                why = 'GNU-unique symbol'
            elif FOREIGN.search(name):
                why = 'third-party or standard-library symbol'
            elif '@' not in name:
                why = 'symbol without a version'
            if why:
                total += 1
                print(f'export check: {os.path.basename(path)}: {why}: {name}', file=sys.stderr)
    return 1 if total else 0


def main():
    if sys.argv[1:2] == ['--libraries']:
        return check_libraries(sys.argv[2:])
    root = sys.argv[1]
    fix = '--fix' in sys.argv[2:]
    total = 0
    for layer, (folder, macro) in LAYERS.items():
        for base, dirs, names in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != 'detail']
            for name in sorted(names):
                if not name.endswith('.h') or name == 'LogSites.h':
                    continue
                path = os.path.join(base, name)
                for index, kind in process(path, macro, layer, fix):
                    total += 1
                    if not fix:
                        print(f'export check: {os.path.relpath(path, root)}:{index + 1}: '
                              f'{kind} without {macro}', file=sys.stderr)
    if total and not fix:
        print(f'export check: {total} unmarked; python3 cmake/check_exports.py . --fix marks them',
              file=sys.stderr)
    return 1 if total and not fix else 0


if __name__ == '__main__':
    sys.exit(main())
