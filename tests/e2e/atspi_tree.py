#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads a program's accessibility tree through AT-SPI, as a screen reader does.

    atspi_tree.py check            # exit 0 when Atspi can be imported, else 1
    atspi_tree.py dump APP         # the tree under the application named APP, one line a node:
                                   #   DEPTH<TAB>ROLE<TAB>NAME<TAB>STATE,STATE…<TAB>DESCRIPTION
    atspi_tree.py press APP NAME [AFTER]
                                   # performs the first action of the node named NAME; with
                                   # AFTER, of the first such node after (in reading order)
                                   # a node named AFTER: "Start" after "Beta, stopped"
    atspi_tree.py wait APP ROLE NAME SECONDS
                                   # waits, in this one process, until a node of ROLE named
                                   # NAME is in the tree (read afresh each time); prints the
                                   # milliseconds it took, exit 1 when it never came
    atspi_tree.py type APP NAME TEXT
                                   # sets the text of the node named NAME (or of the first
                                   # editable node inside it: an editable combo box's field)
                                   # as a screen reader's user types it

Every run is a fresh process: libatspi keeps what it read, and the test wants what the
program says now. The accessibility bus is found through the session bus.
"""
import sys


def atspi():
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    return Atspi


def application(Atspi, name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


STATES = ("expandable", "expanded", "collapsed", "checked", "showing", "visible", "focusable", "enabled")


def states_of(Atspi, node):
    states = node.get_state_set()
    out = []
    for word in STATES:
        state = getattr(Atspi.StateType, word.upper())
        if states.contains(state):
            out.append(word)
    return ",".join(out)


def walk(Atspi, node, depth, lines, found=None, wanted=None, after=None):
    if depth > 40:
        return
    name = node.get_name() or ""
    if after is not None and not after[0] and name == after[1]:
        after[0] = True
    elif wanted is not None and name == wanted and found is not None and not found:
        if after is None or after[0]:
            found.append(node)
    description = (node.get_description() or "").replace("\t", " ").replace("\n", " ")
    lines.append("%d\t%s\t%s\t%s\t%s" % (depth, node.get_role_name(), name, states_of(Atspi, node), description))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(Atspi, child, depth + 1, lines, found, wanted, after)


def editable(node, depth=0):
    # What the node says it implements: a proxy hands out every interface when asked.
    if "EditableText" in node.get_interfaces():
        return node
    if depth > 3:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        inner = editable(child, depth + 1) if child is not None else None
        if inner is not None:
            return inner
    return None


def set_text(Atspi, node, text):
    field = editable(node)
    if field is None:
        print("%s takes no text" % node.get_name(), file=sys.stderr)
        return 4
    return 0 if field.get_editable_text_iface().set_text_contents(text) else 5


def has(Atspi, node, role, name, depth=0):
    if depth > 40:
        return False
    if node.get_role_name() == role and (node.get_name() or "") == name:
        return True
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None and has(Atspi, child, role, name, depth + 1):
            return True
    return False


def wait(Atspi, argv):
    import time

    role, name, seconds = argv[3], argv[4], float(argv[5])
    start = time.monotonic()
    while True:
        app = application(Atspi, argv[2])
        if app is not None:
            # What libatspi read before is dropped: the names are the program's now.
            app.clear_cache()
            if has(Atspi, app, role, name):
                print(int((time.monotonic() - start) * 1000))
                return 0
        if time.monotonic() - start > seconds:
            return 1
        time.sleep(0.02)


def main(argv):
    if argv[1] == "check":
        try:
            atspi()
        except (ImportError, ValueError) as error:
            print(error)
            return 1
        return 0
    Atspi = atspi()
    if argv[1] == "wait":
        return wait(Atspi, argv)
    app = application(Atspi, argv[2])
    if app is None:
        desktop = Atspi.get_desktop(0)
        names = [desktop.get_child_at_index(i).get_name() for i in range(desktop.get_child_count())]
        print("no application named %s among %s" % (argv[2], names), file=sys.stderr)
        return 2
    lines, found = [], []
    pressing = argv[1] == "press"
    after = [False, argv[4]] if pressing and len(argv) > 4 else None
    walk(Atspi, app, 0, lines, found, argv[3] if argv[1] in ("press", "type") else None, after)
    if argv[1] == "dump":
        print("\n".join(lines))
        return 0
    if not found:
        where = " after %s" % argv[4] if after is not None else ""
        print("nothing named %s%s" % (argv[3], where), file=sys.stderr)
        return 3
    if argv[1] == "type":
        return set_text(Atspi, found[0], argv[4])
    action = found[0].get_action_iface()
    if action is None or action.get_n_actions() < 1:
        print("%s has no action" % argv[3], file=sys.stderr)
        return 4
    return 0 if action.do_action(0) else 5


if __name__ == "__main__":
    sys.exit(main(sys.argv))
