#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A stand-in for the login manager on a (private) system bus: it owns org.freedesktop.login1 and,
when a test calls its org.tivora.Test.Announce(b) method, sends the Manager's PrepareForSleep(b)
signal (true: going to sleep, false: woken). Every call and whether anyone asked to delay sleep
(an inhibitor) is written as one JSON line to the log given."""
import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOGIN1 = "org.freedesktop.login1"
MANAGER = "org.freedesktop.login1.Manager"
TEST = "org.tivora.Test"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    log = open(args.log, "a", encoding="utf-8", buffering=1)

    def record(call, **fields):
        log.write(json.dumps({"call": call, **fields}) + "\n")

    class Manager(dbus.service.Object):
        @dbus.service.signal(MANAGER, signature="b")
        def PrepareForSleep(self, start):
            pass

        @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h", sender_keyword="sender")
        def Inhibit(self, what, who, why, mode, sender=None):
            record("Inhibit", what=str(what), who=str(who), mode=str(mode), sender=str(sender))
            raise dbus.exceptions.DBusException("not offered by the stand-in",
                                                name="org.freedesktop.DBus.Error.NotSupported")

        @dbus.service.method(TEST, in_signature="b")
        def Announce(self, start):
            record("PrepareForSleep", start=bool(start))
            self.PrepareForSleep(bool(start))

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()  # the private bus the program is told is the system bus
    name = dbus.service.BusName(LOGIN1, bus)
    manager = Manager(bus, "/org/freedesktop/login1")
    record("ready")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del name, manager
    return 0


if __name__ == "__main__":
    sys.exit(main())
