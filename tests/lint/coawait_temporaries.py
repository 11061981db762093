#!/usr/bin/env python3
"""Fails when a co_await expression holds a lambda or a braced temporary.

GCC 12 destroys such temporaries twice when they appear inside a co_await
expression (a lambda converted to std::function, an aggregate built with
braces), which corrupts memory at run time. Bind them to a named local first.
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # no cache folder in the source tree
from lint_report import finish, sources  # noqa: E402

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")

found = []
for path in sources(root, ("src", "tests", "tools", "bench"), {".cpp"}):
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

finish(found, "co_await expressions hold a lambda or braced temporary")
