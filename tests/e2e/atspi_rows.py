"""A screen reader's view of Fernwick Manager, from outside its process over the accessibility bus.

    atspi_rows.py PID PRODUCT

Finds the application with the process id, switches its installs list to the products with the
"Products" segment's action, prints the product row's status and the actions of its menu button, presses
the row's "Download & Install" button through its action and prints each status the row reads out until
it says the latest version is installed. One line per finding ("status: Update available"); a line "error: ..." and status 1 when
something is not found in time. Every wait is bounded.

Runs with the distribution's Python, which python3-pyatspi installs into.
"""

import sys
import time

import pyatspi

FIND_SECONDS = 20
INSTALL_SECONDS = 90


def fail(message):
    print("error: " + message, flush=True)
    sys.exit(1)


def poll(what, seconds, answer):
    """The first true answer within the time, else a failure."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = answer()
        except Exception:  # an element that went away while it was read: ask again
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail(what)


def fresh(element):
    # What the bridge answers now, not what an earlier question left in the client's cache.
    element.clearCache()
    return element


def children(element):
    fresh(element)
    return [element.getChildAtIndex(i) for i in range(element.childCount)]


def descendant(element, name, roles):
    for child in children(element):
        if child is None:
            continue
        if child.name == name and child.getRoleName() in roles:
            return child
        found = descendant(child, name, roles)
        if found:
            return found
    return None


def do_action(element, names):
    action = element.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in names:
            action.doAction(i)
            return True
    fail("%s has none of the actions %s" % (element.name, ", ".join(names)))


def main():
    pid, product = int(sys.argv[1]), sys.argv[2]

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    app = poll("no application with process id %d on the accessibility bus" % pid, FIND_SECONDS, application)
    print("application: " + app.name, flush=True)
    installs = poll("no list named Installs", FIND_SECONDS,
                    lambda: descendant(app, "Installs", ("tree", "list")))
    products = poll("no segment named Products", FIND_SECONDS,
                    lambda: descendant(app, "Products", ("check box", "push button", "toggle button")))
    do_action(products, ("Toggle", "Press"))
    row = poll("no row named %s in the installs list" % product, FIND_SECONDS,
               lambda: next((r for r in children(installs) if r is not None and r.name == product), None))
    print("row: %s (%s)" % (row.name, row.getRoleName()), flush=True)
    status = fresh(row).description
    print("status: " + status, flush=True)

    menu = poll("no button named Actions for %s" % product, FIND_SECONDS,
                lambda: descendant(row, "Actions for " + product, ("push button", "menu", "toggle button")))
    action = menu.queryAction()
    print("menu: %s (%s) %s" % (menu.name, menu.getRoleName(),
                                " ".join(action.getName(i) for i in range(action.nActions))), flush=True)

    button = poll("no button named Download & Install %s" % product, FIND_SECONDS,
                  lambda: descendant(row, "Download & Install " + product, ("push button",)))
    do_action(button, ("Press",))
    deadline = time.monotonic() + INSTALL_SECONDS
    while status != "Latest version installed":
        if time.monotonic() > deadline:
            fail("the row still says %s" % status)
        time.sleep(0.2)
        now = fresh(row).description
        if now != status:
            status = now
            print("status: " + status, flush=True)


if __name__ == "__main__":
    main()
