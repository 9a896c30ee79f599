#!/usr/bin/env python3
"""Writes the installer's file lists from the staged folder: what the installer copies, and what the
uninstaller removes again (every file, then the folders, deepest first), so that nothing is left behind
and nothing else is touched."""
import os
import sys

stage, install_list, uninstall_list = sys.argv[1:4]
folders, files = [], []
for root, dirs, names in os.walk(stage):
    dirs.sort()
    rel = os.path.relpath(root, stage)
    rel = "" if rel == "." else rel.replace("/", "\\")
    if rel:
        folders.append(rel)
    files.extend((rel, n, os.path.join(root, n)) for n in sorted(names))

with open(install_list, "w", encoding="utf-8") as out:
    current = None
    for rel, name, path in files:
        if rel != current:
            out.write('SetOutPath "$INSTDIR%s"\n' % ("\\" + rel if rel else ""))
            current = rel
        out.write('File "%s"\n' % os.path.abspath(path))
    out.write('SetOutPath "$INSTDIR"\n')

with open(uninstall_list, "w", encoding="utf-8") as out:
    for rel, name, _ in files:
        out.write('Delete "$INSTDIR\\%s"\n' % (rel + "\\" + name if rel else name))
    for rel in sorted(folders, key=lambda f: -f.count("\\")):
        out.write('RMDir "$INSTDIR\\%s"\n' % rel)
