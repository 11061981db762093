#!/usr/bin/env python3
"""Fails when a non-ASCII literal is wrapped in QLatin1String or QLatin1Char.

The sources are UTF-8: a Chinese text inside QLatin1String("...") is read as
its UTF-8 bytes taken one by one as Latin-1 characters, so it never equals the
QString it is compared with. Write such texts as QStringLiteral or str().
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # no cache folder in the source tree
from lint_report import finish, sources  # noqa: E402

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")

literal = r'"(?:\\.|[^"\\\n])*"'
char = r"'(?:\\.|[^'\\\n])*'"
wrapped = re.compile(
    r"\bQLatin1(?:String|StringView)\s*\(\s*((?:" + literal + r"\s*)+)\)"
    r"|\bQLatin1Char\s*\(\s*(" + char + r")\s*\)"
    r"|(" + literal + r")_L1\b")

found = []
for path in sources(root, ("src", "tests", "tools", "bench", "moorcell"), {".cpp", ".h", ".hpp", ".cc"}):
    text = path.read_text(encoding="utf-8")
    for match in wrapped.finditer(text):
        body = next(group for group in match.groups() if group is not None)
        if any(ord(c) > 0x7F for c in body):
            line = text.count("\n", 0, match.start()) + 1
            found.append(f"{path.relative_to(root)}:{line}: {match.group(0)}")

finish(found, "non-ASCII literals wrapped in QLatin1String or QLatin1Char")
