"""Dictation into Debian's rxvt-unicode at a prompt, started with the grabbed shortcut held on the
keyboard: the text arrives once, as one bracketed paste, and no other byte reaches the program,
neither the shortcut's own keys nor their repeats. rxvt-unicode takes the shortcut's Ctrl and Shift,
pressed and let go with its key grabbed, as the start of its keycap-picture mode, where the paste's
Shift+Insert would type a picture of Insert; the terminal is left out of that mode."""

from harness import wait_until
from real_clients import ClientRoad, RealClientTest, client_session


class RxvtUnicodeClientTest(RealClientTest):
    programs = ("urxvt",)

    def test_prompt_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "rxvt@vumo.local", "realtime", target="rxvt-unicode", trigger="shortcut")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)
            # The user's next key reaches the prompt as itself, not as a picture of its keycap.
            s.key("Up")
            wait_until(lambda: road.landed() == road.expected() + b"\x1b[A", 10, 0.01, message="the next key as itself")
