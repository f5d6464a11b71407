"""Points a session bus at an accessibility bus, as the bus launcher does.

    atspi_pointer.py ADDRESS

owns org.a11y.Bus on the session bus: GetAddress gives ADDRESS, and the status
says that a screen reader listens. It prints "ready" once the name is owned
and runs until it is ended. The launcher itself starts a bus of its own that
outlives it when it is killed; this leaves the bus to the caller.
"""

import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="read"/>
    <property name="ScreenReaderEnabled" type="b" access="read"/>
  </interface>
</node>
"""


def call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(s)", (sys.argv[1],)))


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("b", True)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
    bus.register_object("/org/a11y/bus", interface, call, get_property, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("ready", flush=True),
                               lambda *_: loop.quit())
loop.run()
