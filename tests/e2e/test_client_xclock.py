"""Dictation with xclock in front on a machine where Chromium is installed: xclock is no Chromium
program, takes no text, gets no key, and the text is copied and shown."""

from real_clients import ClientRoad, RealClientTest, client_session


class XclockClientTest(RealClientTest):
    programs = ("xclock", "chromium")

    def test_clock_gets_no_keys_and_the_text_is_copied_and_shown(self):
        with client_session() as s:
            road = ClientRoad(self, s, "xclock@vumo.local", "realtime", target="xclock")
            events, _elapsed = self.dictate_into(road)
            self.assertNotIn("toggle-paste-started", [e["type"] for e in events])
            self.assert_copied_and_shown(road, events)
