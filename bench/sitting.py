#!/usr/bin/python3
"""One sitting of the speed and memory figures of bench/README.md: tsurf beside its peer,
numpy sampling plus VTK's flying edges (sampling and extraction only, no picture), for
F3 = sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x) over -3..3.

Runs, in this order: the peer at N = 25 and 101; tsurf_bench's whole and view-only runs;
fresh tsurf-render processes (the first run of a process, and its peak resident memory);
then prints the table in Markdown. Needs Debian's python3-numpy and python3-vtk9 (see
bench/README.md); a benchmark tool, not a test.

    /usr/bin/python3 bench/sitting.py [--build build] [--repetitions R]
"""

import argparse
import json
import os
import statistics
import subprocess
import time

import numpy as np
from vtkmodules.util.numpy_support import numpy_to_vtk
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkFiltersCore import vtkFlyingEdges3D

F1 = "x^2+y^2-1"
F3 = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)"
WORST = "sin(157*x)*sin(157*y)*sin(157*z)"
LOWER, UPPER = -3.0, 3.0


def f3(x, y, z):
    return (np.sin(3 * x) * np.cos(3 * y) + np.sin(3 * y) * np.cos(3 * z)
            + np.sin(3 * z) * np.cos(3 * x))


def peer_run(n):
    """Samples F3 and extracts f = 0 once; returns (milliseconds, triangles)."""
    start = time.perf_counter()
    axis = np.linspace(LOWER, UPPER, n)
    # VTK's image data has x fastest: index the grid as [z, y, x].
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
    values = f3(x, y, z)
    image = vtkImageData()
    image.SetDimensions(n, n, n)
    step = (UPPER - LOWER) / (n - 1)
    image.SetSpacing(step, step, step)
    image.SetOrigin(LOWER, LOWER, LOWER)
    image.GetPointData().SetScalars(numpy_to_vtk(values.ravel(), deep=False))
    edges = vtkFlyingEdges3D()
    edges.SetInputData(image)
    edges.SetValue(0, 0.0)
    edges.ComputeNormalsOff()
    edges.ComputeGradientsOff()
    edges.ComputeScalarsOff()
    edges.Update()
    triangles = edges.GetOutput().GetNumberOfPolys()
    return (time.perf_counter() - start) * 1000, triangles


def peer(n, repetitions):
    peer_run(n)  # warm-up: first touches
    times = [peer_run(n)[0] for _ in range(repetitions)]
    return statistics.median(times)


def bench_medians(build, repetitions):
    """Medians (ms) of tsurf_bench's whole and view-only runs, by benchmark name."""
    # SurfacePolygonise numbers its formulas on its own: F3 is its fourth.
    wanted = "BM_((WholeRun|ViewOnlyRun)/(0|2)|SampleFormula/2|SurfacePolygonise/3)/(25|101)/"
    result = subprocess.run(
        [os.path.join(build, "bench", "tsurf_bench"), f"--benchmark_filter={wanted}",
         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    medians = {}
    for row in json.loads(result.stdout)["benchmarks"]:
        if row.get("aggregate_name") == "median":
            # "BM_WholeRun/2/101/process_time/real_time" is kept as "BM_WholeRun/2/101".
            name = row["run_name"]
            for suffix in ("/process_time", "/real_time", "/manual_time"):
                name = name.split(suffix)[0]
            medians[name] = row["real_time"]
    return medians


def fresh_run(build, arguments):
    """One tsurf-render process: (its --stats total in ms, its peak resident memory in MB).
    /usr/bin/time measures the peak: a child forked from this process would count this
    process's own memory (numpy, VTK) as its peak."""
    peak_file = "/tmp/tsurf-sitting/peak"
    output = subprocess.run(
        ["/usr/bin/time", "-f", "%M", "-o", peak_file, os.path.join(build, "tsurf-render"),
         *arguments, "--stats"],
        capture_output=True, text=True).stdout
    with open(peak_file, encoding="ascii") as peak:
        kilobytes = int(peak.read().split()[-1])
    return json.loads(output)["ms"]["total"], kilobytes / 1024


def fresh(build, arguments, repetitions):
    runs = [fresh_run(build, arguments) for _ in range(repetitions)]
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--repetitions", type=int, default=11)
    arguments = parser.parse_args()
    r = arguments.repetitions
    load_before = os.getloadavg()
    scratch = "/tmp/tsurf-sitting"
    os.makedirs(scratch, exist_ok=True)
    picture = ["-o", os.path.join(scratch, "picture.png")]
    f3_101 = ["--formula", F3, "--nodes", "101", *picture]

    peer25, peer101 = peer(25, r), peer(101, r)
    bench = bench_medians(arguments.build, max(5, r // 2))
    first_f3, peak_f3 = fresh(arguments.build, f3_101, r)
    first_f1, _ = fresh(arguments.build, ["--nodes", "101", *picture], r)
    _, peak_mesh = fresh(arguments.build,
                         [*f3_101, "--mesh", os.path.join(scratch, "mesh.ply")], r)
    _, peak_worst = fresh(arguments.build, ["--formula", WORST, "--nodes", "101", *picture], 3)

    whole = {n: bench[f"BM_WholeRun/2/{n}"] for n in (25, 101)}
    # What the peer does of a run: the grid sampled and the triangles cut, no picture.
    extraction = {n: bench[f"BM_SampleFormula/2/{n}"] + bench[f"BM_SurfacePolygonise/3/{n}"]
                  for n in (25, 101)}
    rows = [
        ("view-only run F3, N = 101 (BM_ViewOnlyRun)", bench["BM_ViewOnlyRun/2/101"], "-",
         "<= 16 ms"),
        ("view-only run F1, N = 101", bench["BM_ViewOnlyRun/0/101"], "-", "<= 3 ms"),
        ("whole run F3, N = 101 (BM_WholeRun)", whole[101], peer101, f"<= {peer101 / 2:.1f} ms"),
        ("whole run F3, N = 25", whole[25], peer25, f"<= {peer25:.2f} ms"),
        ("its sampling and polygonising only (the peer's share), F3 N = 101", extraction[101],
         peer101, f"<= {peer101 / 2:.1f} ms"),
        ("the same, F3 N = 25", extraction[25], peer25, f"<= {peer25:.2f} ms"),
        ("first run in a fresh tsurf-render, F3 N = 101 (--stats total)", first_f3,
         "-", f"<= {1.5 * whole[101]:.1f} ms"),
        ("the same for F1", first_f1, "-", f"<= {1.5 * bench['BM_WholeRun/0/101']:.1f} ms"),
        ("peak resident memory, tsurf-render F3 N = 101 (MB)", peak_f3, "-", "<= 40"),
        ("the same with --mesh (MB)", peak_mesh, "-", "<= 52"),
        ("peak resident memory, worst case (MB)", peak_worst, "-", "<= 300"),
    ]
    print("| figure | tsurf | peer | target |")
    print("|---|---:|---:|---:|")
    for name, ours, theirs, target in rows:
        theirs = theirs if isinstance(theirs, str) else f"{theirs:.2f}"
        print(f"| {name} | {ours:.2f} | {theirs} | {target} |")
    print(f"\nwarm whole run F1, N = 101: {bench['BM_WholeRun/0/101']:.2f} ms; "
          f"load average (1, 5, 15 min) before {load_before}, after {os.getloadavg()}")


if __name__ == "__main__":
    main()
