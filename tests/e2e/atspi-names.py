# Prints, as JSON, the role and name of every accessible object that the named
# application shows to assistive technology over AT-SPI (what a screen reader reads).
#   /usr/bin/python3 atspi-names.py APPLICATION-NAME
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 80
MAX_CHILDREN = 2000


def walk(node, depth, out):
    try:
        role, name = node.get_role_name(), node.get_name() or ''
    except Exception:  # gone meanwhile
        return
    out.append({'role': role, 'name': name, 'depth': depth})
    if depth >= MAX_DEPTH:
        return
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(min(count, MAX_CHILDREN)):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def main():
    want = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    out = []
    for app in apps:
        if app is not None and app.get_name() == want:
            walk(app, 0, out)
    json.dump({'apps': [a.get_name() for a in apps if a is not None], 'nodes': out}, sys.stdout, ensure_ascii=False)


main()
