"""Dictation into Debian's Kate, a Qt 5 program, with the desktop's accessibility switch on as the
onboarding leaves it."""

from real_clients import ClientRoad, RealClientTest, client_session


class KateClientTest(RealClientTest):
    programs = ("kate",)

    def test_document_gets_the_text_once(self):
        with client_session() as s:
            s.set_accessibility_switch(True)
            road = ClientRoad(self, s, "kate@vumo.local", "realtime", target="kate")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
