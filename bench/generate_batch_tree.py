#!/usr/bin/env python3
"""Writes a folder tree of mid-size SMD models, each with an animation made
for it, as a modder keeps them: DIR/model_NN/meshes/model_NN.smd and
DIR/model_NN/anims/walk.smd. LF line ends, as git stores most SMD files, so
that rigkit fix has every line end to mend.

    generate_batch_tree.py DIR [COUNT] [SEED]    (default 48 models, seed 1)

Each model: 64 nodes in a chain of eight arms, a base pose and 4000
triangles of six-decimal corners over 8 materials; each animation: the same
64 nodes by 100 frames. Seeded, so every run writes the same bytes.
"""
import os
import random
import sys

NODES = 64
TRIANGLES = 4000
FRAMES = 100


def number(rng, scale):
    return "%.6f" % rng.uniform(-scale, scale)


def node_lines(prefix):
    lines = ["version 1", "nodes"]
    for i in range(NODES):
        parent = -1 if i == 0 else (0 if i % 8 == 1 else i - 1)
        lines.append('%d "%s_bone%02d" %d' % (i, prefix, i, parent))
    lines.append("end")
    return lines


def pose(rng, i):
    return "%d %s %s %s %s %s %s" % (i, number(rng, 20), number(rng, 20), number(rng, 20),
                                     number(rng, 3.1), number(rng, 3.1), number(rng, 3.1))


def model(rng, prefix):
    lines = node_lines(prefix) + ["skeleton", "time 0"]
    lines += [pose(rng, i) for i in range(NODES)]
    lines += ["end", "triangles"]
    for t in range(TRIANGLES):
        lines.append("material_%d.bmp" % (t * 8 // TRIANGLES))
        for _ in range(3):
            lines.append("%d %s %s %s %s %s %s %s %s" % (
                rng.randrange(NODES), number(rng, 50), number(rng, 50), number(rng, 50),
                number(rng, 1), number(rng, 1), number(rng, 1),
                "%.6f" % rng.random(), "%.6f" % rng.random()))
    lines.append("end")
    return lines


def animation(rng, prefix):
    lines = node_lines(prefix) + ["skeleton"]
    for f in range(FRAMES):
        lines.append("time %d" % f)
        lines += [pose(rng, i) for i in range(NODES)]
    lines.append("end")
    return lines


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 48
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    for n in range(count):
        name = "model_%02d" % n
        for folder, file, lines in (("meshes", name + ".smd", model(rng, name)),
                                    ("anims", "walk.smd", animation(rng, name))):
            path = os.path.join(root, name, folder)
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, file), "w", newline="\n") as out:
                out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
