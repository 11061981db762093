#!/usr/bin/env python3
"""Fails when a lower layer of src/ includes a header of a layer above it.

src/service has no widgets and includes only itself; src/controls, the shared
widgets, the theme and the page base, include only themselves and the service.
The shell and the subsystems sit above both.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
allowed = {
    "service": {"service"},
    "controls": {"controls", "service"},
}

found = []
for layer, folders in allowed.items():
    for path in sorted((root / "src" / layer).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = re.match(r'\s*#\s*include\s*"([^"/]+)/', line)
            if match and match.group(1) not in folders:
                found.append(f"{path.relative_to(root)}:{number}: {line.strip()}")

for entry in found:
    print(entry)
print(f"{len(found)} includes reach above their layer")
sys.exit(1 if found else 0)
