"""Dictation into Debian's LibreOffice Writer with its GTK 3 plugin, as GNOME users have it. Each
activation of its window, which every grab of the hotkey's keys brings, has it name its root pane
as focused again, while its paragraph keeps the focus: the paragraph is found all the same, with
the key held for seconds, on an idle desktop and on a busy one."""

import contextlib

from real_clients import ClientRoad, RealClientTest, busy_desktop, client_session


class WriterClientTest(RealClientTest):
    programs = ("lowriter",)

    def test_new_document_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "writer@vumo.local", "realtime", target="writer")
            for busy in (False, True):
                with self.subTest(desktop="busy" if busy else "idle"):
                    road.clear()
                    with busy_desktop() if busy else contextlib.nullcontext():
                        events, elapsed = self.dictate_into(road, held=True)
                    self.assert_pasted_once(road, events, elapsed)
