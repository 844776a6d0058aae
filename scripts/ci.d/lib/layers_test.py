"""Cases for layers.py, each on a small tree of its own in a temporary folder: a clean tree
passes, and a planted upward include, a sub-folder row broken, a header outside a single-header
entry and a table naming no row fail with the file, the include and the rule. Prints one line
per case and "self-test: N passed, N failed".
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402

TABLE = """# Architecture

| Folder | What it holds | May use |
|---|---|---|
| `src/core` | clock | nothing of ours |
| `src/config` | settings | core |
| `src/store` | tables | core, config |
| `src/patterns` | detectors | store |
| `src/sync` | upload | store, `patterns/pattern_types.h` |
| `src/nightly` | pipeline | sync, patterns |
| `src/apps` | mains | everything |
| `services/cloud` | server | core, store |
| `services/cloud/main` | command line | http, runtime |
| `services/cloud/http` | routes | api, portal, runtime |
| `services/cloud/api` | handlers | storage, runtime |
| `services/cloud/portal` | pages | storage, runtime |
| `services/cloud/storage` | engines | runtime |
| `services/cloud/runtime` | shared | core |
| `tests/` | tests | |

Text after the table | with | bars |
"""

# A tree that keeps every rule: own folder, a named row, rows reached through others, a single
# header, a file of services/cloud outside any sub-folder row, and includes of no row of ours.
CLEAN = {
    "src/core/clock.h": ['"core/utf8.h"', "<string>"],
    "src/core/utf8.h": [],
    "src/config/settings.h": ['"core/clock.h"'],
    "src/store/db.h": ['"config/settings.h"', '"core/clock.h"'],
    "src/patterns/pattern_types.h": [],
    "src/patterns/engine.h": ['"store/db.h"', '"patterns/pattern_types.h"'],
    "src/sync/run.cpp": ['"patterns/pattern_types.h"', '"store/db.h"', '"core/utf8.h"'],
    "src/nightly/pipeline.cpp": ['"sync/run.h"', '"patterns/engine.h"', '"core/clock.h"'],
    "src/sync/run.h": [],
    "src/apps/main.cpp": ['"nightly/pipeline.h"', '"services/cloud/main/admin.h"'],
    "src/nightly/pipeline.h": ['"generated/version.h"'],
    "services/cloud/main/admin.h": [
        '"services/cloud/http/server.h"', '"services/cloud/storage/schema.h"'],
    "services/cloud/http/server.h": [
        '"services/cloud/api/push.h"', '"services/cloud/portal/page.h"',
        '"services/cloud/runtime/log.h"'],
    "services/cloud/api/push.h": ['"services/cloud/storage/schema.h"', '"core/clock.h"'],
    "services/cloud/portal/page.h": ['"services/cloud/storage/schema.h"'],
    "services/cloud/storage/schema.h": ['"services/cloud/runtime/log.h"'],
    "services/cloud/runtime/log.h": ['"core/clock.h"'],
    "services/cloud/digest.cpp": ['"store/db.h"', '"config/settings.h"'],
}


def make_tree(root, files, table=TABLE):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "docs", "ARCHITECTURE.md"), "w", encoding="utf-8") as f:
        f.write(table)
    for path, includes in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write("#pragma once\n")
            for inc in includes:
                f.write(f"#include {inc}\n")


def run_case(files, table=TABLE, known=()):
    with tempfile.TemporaryDirectory(prefix="korvel-layers-") as root:
        make_tree(root, files, table)
        try:
            _, broken, _, met = layers.check(root, known)
        except layers.TableError as e:
            return [f"table: {e}"], []
    return broken, met


def with_(extra):
    files = dict(CLEAN)
    for path, includes in extra.items():
        files[path] = files.get(path, []) + includes
    return files


def main():
    results = []

    def case(name, ok, detail):
        results.append(ok)
        print(f"  {'✓' if ok else '✗'} {name}" + ("" if ok else f": {detail}"))

    broken, _ = run_case(CLEAN)
    case("a tree that keeps every rule passes", broken == [], broken)

    # Each planted include must fail, naming the file, its line, the include and the rule.
    planted = [
        ("an upward include (core includes store)", "src/core/utf8.h", '"store/db.h"',
         'src/core/utf8.h:2: #include "store/db.h": src/core may not use src/store '
         "(May use: nothing of ours)"),
        ("a sideways include (sync includes nightly)", "src/sync/run.cpp", '"nightly/pipeline.h"',
         'src/sync/run.cpp:5: #include "nightly/pipeline.h": src/sync may not use src/nightly '
         "(May use: store, patterns/pattern_types.h)"),
        ("a folder's other headers beside its single allowed one", "src/sync/run.h",
         '"patterns/engine.h"',
         'src/sync/run.h:2: #include "patterns/engine.h": src/sync may not use src/patterns '
         "(May use: store, patterns/pattern_types.h)"),
        ("storage up to http (longest folder wins)", "services/cloud/storage/schema.h",
         '"services/cloud/http/server.h"',
         'services/cloud/storage/schema.h:3: #include "services/cloud/http/server.h": '
         "services/cloud/storage may not use services/cloud/http (May use: runtime)"),
        ("the portal across to the api", "services/cloud/portal/page.h",
         '"services/cloud/api/push.h"',
         'services/cloud/portal/page.h:3: #include "services/cloud/api/push.h": '
         "services/cloud/portal may not use services/cloud/api (May use: storage, runtime)"),
        ("the shared runtime up to storage", "services/cloud/runtime/log.h",
         '"services/cloud/storage/schema.h"',
         'services/cloud/runtime/log.h:3: #include "services/cloud/storage/schema.h": '
         "services/cloud/runtime may not use services/cloud/storage (May use: core)"),
    ]
    for name, path, include, expected in planted:
        broken, _ = run_case(with_({path: [include]}))
        case(f"fails on {name}", broken == [expected], broken)

    broken, met = run_case(with_({"services/cloud/http/server.h": ['"src/sync/run.h"']}),
                           known=[("services/cloud", "src/sync/run.h")])
    case("a known exception passes and is reported", broken == [] and len(met) == 1, (broken, met))

    broken, _ = run_case(CLEAN, table=TABLE.replace("| store, `patterns", "| store, reports, `patterns"))
    case("a table naming no row fails", len(broken) == 1 and "reports" in broken[0], broken)

    broken, _ = run_case(with_({"src/extra/x.h": []}))
    case("a folder missing from the table fails",
         broken == ["src/extra/x.h: in no folder of the table"], broken)

    passed = sum(results)
    print(f"self-test: {passed} passed, {len(results) - passed} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
