#!/usr/bin/python3
"""One sitting of the fine mesh's figures (tsurf-render --mesh-resolution) beside its peer,
numpy sampling plus VTK's flying edges on the same nodes: F3, the gyroid
sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x) over -3..3, at R cells a side
(R + 1 nodes); and the volume of the sphere of radius 2, closed, against 32 pi / 3.

Each run is a fresh process; its wall time, CPU time (user + system) and peak resident
memory come from /usr/bin/time, so that this process's own memory (numpy, VTK) never
counts. On a machine shared with other work the wall time grows with the load; the CPU
time does not, and with both cores busy the wall time of tsurf's share of it is about half.
Needs Debian's python3-numpy and python3-vtk9; a benchmark tool, not a test.

    /usr/bin/python3 bench/fine_mesh.py [--build build] [--resolutions 400,1000]
"""

import argparse
import json
import math
import os
import subprocess
import sys
import time

F3 = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)"
SPHERE = "x^2+y^2+z^2-4"
LOWER, UPPER = -3.0, 3.0
SCRATCH = "/tmp/tsurf-fine-mesh"


def peer_child(nodes):
    """In a process of its own: samples F3 and cuts f = 0 once; prints ms and triangles."""
    import numpy as np
    from vtkmodules.util.numpy_support import numpy_to_vtk
    from vtkmodules.vtkCommonDataModel import vtkImageData
    from vtkmodules.vtkFiltersCore import vtkFlyingEdges3D
    start = time.perf_counter()
    axis = np.linspace(LOWER, UPPER, nodes)
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
    values = (np.sin(3 * x) * np.cos(3 * y) + np.sin(3 * y) * np.cos(3 * z)
              + np.sin(3 * z) * np.cos(3 * x))
    del x, y, z
    image = vtkImageData()
    image.SetDimensions(nodes, nodes, nodes)
    step = (UPPER - LOWER) / (nodes - 1)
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
    print(json.dumps({"ms": (time.perf_counter() - start) * 1000,
                      "triangles": edges.GetOutput().GetNumberOfPolys()}))


def timed(command):
    """Runs command under /usr/bin/time: (stdout, wall s, cpu s, peak MB)."""
    figures = os.path.join(SCRATCH, "time")
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", figures, *command],
                            capture_output=True, text=True)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.stderr}")
    with open(figures, encoding="ascii") as lines:
        user, system, kilobytes = lines.read().split()[-3:]
    return result.stdout, wall, float(user) + float(system), int(kilobytes) / 1024


def tsurf(build, formula, resolution, mesh, closed=False):
    command = [os.path.join(build, "tsurf-render"), "--formula", formula,
               "--def-x1", "-3", "--def-x2", "3", "--def-y1", "-3", "--def-y2", "3",
               "--def-z1", "-3", "--def-z2", "3", "--mesh", os.path.join(SCRATCH, mesh),
               "--mesh-resolution", str(resolution), "--stats"]
    if closed:
        command.append("--mesh-closed")
    out, wall, cpu, peak = timed(command)
    stats = json.loads(out)
    return stats, wall, cpu, peak


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--peer-child":
        peer_child(int(sys.argv[2]))
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--resolutions", default="400,1000")
    arguments = parser.parse_args()
    resolutions = [int(r) for r in arguments.resolutions.split(",")]
    os.makedirs(SCRATCH, exist_ok=True)
    load_before = os.getloadavg()
    print("| figure | wall s | CPU s | peak MB | triangles | notes |")
    print("|---|---:|---:|---:|---:|---|")
    for resolution in resolutions:
        if resolution <= 400:
            out, wall, cpu, peak = timed([sys.executable, __file__, "--peer-child",
                                          str(resolution + 1)])
            peer = json.loads(out)
            print(f"| peer F3, {resolution + 1} nodes | {wall:.2f} | {cpu:.2f} | {peak:.0f} | "
                  f"{peer['triangles']} | sampling and extraction {peer['ms'] / 1000:.2f} s |")
        for mesh in ("f3.stl", "f3.ply"):
            stats, wall, cpu, peak = tsurf(arguments.build, F3, resolution, mesh)
            fine = stats["fine_mesh"]
            print(f"| tsurf F3, R = {resolution}, {mesh[3:]} | {wall:.2f} | {cpu:.2f} | "
                  f"{peak:.0f} | {stats['mesh']['triangles']} | nodes evaluated "
                  f"{fine['nodes_evaluated']} of {fine['grid_nodes']}, boxes pruned "
                  f"{fine['boxes_pruned']}, point evaluations {fine['point_evaluations']} |")
    stats, wall, cpu, peak = tsurf(arguments.build, SPHERE, 400, "sphere.stl", closed=True)
    ball = 32 * math.pi / 3
    error = (stats["mesh"]["volume"] - ball) / ball * 100
    print(f"| tsurf sphere r = 2, R = 400, closed | {wall:.2f} | {cpu:.2f} | {peak:.0f} | "
          f"{stats['mesh']['triangles']} | volume error {error:.4f} %, boxes pruned "
          f"{stats['fine_mesh']['boxes_pruned']} |")
    print(f"\nload average (1, 5, 15 min) before {load_before}, after {os.getloadavg()}")


if __name__ == "__main__":
    main()
