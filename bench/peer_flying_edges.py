#!/usr/bin/python3
"""The peer of tsurf's whole run: numpy samples the formula on the same grid, VTK's flying
edges cuts the surface f = 0 out of it (no picture, no normals). Prints the median wall time
in milliseconds of sampling plus extraction, and the triangle count, for each size.

Needs Debian's python3-numpy and python3-vtk9 (see bench/README.md); a benchmark tool, not a
test.

    /usr/bin/python3 bench/peer_flying_edges.py [--repetitions R] [N ...]
"""

import argparse
import statistics
import time

import numpy as np
from vtkmodules.util.numpy_support import numpy_to_vtk
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkFiltersCore import vtkFlyingEdges3D

# F3 of bench/README.md over -3..3 on every axis.
LOWER, UPPER = -3.0, 3.0


def f3(x, y, z):
    return (np.sin(3 * x) * np.cos(3 * y) + np.sin(3 * y) * np.cos(3 * z)
            + np.sin(3 * z) * np.cos(3 * x))


def one_run(n):
    """Samples and extracts once; returns (seconds, triangles)."""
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
    return time.perf_counter() - start, triangles


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sizes", nargs="*", type=int, default=[25, 51, 101])
    parser.add_argument("--repetitions", type=int, default=21)
    arguments = parser.parse_args()
    for n in arguments.sizes:
        one_run(n)  # warm-up: imports, first touches
        times = []
        triangles = 0
        for _ in range(arguments.repetitions):
            seconds, triangles = one_run(n)
            times.append(seconds * 1000)
        print(f"peer F3 N={n}: median {statistics.median(times):.2f} ms "
              f"(min {min(times):.2f}, max {max(times):.2f}, {arguments.repetitions} runs), "
              f"{triangles} triangles")


if __name__ == "__main__":
    main()
