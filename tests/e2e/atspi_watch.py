#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Watches what the program's windows show as text to assistive tools, over the AT-SPI bus of the
session bus it is given: every few tenths of a second it reads the names of the labels that are
showing, and logs one JSON line {"time": ..., "labels": [...]} each time they change. Needs the
system Python's pyatspi (package python3-pyatspi). The web pages' documents and the channel tree
are not walked: they are the pages' and the tree's, not the program's own texts.

    atspi_watch.py --log FILE [--app tivora]
"""
import argparse
import json
import sys
import time
import warnings

# Containers whose contents are not the program's own labels, and slow to walk.
UNWALKED = {"tree", "tree table", "table", "document web", "document frame", "menu bar", "menu"}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--log", required=True)
    parser.add_argument("--app", default="tivora")
    parser.add_argument("--interval", type=float, default=0.2)
    options = parser.parse_args()
    warnings.filterwarnings("ignore")
    import pyatspi

    def role(node):
        return node.getRoleName()

    def labels(node, depth=0):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            kind = role(child)
            if kind == "label" and child.name and child.getState().contains(pyatspi.STATE_SHOWING):
                yield child.name
            if depth < 8 and kind not in UNWALKED:
                yield from labels(child, depth + 1)

    last = None
    with open(options.log, "a", encoding="utf-8") as log:
        log.write(json.dumps({"time": time.time(), "ready": True}) + "\n")
        log.flush()
        while True:
            found = []
            try:
                for app in pyatspi.Registry.getDesktop(0):
                    if app is not None and app.name == options.app:
                        found.extend(labels(app))
            except Exception as error:  # a node went away while it was read: read again
                if "No such object" not in str(error) and "timed out" not in str(error).lower():
                    print(error, file=sys.stderr)
                time.sleep(options.interval)
                continue
            found.sort()
            if found != last:
                log.write(json.dumps({"time": time.time(), "labels": found}, ensure_ascii=False) + "\n")
                log.flush()
                last = found
            time.sleep(options.interval)


if __name__ == "__main__":
    sys.exit(main())
