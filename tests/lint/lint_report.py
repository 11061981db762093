"""What the lint checks share: the source files they read and how they end."""
import pathlib
import sys


def sources(root, folders, suffixes):
    """The files below root's folders whose names end in one of suffixes, in order."""
    return sorted(p for folder in folders for p in (pathlib.Path(root) / folder).rglob("*") if p.suffix in suffixes)


def finish(found, what):
    """Prints each finding and their count, then exits: 1 when anything was found."""
    for entry in found:
        print(entry)
    print(f"{len(found)} {what}")
    sys.exit(1 if found else 0)
