"""Dictation into Debian's Firefox ESR with the desktop's accessibility switch on, so that it shows
its focused text area."""

from real_clients import ClientRoad, RealClientTest, client_session


class FirefoxClientTest(RealClientTest):
    programs = ("firefox-esr",)

    def test_focused_text_area_gets_the_text_once(self):
        with client_session() as s:
            # Sessions start with the switch on, as a user's who went through the onboarding.
            s.set_accessibility_switch(True)
            road = ClientRoad(self, s, "firefox@vumo.local", "realtime", target="firefox")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
