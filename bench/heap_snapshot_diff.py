#!/usr/bin/env python3
"""What grew between two of WebKit's JS heap snapshots (page_bench --memory-probes writes them).

    bench/heap_snapshot_diff.py OLD.json NEW.json [--top N]

Prints the classes by change in live cells and bytes, then the cells of the classes that grew
most by what holds them (the holder's class and the edge), in both snapshots: a cache or list that
only grows shows as one kind of holder with ever more cells under it. A snapshot numbers its cells
itself, so cells are not matched across snapshots by id.

The snapshot format is WebKit's own: "nodes" holds four numbers a cell (id, size, index into
"nodeClassNames", flags), "edges" four an edge (from id, to id, index into "edgeTypes", and for a
property or variable an index into "edgeNames", for an element its index).
"""
import argparse
import collections
import json


class Snapshot:
    def __init__(self, path):
        with open(path) as f:
            data = json.load(f)
        names = data["nodeClassNames"]
        nodes = data["nodes"]
        self.size = {}
        self.cls = {}
        for i in range(0, len(nodes), 4):
            node_id = nodes[i]
            self.size[node_id] = nodes[i + 1]
            self.cls[node_id] = names[nodes[i + 2]]
        self.edges = data["edges"]
        self.edge_types = data["edgeTypes"]
        self.edge_names = data["edgeNames"]

    def edge_label(self, kind, extra):
        name = self.edge_types[kind]
        if name in ("Property", "Variable"):
            return f"{name} {self.edge_names[extra]}"
        if name == "Index":
            return "Index"
        return name

    def holders(self):
        """Each cell's first holder: id -> (holder id, edge label)."""
        held = {}
        e = self.edges
        for i in range(0, len(e), 4):
            if e[i + 1] not in held:
                held[e[i + 1]] = (e[i], self.edge_label(e[i + 2], e[i + 3]))
        return held

    def by_class(self):
        table = collections.defaultdict(lambda: [0, 0])
        for node_id, name in self.cls.items():
            table[name][0] += 1
            table[name][1] += self.size[node_id]
        return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--top", type=int, default=20)
    args = parser.parse_args()
    old, new = Snapshot(args.old), Snapshot(args.new)

    a, b = old.by_class(), new.by_class()
    rows = []
    for name in set(a) | set(b):
        ca, sa = a.get(name, (0, 0))
        cb, sb = b.get(name, (0, 0))
        rows.append((sb - sa, cb - ca, name, cb, sb))
    rows.sort(key=lambda r: -abs(r[0]))
    total_old = sum(old.size.values())
    total_new = sum(new.size.values())
    print(f"cells {len(old.size)} -> {len(new.size)}, bytes {total_old} -> {total_new} "
          f"({total_new - total_old:+d})")
    print(f"{'class':32} {'cells':>8} {'change':>8} {'KiB':>10} {'change':>10}")
    for dbytes, dcount, name, count, size in rows[: args.top]:
        print(f"{name:32} {count:8d} {dcount:+8d} {size / 1024:10.1f} {dbytes / 1024:+10.1f}")

    # The cells of the classes that grew most, by what holds them: each cell's first holder's
    # class and the edge it holds the cell by, in both snapshots. (Ids are the snapshot's own, so
    # cells are matched by where they hang, not by id.)
    grown = [r for r in sorted(rows, key=lambda r: -r[1]) if r[1] > 0][:3]
    if not grown:
        return
    old_held, new_held = old.holders(), new.holders()
    for _, dcount, name, _, _ in grown:
        print(f"\n{name} ({dcount:+d} cells), by holder:")
        counts = {}
        for snap, held, column in ((old, old_held, 0), (new, new_held, 1)):
            for node, cls in snap.cls.items():
                if cls != name:
                    continue
                holder, edge = held.get(node, (None, "none"))
                key = (snap.cls.get(holder, "?"), edge)
                counts.setdefault(key, [0, 0])[column] += 1
        ranked = sorted(counts.items(), key=lambda kv: -abs(kv[1][1] - kv[1][0]))
        for (holder, edge), (before, after) in ranked[: args.top]:
            print(f"  {holder + ' via ' + edge:58.58} {before:7d} -> {after:7d} ({after - before:+d})")


if __name__ == "__main__":
    main()
