"""Dictation into Debian's gedit."""

from real_clients import ClientRoad, RealClientTest, client_session


class GeditClientTest(RealClientTest):
    programs = ("gedit",)

    def test_document_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "gedit@vumo.local", "realtime", target="gedit")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
