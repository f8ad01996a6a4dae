#!/usr/bin/env python3
"""Size cliffs of the BM_ExtractSweep family: for every path (element class x path), each
size's ns_per_pixel against its two neighbours in the sweep: the worst, then every other size
above both neighbours by more than the threshold.
Usage: sweep.py <bench_image.json> [threshold, default 1.3]"""
import json
import sys

PATHS = {0: "indexed", 1: "mapped", 2: "rgb"}
CLASSES = {0: "double", 1: "u8", 2: "u16"}


def main():
    threshold = float(sys.argv[2]) if len(sys.argv) > 2 else 1.3
    cost = {}
    with open(sys.argv[1]) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name", "median") != "median":
                continue
            name = b.get("run_name", b["name"])
            if not name.startswith("BM_ExtractSweep/"):
                continue
            m, ec, p = (int(x) for x in name.split("/")[1:4])
            cost.setdefault((p, ec), {})[m] = b["ns_per_pixel"]
    for (p, ec), by_size in sorted(cost.items()):
        sizes = sorted(by_size)
        worst = []
        for k, m in enumerate(sizes):
            near = [by_size[sizes[q]] for q in (k - 1, k + 1) if 0 <= q < len(sizes)]
            # A cliff stands above both neighbours: the ratio against the dearer of them.
            worst.append((by_size[m] / max(near), by_size[m] / min(near), m, by_size[m], near))
        worst.sort(reverse=True)
        for k, (r, rb, m, c, near) in enumerate(worst):
            if k > 0 and r <= threshold:
                break
            label = f"{CLASSES[ec]:6} {PATHS[p]:8} worst" if k == 0 else f"{'':15}  also"
            print(f"{label} M = {m:4}: {c:.3f} ns/px, neighbours " + " ".join(f"{x:.3f}" for x in near)
                  + f", {r:.2f}x the dearer, {rb:.2f}x the best")


if __name__ == "__main__":
    main()
