"""Dictation into Debian's xfce4-terminal at a prompt: the text arrives once, as one bracketed paste, and no
other byte reaches the program."""

from real_clients import ClientRoad, RealClientTest, client_session


class Xfce4TerminalClientTest(RealClientTest):
    programs = ("xfce4-terminal",)

    def test_prompt_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "xfce4_terminal@vumo.local", "realtime", target="xfce4-terminal")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
