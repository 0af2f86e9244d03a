"""Dictation into Debian's GNOME text editor, a GTK 4 program."""

from real_clients import ClientRoad, RealClientTest, client_session


class GnomeTextEditorClientTest(RealClientTest):
    programs = ("gnome-text-editor",)

    def test_document_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "gnome-text-editor@vumo.local", "realtime", target="gnome-text-editor")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
