"""Checks every `#include "..."` of ours in src/ and services/ against the "May use" column of
the folder table in docs/ARCHITECTURE.md.

A file belongs to the row of the longest folder that holds it (a row for services/cloud/http
wins over one for services/cloud). A row may include its own folder, and every row it may use,
and what those may use in turn. A "May use" cell lists row names: "core" is src/core, a sibling
row comes first ("storage" in a services/cloud/http row is services/cloud/storage), and a full
folder such as src/core is taken as written. "nothing of ours" and "everything" mean what they
say; an entry holding a slash and ending in .h allows that one header and nothing else of its
folder.

    python3 layers.py ROOT [--known FOLDER:HEADER ...]

Prints each include that breaks a rule with its file, line, include and rule, each known
exception it met, and a last line "files: N checked, N broken". Exit status 1 when an include
breaks a rule or the table cannot be read.
"""

import os
import re
import sys

SOURCE_ROOTS = ("src", "services")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
# Where `#include "a/b.h"` is looked for, in order: the include roots the build sets.
INCLUDE_ROOTS = ("src", "")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class TableError(Exception):
    pass


def read_table(doc_path):
    """Rows of the folder table: {folder: [entries]} with entries as written (None: no cell)."""
    rows = {}
    header_seen = False
    with open(doc_path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.lstrip().startswith("|") or len(cells) < 3:
                if header_seen and rows:
                    break  # the table has ended
                continue
            if cells[0] == "Folder" and cells[2] == "May use":
                header_seen = True
                continue
            if not header_seen or set(cells[0]) <= set("-: "):
                continue
            folder = cells[0].strip("`").strip().rstrip("/")
            if not folder.startswith(SOURCE_ROOTS):
                continue
            may_use = cells[2].replace("`", "").strip()
            rows[folder] = [e.strip() for e in may_use.split(",") if e.strip()]
    if not rows:
        raise TableError(f"{doc_path}: no folder table with a \"May use\" column")
    return rows


def resolve_name(name, row, rows):
    """The row folder (or single header) a "May use" entry names, seen from `row`."""
    if "/" in name and name.endswith(".h"):
        return ("header", name)
    if "/" in name:
        if name in rows:
            return ("folder", name)
        raise TableError(f"row {row}: \"{name}\" is no row of the table")
    candidates = [os.path.dirname(row) + "/" + name] + [r + "/" + name for r in SOURCE_ROOTS]
    for folder in candidates:
        if folder in rows:
            return ("folder", folder)
    raise TableError(f"row {row}: \"{name}\" names no row of the table")


def allowed_sets(rows):
    """Per row: the folders and single headers it may include, its own folder included."""
    direct = {}
    for row, entries in rows.items():
        targets = set()
        if entries == ["everything"]:
            targets = {("folder", r) for r in rows}
        elif entries != ["nothing of ours"]:
            targets = {resolve_name(e, row, rows) for e in entries}
        direct[row] = targets
    closed = {}
    for row in rows:
        seen = {("folder", row)}
        todo = list(direct[row])
        while todo:
            target = todo.pop()
            if target in seen:
                continue
            seen.add(target)
            if target[0] == "folder":
                todo.extend(direct[target[1]])
        closed[row] = seen
    return closed


def row_of(path, rows):
    """The longest row folder holding `path` (relative, with slashes), or None."""
    best = None
    for folder in rows:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def resolve_include(root, source, include):
    """The included file relative to root, or None when it is not one of ours."""
    for base in (os.path.dirname(source),) + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, include)) if base else include
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def check(root, known=()):
    """(files checked, broken include lines, files holding one, known exceptions met)."""
    rows = read_table(os.path.join(root, "docs", "ARCHITECTURE.md"))
    allowed = allowed_sets(rows)
    broken, met = [], []
    broken_files = set()
    files = 0
    for top in SOURCE_ROOTS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                row = row_of(source, rows)
                if row is None:
                    broken.append(f"{source}: in no folder of the table")
                    broken_files.add(source)
                    continue
                files += 1
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    for lineno, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        target = resolve_include(root, source, m.group(1))
                        if target is None:
                            continue
                        target_row = row_of(target, rows)
                        if target_row is None or ("folder", target_row) in allowed[row]:
                            continue
                        if ("header", m.group(1)) in allowed[row]:
                            continue
                        exception = next((k for k in known if row_of(source, {k[0]: 1})
                                          and k[1] == m.group(1)), None)
                        where = f"{source}:{lineno}: #include \"{m.group(1)}\""
                        if exception:
                            met.append((exception, f"{where} (known exception of {exception[0]})"))
                            continue
                        may = ", ".join(rows[row]) or "nothing of ours"
                        broken.append(f"{where}: {row} may not use {target_row} "
                                      f"(May use: {may})")
                        broken_files.add(source)
    return files, broken, len(broken_files), met


def main(argv):
    if len(argv) < 2:
        print("usage: layers.py ROOT [--known FOLDER:HEADER ...]", file=sys.stderr)
        return 2
    known = []
    args = argv[2:]
    while args:
        if args[0] != "--known" or len(args) < 2 or ":" not in args[1]:
            print(f"unexpected argument: {args[0]}", file=sys.stderr)
            return 2
        folder, header = args[1].split(":", 1)
        known.append((folder, header))
        args = args[2:]
    try:
        files, broken, broken_files, met = check(argv[1], known)
    except (TableError, OSError) as e:
        print(f"layers: {e}")
        return 1
    for _, line in met:
        print(f"  known: {line}")
    for folder, header in known:
        if (folder, header) not in {exception for exception, _ in met}:
            print(f"  no longer met, drop it from the known list: {folder}:{header}")
    for line in broken:
        print(f"  broken: {line}")
    print(f"files: {files} checked, {broken_files} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
