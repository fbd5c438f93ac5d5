#!/usr/bin/python3
# Prints the push buttons of an application's windows as a screen reader
# meets them over AT-SPI: one line per button, "name<TAB>focusable", within
# a bounded walk. Argument: the application's process id.
import sys

import pyatspi

pid = int(sys.argv[1])
limit = 20000
seen = 0


def walk(node, depth):
    global seen
    if node is None or depth > 80 or seen > limit:
        return
    seen += 1
    try:
        role = node.getRole()
        states = node.getState()
        if role == pyatspi.ROLE_PUSH_BUTTON and states.contains(pyatspi.STATE_SHOWING):
            focusable = states.contains(pyatspi.STATE_FOCUSABLE)
            print("%s\t%s" % (node.name, "focusable" if focusable else "-"))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    except Exception:
        return


desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    try:
        if app is not None and app.get_process_id() == pid:
            walk(app, 0)
    except Exception:
        continue
