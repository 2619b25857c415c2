#!/usr/bin/python3
"""A screen reader's view of the running player, through AT-SPI (pyatspi).

  screen_reader.py walk [ROLE NAME]
      Waits until the application "svirac" shows an accessible of that role
      and name (by default its frame "Form1"), then prints every accessible of
      the application as one JSON list: role, name, relations, actions with
      their key bindings, text, states.
  screen_reader.py gone ROLE NAME
      Waits until the application shows no accessible of that role and name.
  screen_reader.py act ROLE NAME ACTION
      Waits for the accessible, does the action (as a screen reader's user
      does, without keys or pointer) and prints {"done": true|false}.

Exit status 2 when the accessible does not appear (or go) in time. Run it with
Debian's /usr/bin/python3, which has pyatspi.
"""
import json
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

# The application name the player gives Qt, which Qt shows to AT-SPI.
APPLICATION = "Svirac"
PATIENCE_SECONDS = 20


def application():
    """The player's accessible application; None also while another
    application on the bus goes away under the question."""
    try:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APPLICATION:
                return app
    except GLib.GError:
        pass
    return None


def everything(accessible):
    found = [accessible]
    for child in accessible:
        if child is not None:
            found.extend(everything(child))
    return found


def named(app, role, name):
    """The accessibles of that role and name; an entry that goes while it is
    looked at (the lists fill after the window shows) makes it look again."""
    try:
        return [accessible for accessible in everything(app)
                if accessible.getRoleName() == role and accessible.name == name]
    except GLib.GError:
        return None


def wait_for(role, name):
    end = time.monotonic() + PATIENCE_SECONDS
    while time.monotonic() < end:
        app = application()
        found = named(app, role, name) if app is not None else None
        if found:
            return app, found[0]
        time.sleep(0.1)
    return None, None


def gone(role, name):
    end = time.monotonic() + PATIENCE_SECONDS
    while time.monotonic() < end:
        app = application()
        if app is not None and named(app, role, name) == []:
            return 0
        time.sleep(0.1)
    return 2


def relations(accessible):
    return [{"type": pyatspi.relationToString(relation.getRelationType()),
             "targets": [{"role": target.getRoleName(), "name": target.name}
                         for target in (relation.getTarget(i)
                                        for i in range(relation.getNTargets()))]}
            for relation in accessible.getRelationSet()]


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [{"name": action.getName(i), "key": action.getKeyBinding(i)}
            for i in range(action.nActions)]


def text(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def describe(accessible):
    return {"role": accessible.getRoleName(), "name": accessible.name,
            "description": accessible.description,
            "relations": relations(accessible), "actions": actions(accessible),
            "text": text(accessible),
            "states": sorted(pyatspi.stateToString(state)
                             for state in accessible.getState().getStates())}


def walk(role, name):
    app, _ = wait_for(role, name)
    if app is None:
        return 2
    # The lists fill after the window shows, and an entry asked about may be
    # gone by the time its turn comes: then the walk starts again, as a
    # screen reader asks again.
    for _ in range(50):
        try:
            print(json.dumps([describe(accessible) for accessible in everything(app)]))
            return 0
        except GLib.GError:
            time.sleep(0.1)
    return 3


def act(role, name, action_name):
    _, accessible = wait_for(role, name)
    if accessible is None:
        return 2
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    done = action_name in names and action.doAction(names.index(action_name))
    print(json.dumps({"done": bool(done)}))
    return 0


def main(argv):
    # A player busy for a moment must not look like one without an answer.
    Atspi.set_timeout(30000, 30000)
    if argv[1] == "walk":
        return walk(*(argv[2:4] if len(argv) >= 4 else ("frame", "Form1")))
    if argv[1] == "gone":
        return gone(argv[2], argv[3])
    if argv[1] == "act":
        return act(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
