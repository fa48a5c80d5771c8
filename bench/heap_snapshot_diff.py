#!/usr/bin/env python3
"""What grew between two of WebKit's JS heap snapshots (page_bench --memory-probes writes them).

    bench/heap_snapshot_diff.py OLD.json NEW.json [--top N]

Prints the classes by change in live cells and bytes, then, since a heap keeps its cells' ids from
one snapshot to the next, the cells that are new in NEW grouped by the old cell that holds them: the
first old cell up each new cell's chain of holders, with the edge it holds the chain by. A cache or
list that only grows shows as one old holder with many new cells under it.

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

    fresh = [n for n in new.cls if n not in old.cls]
    kept = len(new.cls) - len(fresh)
    print(f"\n{len(fresh)} cells new in the second snapshot ({kept} kept from the first); "
          "the new ones by the old cell holding them:")
    if kept == 0:
        print("  (no ids in common: the snapshots come from different heaps)")
        return
    held = new.holders()
    owners = collections.defaultdict(lambda: [0, 0, collections.Counter()])
    for node in fresh:
        at, edge, path = node, None, 0
        while at in held and at not in old.cls and path < 64:
            at, edge = held[at][0], held[at][1]
            path += 1
        key = (at, new.cls.get(at, "?") if at in old.cls else "(no old holder)", edge)
        owners[key][0] += 1
        owners[key][1] += new.size[node]
        owners[key][2][new.cls[node]] += 1
    ranked = sorted(owners.items(), key=lambda kv: -kv[1][1])
    print(f"{'holder (id, class, edge)':60} {'cells':>8} {'KiB':>9}  classes")
    for (holder, cls, edge), (count, size, classes) in ranked[: args.top]:
        what = ", ".join(f"{c} {n}" for c, n in classes.most_common(4))
        print(f"{f'{holder} {cls} via {edge}':60.60} {count:8d} {size / 1024:9.1f}  {what}")


if __name__ == "__main__":
    main()
