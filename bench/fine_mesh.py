#!/usr/bin/python3
"""One sitting of the fine mesh's figures (tsurf-render --mesh-resolution) beside its peer,
numpy sampling plus VTK's flying edges on the same nodes: F3, the gyroid
sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x) over -3..3, at R cells a side
(R + 1 nodes); and the volume of the sphere of radius 2, closed, against 32 pi / 3, with
a torus's and an ellipsoid's beside it.

Each run is a fresh process; its wall time, CPU time (user + system) and peak resident
memory come from /usr/bin/time, so that this process's own memory (numpy, VTK) never
counts. On a machine shared with other work the wall time grows with the load; the CPU
time does not, and with both cores busy the wall time of tsurf's share of it is about half.
Needs Debian's python3-numpy and python3-vtk9; a benchmark tool, not a test.

With --shape, the shape's figures instead: how far the true creases and corners of a cube
and an octahedron whose faces miss the node planes lie from the mesh; the share of the
triangles of ln(x)+y farther than a tenth of a cell from f = 0; the edges and vertices of
closed solids that are not manifold, by the file's own vertex numbers and with vertices at
one place merged (as a reader of STL sees them). Each figure for the fine mesh, for
today's mesh of the run's grid (101 nodes, no --mesh-resolution) and for the peer on the
fine mesh's nodes (its grid padded with outside nodes, so that its solids close).

    /usr/bin/python3 bench/fine_mesh.py [--build build] [--resolutions 400,1000]
    /usr/bin/python3 bench/fine_mesh.py --shape [--build build] [--resolutions 64,100]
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
# Closed solids whose volume is known, the sphere's the one with a target: a torus of radii 2
# and 0.7 and an ellipsoid of semi-axes 2, 1.5 and 1 tell whether a gain is the sphere's own.
SOLIDS = (("sphere r = 2", SPHERE, 32 * math.pi / 3),
          ("torus 2, 0.7", "(x^2+y^2+z^2+4-0.49)^2-16*(x^2+y^2)", 2 * math.pi ** 2 * 2 * 0.49),
          ("ellipsoid 2, 1.5, 1", "x^2/4+y^2/2.25+z^2-1", 4 * math.pi))
LOWER, UPPER = -3.0, 3.0
SCRATCH = "/tmp/tsurf-fine-mesh"


def flying_edges(values, spacing, origin):
    """VTK's flying edges at 0 over values (indexed z, y, x) on nodes spacing apart from
    origin (x, y, z): the output, without normals, gradients or scalars."""
    from vtkmodules.util.numpy_support import numpy_to_vtk
    from vtkmodules.vtkCommonDataModel import vtkImageData
    from vtkmodules.vtkFiltersCore import vtkFlyingEdges3D
    image = vtkImageData()
    image.SetDimensions(values.shape[2], values.shape[1], values.shape[0])
    image.SetSpacing(*spacing)
    image.SetOrigin(*origin)
    image.GetPointData().SetScalars(numpy_to_vtk(values.ravel(), deep=False))
    edges = vtkFlyingEdges3D()
    edges.SetInputData(image)
    edges.SetValue(0, 0.0)
    edges.ComputeNormalsOff()
    edges.ComputeGradientsOff()
    edges.ComputeScalarsOff()
    edges.Update()
    return edges.GetOutput()


def peer_child(nodes):
    """In a process of its own: samples F3 and cuts f = 0 once; prints ms and triangles."""
    import numpy as np
    start = time.perf_counter()
    axis = np.linspace(LOWER, UPPER, nodes)
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
    values = (np.sin(3 * x) * np.cos(3 * y) + np.sin(3 * y) * np.cos(3 * z)
              + np.sin(3 * z) * np.cos(3 * x))
    del x, y, z
    step = (UPPER - LOWER) / (nodes - 1)
    out = flying_edges(values, (step, step, step), (LOWER, LOWER, LOWER))
    print(json.dumps({"ms": (time.perf_counter() - start) * 1000,
                      "triangles": out.GetNumberOfPolys()}))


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


# The solids and surfaces of the shape's figures: tsurf's formula, numpy's, the box.
CUBE = ("(abs(x)+abs(y)+abs(abs(x)-abs(y)))/4+abs(z)/2"
        "+abs((abs(x)+abs(y)+abs(abs(x)-abs(y)))/2-abs(z))/2-1")
OFF_PLANES = ((-1.3712, 1.3127), (-1.2893, 1.3541), (-1.3317, 1.3009))
SHAPES = {
    "cube": (CUBE, lambda x, y, z: np.maximum(np.maximum(abs(x), abs(y)), abs(z)) - 1,
             OFF_PLANES),
    "octahedron": ("abs(x)+abs(y)+abs(z)-1", lambda x, y, z: abs(x) + abs(y) + abs(z) - 1,
                   OFF_PLANES),
    "ln(x)+y": ("ln(x)+y", lambda x, y, z: np.log(x) + y, ((-2, 2),) * 3),
    "Whitney umbrella": ("x^2-y^2*z", lambda x, y, z: x * x - y * y * z, ((-3, 3),) * 3),
    "x*y*z": ("x*y*z", lambda x, y, z: x * y * z, ((-3, 3),) * 3),
    "cone": ("x^2+y^2-z^2", lambda x, y, z: x * x + y * y - z * z, ((-3, 3),) * 3),
}
np = None  # numpy, imported where the shape's figures need it


def read_obj(path):
    """The vertices and triangles (by number from 0) of an OBJ file tsurf wrote."""
    points, triangles = [], []
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if line.startswith("v "):
                points.append([float(v) for v in line.split()[1:4]])
            elif line.startswith("f "):
                triangles.append([int(v.split("/")[0]) - 1 for v in line.split()[1:4]])
    return np.array(points).reshape(-1, 3), np.array(triangles, dtype=np.int64).reshape(-1, 3)


def cut_tsurf(build, name, resolution, closed):
    """tsurf's mesh of a shape, fine at resolution, or of the run's grid of 101 nodes when
    resolution is None: points, triangles, cell size."""
    formula, _, box = SHAPES[name]
    path = os.path.join(SCRATCH, "shape.obj")
    command = [os.path.join(build, "tsurf-render"), "--formula", formula, "--mesh", path]
    for axis, (low, high) in zip("xyz", box):
        command += [f"--def-{axis}1", str(low), f"--def-{axis}2", str(high)]
    if resolution is None:
        command += ["--nodes", "101"]
    else:
        command += ["--mesh-resolution", str(resolution)]
    if closed:
        command.append("--mesh-closed")
    result = subprocess.run(command + ["-o", os.path.join(SCRATCH, "shape.png")],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"tsurf-render failed: {result.stderr}")
    longest = max(high - low for low, high in box)
    return (*read_obj(path), longest / (resolution if resolution is not None else 100))


def cut_peer(name, resolution):
    """The peer's mesh of a shape on the nodes tsurf's fine mesh samples at resolution, its
    grid padded with a layer of outside nodes: points, triangles, cell size."""
    from vtkmodules.util.numpy_support import vtk_to_numpy
    _, field, box = SHAPES[name]
    longest = max(high - low for low, high in box)
    cell = longest / resolution
    axes = []
    for low, high in box:
        cells = max(1, math.ceil((high - low) / longest * resolution - 1e-9))
        axes.append(np.linspace(low, high, cells + 1))
    z, y, x = np.meshgrid(axes[2], axes[1], axes[0], indexing="ij")
    with np.errstate(all="ignore"):
        values = field(x, y, z)
    # Undefined nodes lie outside, as tsurf takes them.
    values = np.pad(np.nan_to_num(values, nan=1.0, posinf=1.0, neginf=-1.0), 1,
                    constant_values=1.0)
    # The grid is not uniform where a side's cells are not whole: each axis has its step.
    steps = [a[1] - a[0] for a in axes]
    out = flying_edges(values, steps, [a[0] - step for a, step in zip(axes, steps)])
    points = vtk_to_numpy(out.GetPoints().GetData()).astype(float)
    triangles = vtk_to_numpy(out.GetPolys().GetConnectivityArray()).reshape(-1, 3)
    return points, triangles.astype(np.int64), cell


def segment_distance(p, a, b):
    d = b - a
    length = np.einsum("ij,ij->i", d, d)
    u = np.clip(np.einsum("ij,ij->i", p - a, d) / np.where(length > 0, length, 1), 0, 1)
    return np.linalg.norm(p - (a + u[:, None] * d), axis=1)


def mesh_distance(points, triangles, p, cell):
    """The distance from p to the nearest triangle, in cells."""
    a, b, c = (points[triangles[:, m]] for m in range(3))
    near = np.all(np.abs(a - p) < 3 * cell, axis=1)
    if not near.any():
        return math.inf
    a, b, c = a[near], b[near], c[near]
    n = np.cross(b - a, c - a)
    area = np.einsum("ij,ij->i", n, n)
    inside = area > 0
    for s, t in ((a, b), (b, c), (c, a)):
        inside &= np.einsum("ij,ij->i", np.cross(t - s, p - s), n) >= 0
    plane = np.abs(np.einsum("ij,ij->i", p - a, n)) / np.sqrt(np.where(area > 0, area, 1))
    sides = np.minimum(np.minimum(segment_distance(p, a, b), segment_distance(p, b, c)),
                       segment_distance(p, c, a))
    return float(np.where(inside, plane, sides).min()) / cell


def solid_edges(name):
    if name == "cube":
        edges = []
        for axis in range(3):
            for u in (-1, 1):
                for v in (-1, 1):
                    ends = np.zeros((2, 3))
                    ends[:, axis] = (-1, 1)
                    ends[:, (axis + 1) % 3] = u
                    ends[:, (axis + 2) % 3] = v
                    edges.append(ends)
        return edges
    corners = [np.array(c, dtype=float) for c in
               ((1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1))]
    return [np.array([corners[i], corners[j]]) for i in range(6) for j in range(i + 1, 6)
            if i // 2 != j // 2]


def crease_error(points, triangles, cell, name):
    """The largest distance of the creases' points from the mesh (in cells): along the
    creases at least 2 cells from their corners, nearer to them, and at the corners; 200
    points a crease."""
    along, near, corner = 0.0, 0.0, 0.0
    for ends in solid_edges(name):
        length = np.linalg.norm(ends[1] - ends[0])
        for u in np.linspace(0, 1, 201):
            distance = mesh_distance(points, triangles, ends[0] + u * (ends[1] - ends[0]), cell)
            if u in (0, 1):
                corner = max(corner, distance)
            elif min(u, 1 - u) * length >= 2 * cell:
                along = max(along, distance)
            else:
                near = max(near, distance)
    return along, near, corner


def far_share(points, triangles, cell):
    """The share of the triangles of ln(x)+y farther than 0.1 cell from f = 0, by the first-
    order distance |f| / |grad f| at the centroid and the sides' middles (undefined: far)."""
    a, b, c = (points[triangles[:, m]] for m in range(3))
    far = np.zeros(len(triangles), dtype=bool)
    for q in ((a + b + c) / 3, (a + b) / 2, (b + c) / 2, (c + a) / 2):
        x, y = q[:, 0], q[:, 1]
        with np.errstate(all="ignore"):
            distance = np.abs(np.log(x) + y) / np.sqrt(1 / (x * x) + 1)
        far |= ~(distance <= 0.1 * cell)
    return far.mean() * 100 if len(far) else 0.0


def topology(points, triangles, weld=False):
    """Edges in other than two triangles, and vertices whose triangles form more than one
    fan; with weld, vertices at one place merged first."""
    if weld:
        _, index = np.unique(points, axis=0, return_inverse=True)
        triangles = index.reshape(-1)[triangles]
    sides = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    _, counts = np.unique(np.sort(sides, axis=1), axis=0, return_counts=True)
    edges = int((counts != 2).sum())
    around = {}
    for t in triangles:
        for m in range(3):
            around.setdefault(int(t[m]), []).append((int(t[(m + 1) % 3]), int(t[(m + 2) % 3])))
    vertices = 0
    for fan in around.values():
        parent = {}

        def root(v):
            while parent.setdefault(v, v) != v:
                v = parent[v]
            return v
        for u, v in fan:
            parent[root(u)] = root(v)
        vertices += len({root(v) for pair in fan for v in pair}) > 1
    return edges, vertices


def shape_sitting(build, resolutions):
    global np
    import numpy
    np = numpy
    os.makedirs(SCRATCH, exist_ok=True)
    load_before = os.getloadavg()
    print("| figure | mesh | value | target |")
    print("|---|---|---:|---|")
    meshes = [("tsurf, the run's grid, 101 nodes", lambda name, closed: cut_tsurf(
        build, name, None, closed))]
    for r in resolutions:
        meshes.append((f"tsurf fine, R = {r}",
                       lambda name, closed, r=r: cut_tsurf(build, name, r, closed)))
        meshes.append((f"peer, {r} cells", lambda name, closed, r=r: cut_peer(name, r)))
    for name in ("cube", "octahedron"):
        for label, cut in meshes:
            along, near, corner = crease_error(*cut(name, True), name)
            print(f"| {name} off the node planes: crease error, cells: along / within 2 cells "
                  f"of a corner / at the corners | {label} | {along:.3f} / {near:.3f} / "
                  f"{corner:.3f} | <= 0.05 |")
    for label, cut in meshes:
        print(f"| ln(x)+y: triangles farther than 0.1 cell from f = 0 | {label} | "
              f"{far_share(*cut('ln(x)+y', False)):.2f} % | 0 |")
    for name in ("Whitney umbrella", "x*y*z", "cone"):
        for label, cut in meshes:
            points, triangles, _ = cut(name, True)
            edges, vertices = topology(points, triangles)
            welded = topology(points, triangles, weld=True)
            print(f"| {name}, closed: non-manifold edges / vertices (welded by place) | "
                  f"{label} | {edges} / {vertices} ({welded[0]} / {welded[1]}) | 0 |")
    print(f"\nload average (1, 5, 15 min) before {load_before}, after {os.getloadavg()}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--peer-child":
        peer_child(int(sys.argv[2]))
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--resolutions", default=None)
    parser.add_argument("--shape", action="store_true",
                        help="the shape's figures (creases, distance, topology)")
    arguments = parser.parse_args()
    if arguments.shape:
        resolutions = (arguments.resolutions or "64,100").split(",")
        shape_sitting(arguments.build, [int(r) for r in resolutions])
        return
    resolutions = [int(r) for r in (arguments.resolutions or "400,1000").split(",")]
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
    for name, formula, volume in SOLIDS:
        stats, wall, cpu, peak = tsurf(arguments.build, formula, 400, "solid.stl", closed=True)
        error = (stats["mesh"]["volume"] - volume) / volume * 100
        print(f"| tsurf {name}, R = 400, closed | {wall:.2f} | {cpu:.2f} | {peak:.0f} | "
              f"{stats['mesh']['triangles']} | volume error {error:.4f} %, boxes pruned "
              f"{stats['fine_mesh']['boxes_pruned']}, solution vertices "
              f"{stats['fine_mesh']['solution_vertices']} |")
    print(f"\nload average (1, 5, 15 min) before {load_before}, after {os.getloadavg()}")


if __name__ == "__main__":
    main()
