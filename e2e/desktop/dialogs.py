#!/usr/bin/python3
"""Answers a dialog of the running calamo-desktop the way an author does, through the
accessibility bus (AT-SPI): the system's file chooser when saving (a file name typed, then its
button) and the message dialogs (a button pressed, or their text read). Used by the desktop tests.

  dialogs.py choose TITLE PATH BUTTON   in the save dialog titled TITLE, type PATH as the file
                                        name, press BUTTON
  dialogs.py press TEXT BUTTON          in the dialog showing TEXT, press BUTTON
  dialogs.py show TEXT                  wait until a dialog shows TEXT; print its texts

Each waits up to 30 s for its dialog, then fails with the dialogs it saw."""
import sys
import time

import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Some of the interface functions used are marked deprecated in favour of ones this version
# does not have yet.
warnings.filterwarnings("ignore", category=DeprecationWarning)

PROGRAM = "calamo-desktop"
DIALOG_ROLES = {Atspi.Role.DIALOG, Atspi.Role.FILE_CHOOSER, Atspi.Role.ALERT}


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.get_child_count()):
        try:
            yield from walk(node.get_child_at_index(i), depth + 1)
        except gi.repository.GLib.Error:
            continue


def dialogs():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != PROGRAM:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_role() in DIALOG_ROLES:
                yield window


def texts(dialog):
    out = []
    for node in walk(dialog):
        name = node.get_name()
        if name:
            out.append(name)
        if node.get_role() == Atspi.Role.LABEL and "Text" in node.get_interfaces():
            out.append(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))
    return out


def find_dialog(match):
    deadline = time.time() + 30
    seen = []
    while time.time() < deadline:
        seen = []
        for dialog in dialogs():
            shown = texts(dialog)
            seen.append(shown)
            if any(match in t for t in shown):
                return dialog
        time.sleep(0.2)
    sys.exit(f"no dialog showing {match!r}; dialogs seen: {seen}")


def button(dialog, label):
    for node in walk(dialog):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == label:
            return node
    sys.exit(f"no button {label!r} in the dialog: {texts(dialog)}")


def press(node):
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) == "click":
            Atspi.Action.do_action(node, i)
            return
    Atspi.Action.do_action(node, 0)


def type_path(dialog, path):
    # The chooser's name field, when saving.
    for node in walk(dialog):
        states = node.get_state_set()
        if (node.get_role() == Atspi.Role.TEXT and "EditableText" in node.get_interfaces()
                and states.contains(Atspi.StateType.EDITABLE)
                and states.contains(Atspi.StateType.SHOWING)):
            Atspi.Component.grab_focus(node)
            Atspi.EditableText.set_text_contents(node, path)
            return
    sys.exit(f"no file name field in the dialog: {texts(dialog)}")


def main(argv):
    Atspi.init()
    if argv[:1] == ["choose"] and len(argv) == 4:
        dialog = find_dialog(argv[1])
        type_path(dialog, argv[2])
        time.sleep(0.3)
        press(button(dialog, argv[3]))
    elif argv[:1] == ["press"] and len(argv) == 3:
        dialog = find_dialog(argv[1])
        press(button(dialog, argv[2]))
    elif argv[:1] == ["show"] and len(argv) == 2:
        print("\n".join(texts(find_dialog(argv[1]))))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
