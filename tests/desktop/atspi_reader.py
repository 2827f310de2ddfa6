"""Reads a program's windows through AT-SPI as a screen reader does, and uses
their controls' actions. Run by desktop.Accessibility with a Python that has
pyatspi (the system's), on the session bus given in the environment.

  atspi_reader.py tree PID          the program's windows as JSON: each object's
                                    name, role, states, description, actions, the names
                                    of the labels it is labelled by, children
  atspi_reader.py act PID ACTION I J ...   does the action on the object reached
                                    from the program through children I, J, ...
"""
import json
import sys

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(index)
        if candidate is not None and candidate.get_process_id() == pid:
            return candidate
    return None


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def labels(accessible):
    """The names of the objects that label it (a form's caption of its field)."""
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(index).name for index in range(relation.getNTargets())]
    return names


def describe(accessible, depth=0):
    states = accessible.getState()
    return {
        "name": accessible.name,
        "role": accessible.getRoleName(),
        "description": accessible.description,
        "states": sorted(pyatspi.stateToString(state) for state in states.getStates()),
        "actions": actions(accessible),
        "labelled_by": labels(accessible),
        "children": [describe(accessible.getChildAtIndex(index), depth + 1)
                     for index in range(accessible.childCount)] if depth < 12 else [],
    }


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    program = application(pid)
    if program is None:
        print(json.dumps(None))
        return 0
    if command == "tree":
        print(json.dumps([describe(program.getChildAtIndex(index)) for index in range(program.childCount)],
                         ensure_ascii=False))
        return 0
    wanted, path = sys.argv[3], [int(index) for index in sys.argv[4:]]
    target = program
    for index in path:
        target = target.getChildAtIndex(index)
    action = target.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == wanted:
            print(json.dumps(bool(action.doAction(index))))
            return 0
    print(json.dumps(False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
