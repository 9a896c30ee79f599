#!/usr/bin/env python3
"""Rewrites includes of platform headers (and Designer custom-widget headers) to their folder-qualified
spelling, "rtl/Files.h".  python3 scripts/include-spelling.py [--check]: --check changes nothing and fails
when a file would change (the format stage of test.sh runs it so)."""
import os, re, subprocess, sys
check = '--check' in sys.argv[1:]
os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
files = subprocess.check_output(['git', 'ls-files', '--cached', '--others', '--exclude-standard'], text=True).split()
files = [f for f in files if os.path.exists(f)]
mapping = {}
for f in files:
    parts = f.split('/')
    if len(parts) == 3 and parts[0] == 'platform' and (f.endswith('.h') or f.endswith('.inc')):
        name = parts[2]
        if name in mapping:
            sys.exit(f'two platform headers named {name}: {mapping[name]} and {f}')
        mapping[name] = f'{parts[1]}/{name}'
# names that a non-platform folder also has: an include of that name there means its own file
local = {}
for f in files:
    if not f.startswith('platform/') or '/tests/' in f:
        d, name = os.path.split(f)
        if name in mapping:
            local.setdefault(d, set()).add(name)
pat = re.compile(r'^(\s*#\s*include\s*)[<"]([A-Za-z0-9_.]+)[">]', re.M)
changed = 0
for f in files:
    ui = f.endswith('.ui')
    if not ui and not re.search(r'\.(cpp|h|c|inc|mm)$', f):
        continue
    text = open(f, encoding='utf-8').read()
    d = os.path.dirname(f)
    if ui:  # Qt Designer's custom widgets name their header
        new = re.sub(r'<header>([A-Za-z0-9_.]+)</header>',
                     lambda m: f'<header>{mapping[m.group(1)]}</header>' if m.group(1) in mapping and m.group(1) not in local.get(d, ()) else m.group(0), text)
        if new != text:
            if check:
                print(f'{f}: a custom widget header is not named by its folder')
            else:
                open(f, 'w', encoding='utf-8').write(new)
            changed += 1
        continue
    def sub(m):
        name = m.group(2)
        if name not in mapping or name in local.get(d, ()):
            return m.group(0)
        return f'{m.group(1)}"{mapping[name]}"'
    new = pat.sub(sub, text)
    if new != text:
        if check:
            print(f'{f}: a platform header is included without its folder')
        else:
            open(f, 'w', encoding='utf-8').write(new)
        changed += 1
if check:
    sys.exit(1 if changed else 0)
print(f'{changed} files rewritten, {len(mapping)} platform headers')
