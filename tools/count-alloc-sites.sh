#!/bin/sh
# Lists the allocation call sites in src/ and, with --sweep, which of them the allocation-failure
# sweep (tests/test_alloc_sweep*.cpp) makes fail, and through which public operation.
#
# Usage: tools/count-alloc-sites.sh           list the sites
#        tools/count-alloc-sites.sh list DIR  list the sites of DIR/src instead (the script's test)
#        tools/count-alloc-sites.sh --sweep   also build build/alloc-sites (unoptimised, so every
#                                             call keeps its own frame), run the sweep there and
#                                             report covered / total
# A site counts as covered when the sweep injected a failure into that very call. The public
# operation is the outermost library frame of the failing call.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
mode=${1:-list}
if [ "$mode" = "list" ] && [ $# -ge 2 ]; then repo=$(cd "$2" && pwd); fi
build=build/alloc-sites
stacks=""

if [ "$mode" = "--sweep" ]; then
  command -v addr2line >/dev/null || { echo "addr2line not installed"; exit 1; }
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQZGUI_BUILD_TOOLS=OFF \
    -DCMAKE_CXX_FLAGS="-fno-inline -fno-optimize-sibling-calls" >/dev/null
  targets=$(for f in tests/test_alloc_sweep*.cpp; do basename "$f" .cpp; done)
  # shellcheck disable=SC2086
  cmake --build "$build" -j 4 --target $targets >/dev/null
  stacks=$(mktemp)
  for t in $targets; do
    QZTEST_FAILED_SITES=$stacks QZ_TESTDATA=$repo/tests/data "$build/tests/$t" --gtest_brief=1 >/dev/null ||
      { echo "$t failed; run it for details"; rm -f "$stacks"; exit 1; }
  done
elif [ "$mode" != "list" ]; then
  sed -n '2,11p' "$0"; exit 2
fi

python3 - "$repo" "$stacks" <<'EOF'
import os, re, subprocess, sys
from collections import defaultdict

repo, stacks = sys.argv[1], sys.argv[2]
# Allocators of the host layer, and the two set operations that allocate through it.
HOST = ["utMallocWithCheck", "utCallocWithCheck", "utMalloc", "utCalloc", "utStrdup",
        "nyMalloc", "nyCalloc", "utCreateSet", "utAddElementToSet"]
host_re = re.compile(r"\b(" + "|".join(HOST) + r")\s*\(")
# Allocation that bypasses the host layer: worth knowing about, not part of the sweep.
# (new MCallback goes through the class's own operator new, a utCalloc site listed above.)
other_re = re.compile(r"\b(std::)?(malloc|calloc|realloc|strdup)\s*\(|\bnew\s+(?!MCallback\b)[A-Za-z_:]|"
                      r"std::(string|vector|map|set|unordered_map|make_unique|make_shared)\b")
# The allocator itself being defined or declared: its name right after the return type. A line
# that merely starts with a return type (void *X::operator new(...) { return utCalloc(...); })
# still holds a call.
definition_re = re.compile(r"^(?:QZ_API\s+)?(?:void|char|utSet)\b[\s*]*$")

def code_of(line, in_comment):
    out, i = "", 0
    while i < len(line):
        if in_comment:
            j = line.find("*/", i)
            if j < 0: return out, True
            i, in_comment = j + 2, False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_comment, i = True, i + 2
        else:
            out += line[i]; i += 1
    return out, in_comment

sites, others = [], []
for root, _, files in sorted(os.walk(os.path.join(repo, "src"))):
    for name in sorted(files):
        if not name.endswith((".cpp", ".c", ".h")): continue
        path = os.path.join(root, name)
        rel = os.path.relpath(path, repo)
        in_comment = False
        with open(path, encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                code, in_comment = code_of(line.rstrip("\n"), in_comment)
                if not code.strip(): continue
                for m in host_re.finditer(code):
                    if definition_re.match(code[:m.start()]): continue
                    sites.append((rel, n, m.group(1)))
                if other_re.search(code) and not rel.startswith("src/host/"):
                    others.append((rel, n, code.strip()))

covered = defaultdict(set)
if stacks:
    records = []
    with open(stacks) as f:
        for line in f:
            parts = line.split()
            if parts: records.append((parts[0], [p.rsplit("+", 1) for p in parts[1:]]))
    lib = lambda module: os.path.basename(module).startswith("libqzgui")
    wanted = defaultdict(set)
    for _, frames in records:
        for module, off in frames:
            if lib(module): wanted[module].add(off)
    where = {}
    for module, offs in wanted.items():
        offs = sorted(offs)
        out = subprocess.run(["addr2line", "-a", "-f", "-i", "-C", "-e", module] + offs,
                             capture_output=True, text=True, check=True).stdout.splitlines()
        key, chain, i = None, [], 0
        while i < len(out):
            if re.match(r"^0x[0-9a-f]+$", out[i]):
                if key is not None: where[(module, key)] = chain
                key, chain, i = "0x%x" % int(out[i], 16), [], i + 1
                continue
            func, loc = out[i], out[i + 1] if i + 1 < len(out) else "??:0"
            loc = loc.split(" (")[0]
            file, _, num = loc.rpartition(":")
            chain.append((func, os.path.relpath(file, repo) if file.startswith("/") else file,
                          int(num) if num.isdigit() else 0))
            i += 2
        if key is not None: where[(module, key)] = chain
    site_keys = {(s[0], s[1]) for s in sites}
    for test, frames in records:
        resolved = [where.get((m, "0x%x" % int(o, 16)), []) for m, o in frames if lib(m)]
        flat = [entry for chain in resolved for entry in chain]
        # Every site on the failing stack fails with it (utStrdup's own call and its caller's).
        public = resolved[-1][-1][0] if resolved and resolved[-1] else "?"
        for _, f, n in flat:
            if (f, n) in site_keys: covered[(f, n)].add(public.split("(")[0])

width = max((len("%s:%d" % (s[0], s[1])) for s in sites), default=20)
for rel, n, alloc in sites:
    loc = "%s:%d" % (rel, n)
    if stacks:
        ops = covered.get((rel, n))
        mark = "covered  " + ", ".join(sorted(ops)) if ops else "NOT COVERED"
        print("%-*s  %-18s %s" % (width, loc, alloc, mark))
    else:
        print("%-*s  %s" % (width, loc, alloc))
print()
if stacks:
    n_cov = sum(1 for s in sites if (s[0], s[1]) in covered)
    print("allocation sites covered by the sweep: %d of %d" % (n_cov, len(sites)))
else:
    print("allocation sites: %d" % len(sites))
if others:
    print("\nallocation outside the host layer (not swept):")
    for rel, n, code in others:
        print("  %s:%d: %s" % (rel, n, code))
EOF
status=$?
[ -n "$stacks" ] && rm -f "$stacks"
exit $status
