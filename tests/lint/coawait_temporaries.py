#!/usr/bin/env python3
"""Fails when a co_await expression holds a lambda or a braced temporary.

GCC 12 destroys such temporaries twice when they appear inside a co_await
expression (a lambda converted to std::function, an aggregate built with
braces), which corrupts memory at run time. Bind them to a named local first.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
sources = [p for folder in ("src", "tests", "tools", "bench") for p in (root / folder).rglob("*.cpp")]

found = []
for path in sorted(sources):
    text = path.read_text(encoding="utf-8")
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    for match in re.finditer(r"\bco_await\b", text):
        depth, end = 0, match.end()
        while end < len(text):
            c = text[end]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    break
                depth -= 1
            elif c == ";" and depth == 0:
                break
            end += 1
        statement = text[match.start():end]
        if "{" in statement:
            line = text.count("\n", 0, match.start()) + 1
            found.append(f"{path.relative_to(root)}:{line}: {' '.join(statement.split())[:160]}")

for entry in found:
    print(entry)
print(f"{len(found)} co_await expressions hold a lambda or braced temporary")
sys.exit(1 if found else 0)
