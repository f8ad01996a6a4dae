#!/usr/bin/env python3
"""Ratio table of one pinned benchmark run (bench/run-pinned.sh): every target of bench/README.md
with its measured ratio, taken from the medians of the same run, and the per-item scaling checks.
Usage: ratios.py <directory with bench_*.json>"""
import json
import os
import sys

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(directory):
    runs = {}
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(directory, name)) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("aggregate_name", "median") != "median":
                    continue
                key = b["run_name"] if "run_name" in b else b["name"]
                b["seconds"] = b["real_time"] * UNIT[b["time_unit"]]
                runs[key] = b
    return runs


def main():
    runs = load(sys.argv[1])
    rows = []

    def t(name):
        return runs[name]["seconds"] if name in runs else None

    def ratio(label, num, den, target, higher=True, scale=1.0):
        a, b = t(num), t(den)
        if a is None or b is None:
            rows.append((label, "not run (peer missing)", target, "-"))
            return
        r = a / b * scale
        met = r >= target if higher else r <= target
        rows.append((label, "%.2f" % r, ("at least " if higher else "at most ") + "%g" % target,
                     "met" if met else "NOT met"))

    # Sub-matrix extraction.
    names = {0: "double", 1: "u8", 2: "u16"}
    paths = {0: "index", 1: "colormapped", 2: "RGB"}
    sizes = [500, 1000, 1024, 1032, 2048, 2056, 4096, 4100]
    for p in range(3):
        for ec in range(3):
            cost = [t("BM_Extract<true>/%d/%d/%d" % (m, ec, p)) for m in sizes]
            if None in cost:
                continue
            per = [c / (m * m) for c, m in zip(cost, sizes)]
            worst = 0.0
            for i in range(len(sizes)):
                near = [per[j] for j in (i - 1, i + 1) if 0 <= j < len(sizes)]
                worst = max(worst, per[i] / min(near))
            label = "extract %s %s: worst cost per pixel / best neighbour" % (names[ec], paths[p])
            rows.append((label, "%.2f" % worst, "at most 1.3", "met" if worst <= 1.3 else "NOT met"))
            rows.append(("extract %s %s: ns per pixel at %s" % (names[ec], paths[p], "/".join(map(str, sizes))),
                         " / ".join("%.2f" % (x * 1e9) for x in per), "scaling", "-"))
            for m, target in ((4096, 8), (4100, 5)):
                ratio("extract %s %s M=%d: plain loop / ours" % (names[ec], paths[p], m),
                      "BM_Extract<false>/%d/%d/%d" % (m, ec, p), "BM_Extract<true>/%d/%d/%d" % (m, ec, p), target)
            ratio("extract %s %s M=4096: OpenCV / ours" % (names[ec], paths[p]),
                  "BM_OpenCV/4096/%d/%d" % (ec, p), "BM_Extract<true>/4096/%d/%d" % (ec, p), 2.5)
    ratio("extract u8 index 4096: memset of the destination / ours", "BM_Memset/4096/4", "BM_Extract<true>/4096/1/0", 0.25)

    # Resampling.
    ratio("InterpolateImage32to32 2x up: memset / ours", "BM_Memset/4096/4", "BM_Interpolate<32>/2048/4096", 0.65)
    ratio("InterpolateImage32to32 2x up: pixman nearest / ours", "BM_Pixman<PIXMAN_a8r8g8b8, 4>/2048/4096",
          "BM_Interpolate<32>/2048/4096", 1.8)
    ratio("InterpolateImage32to32 4x down: sampled-row line reads / ours", "BM_SampledRowLines/4096/1024",
          "BM_Interpolate<32>/4096/1024", 0.5)
    small, large = t("BM_Interpolate<32>/256/512"), t("BM_Interpolate<32>/2048/4096")
    if small and large:
        rows.append(("InterpolateImage32to32 2x up: ns per pixel 512^2 / 4096^2",
                     "%.3f / %.3f" % (small / 512 ** 2 * 1e9, large / 4096 ** 2 * 1e9), "scaling", "-"))

    # Markers: each benchmark times its own floor loop in the same run.
    for name, b in sorted(runs.items()):
        if name.startswith("BM_DrawMarkers"):
            r = b.get("vs_floor")
            ok = r is not None and r >= 0.8 and b.get("allocations", 1) == 0 and b.get("same_calls", 0) == 1
            rows.append(("markers %s: floor loop / ours (allocations %d)" % (name.split("/", 1)[1].replace("/manual_time", ""),
                                                                               b.get("allocations", -1)),
                         "%.2f" % r, "at least 0.8", "met" if ok else "NOT met"))

    # Polygons.
    ratio("FillInterpPoly 1000-vertex star (shaded): cairo flat fill / ours", "BM_Cairo_FlatFill_Star",
          "BM_FillInterpPoly_Star/shaded:1", 1.0)
    ratio("FillInterpPoly 10^4 small triangles: cairo mesh Gouraud / ours", "BM_Cairo_MeshGouraud_Triangles",
          "BM_FillInterpPoly_Triangles", 15)
    ratio("WarpTriangle 10^4 triangles: cairo textured / ours", "BM_Cairo_TexturedTriangles", "BM_WarpTriangle", 15)
    a, b = t("BM_FillInterpPoly_TrianglesCached/spread:64"), t("BM_FillInterpPoly_Triangles")
    if a and b:
        rows.append(("FillInterpPoly triangles: time packed in 64^2 / scattered over 2048^2", "%.2f" % (a / b),
                     "scaling", "-"))

    # Quantiser and dithering.
    for side in (1024, 4096):
        ratio("vmquant_wrapper %d^2: ours / floor" % side, "BM_Vmquant/%d" % side, "BM_VmquantFloor/%d" % side, 1.5,
              higher=False)
        ratio("vmquant_wrapper %d^2: libimagequant speed 10 / ours" % side, "BM_LibImageQuant/%d" % side,
              "BM_Vmquant/%d" % side, 15)
        ratio("vmquant_wrapper %d^2: ImageMagick quantize / ours" % side, "BM_MagickQuantize/%d" % side,
              "BM_Vmquant/%d" % side, 30)
        ratio("dither_wrapper %d^2: ours / floor" % side, "BM_Dither/%d" % side, "BM_DitherFloor/%d" % side, 1.5,
              higher=False)
        ratio("dither_wrapper %d^2: ImageMagick Floyd-Steinberg / ours" % side, "BM_MagickDitherRemap/%d" % side,
              "BM_Dither/%d" % side, 50)
    for what in ("Vmquant", "Dither"):
        a, b = t("BM_%s/1024" % what), t("BM_%s/4096" % what)
        if a and b:
            rows.append(("%s: ns per pixel 1024^2 / 4096^2" % what,
                         "%.2f / %.2f" % (a / 1024 ** 2 * 1e9, b / 4096 ** 2 * 1e9), "scaling", "-"))

    # Text.
    ratio("guiStringWidthDPI: ours / flat-table loop", "BM_guiStringWidthDPI", "BM_FlatTables", 1.1, higher=False)
    ratio("guiStringWidthDPI: FreeType + HarfBuzz / ours", "BM_FreeTypeHarfBuzz", "BM_guiStringWidthDPI", 70)

    print("| Measure | Ratio | Target | |")
    print("|---|---|---|---|")
    for r in rows:
        print("| %s | %s | %s | %s |" % r)


if __name__ == "__main__":
    main()
