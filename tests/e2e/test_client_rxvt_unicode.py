"""Dictation into Debian's rxvt-unicode at a prompt, started with the grabbed shortcut held on the
keyboard: the text arrives once, as one bracketed paste, and no other byte reaches the program,
neither the shortcut's own keys (rxvt-unicode types a picture of a key let go of while Ctrl and
Shift are down) nor their repeats."""

from real_clients import ClientRoad, RealClientTest, client_session


class RxvtUnicodeClientTest(RealClientTest):
    programs = ("urxvt",)

    def test_prompt_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "rxvt@vumo.local", "realtime", target="rxvt-unicode", trigger="shortcut")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
