"""Dictation into Debian's xterm at a prompt: the text arrives once, as one bracketed paste, and no
other byte reaches the program."""

from real_clients import ClientRoad, RealClientTest, client_session


class XtermClientTest(RealClientTest):
    programs = ("xterm",)

    def test_prompt_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "xterm@vumo.local", "realtime", target="xterm")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
