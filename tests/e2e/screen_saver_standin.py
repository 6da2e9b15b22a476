#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A stand-in for the desktop's screen saver on a (private) session bus: it owns
org.freedesktop.ScreenSaver (and org.freedesktop.PowerManagement, which some clients ask instead)
and writes every call it receives as one JSON line to the log given."""
import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SCREEN_SAVER = "org.freedesktop.ScreenSaver"
POWER_INHIBIT = "org.freedesktop.PowerManagement.Inhibit"


class Recorder:
    def __init__(self, path):
        self.log = open(path, "a", encoding="utf-8", buffering=1)
        self.next_cookie = 1

    def record(self, service, call, **fields):
        self.log.write(json.dumps({"service": service, "call": call, **fields}) + "\n")

    def cookie(self):
        self.next_cookie += 1
        return self.next_cookie - 1


def make_screen_saver(recorder):
    class ScreenSaver(dbus.service.Object):
        @dbus.service.method(SCREEN_SAVER, in_signature="ss", out_signature="u", sender_keyword="sender")
        def Inhibit(self, application, reason, sender=None):
            cookie = recorder.cookie()
            recorder.record(SCREEN_SAVER, "Inhibit", application=str(application), reason=str(reason),
                            cookie=cookie, sender=str(sender))
            return dbus.UInt32(cookie)

        @dbus.service.method(SCREEN_SAVER, in_signature="u", sender_keyword="sender")
        def UnInhibit(self, cookie, sender=None):
            recorder.record(SCREEN_SAVER, "UnInhibit", cookie=int(cookie), sender=str(sender))

    return ScreenSaver


def make_power_management(recorder):
    class PowerManagement(dbus.service.Object):
        @dbus.service.method(POWER_INHIBIT, in_signature="ss", out_signature="u", sender_keyword="sender")
        def Inhibit(self, application, reason, sender=None):
            cookie = recorder.cookie()
            recorder.record(POWER_INHIBIT, "Inhibit", application=str(application), reason=str(reason),
                            cookie=cookie, sender=str(sender))
            return dbus.UInt32(cookie)

        @dbus.service.method(POWER_INHIBIT, in_signature="u", sender_keyword="sender")
        def UnInhibit(self, cookie, sender=None):
            recorder.record(POWER_INHIBIT, "UnInhibit", cookie=int(cookie), sender=str(sender))

    return PowerManagement


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(args.log)
    names = [dbus.service.BusName(SCREEN_SAVER, bus), dbus.service.BusName("org.freedesktop.PowerManagement", bus)]
    objects = [make_screen_saver(recorder)(bus, "/org/freedesktop/ScreenSaver"),
               make_screen_saver(recorder)(bus, "/ScreenSaver"),
               make_power_management(recorder)(bus, "/org/freedesktop/PowerManagement/Inhibit")]
    recorder.record("", "ready")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del names, objects
    return 0


if __name__ == "__main__":
    sys.exit(main())
