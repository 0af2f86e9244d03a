"""Dictation into Debian's Chromium: a focused text area, two dictations in a row, and a page
without any field."""

import os
import time

from real_clients import ClientRoad, RealClientTest, client_session
from test_dictation import CLIPBOARD_BEFORE, DIGITS, make_dtmf_wav
from harness import wait_until

SECOND = "905"


class ChromiumClientTest(RealClientTest):
    programs = ("chromium",)

    def test_focused_text_area_gets_the_text_once_and_two_dictations_land_in_order(self):
        with client_session() as s:
            road = ClientRoad(self, s, "chromium@vumo.local", "realtime", target="chromium")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)

            # The second dictation starts as soon as the first text is in: both land, in order, and the
            # user's clipboard never lands between them.
            road.clear()
            first_audio, second_audio = road.audio, make_dtmf_wav(os.path.join(s.home, "second.wav"), SECOND)
            first = road.dictate()
            wait_until(lambda: road.landed() == DIGITS, 20, 0.02, message="the first text")
            road.audio = second_audio
            try:
                second = road.dictate()
            finally:
                road.audio = first_audio
            try:
                wait_until(lambda: (road.landed() or "").replace(" ", "") == DIGITS + SECOND, 30, 0.05,
                           message="both texts in order")
            except TimeoutError:
                with open(s.log_path, errors="replace") as log:
                    pastes = [line.strip() for line in log if "app_lib::clipboard" in line]
                self.fail(f"the page holds {road.landed()!r}; the paste log: {pastes}")
            road.wait_idle(second)
            time.sleep(0.5)
            self.assertEqual((road.landed() or "").replace(" ", ""), DIGITS + SECOND)
            self.assertEqual(road.stray_keys(), [])
            self.assertEqual(road.flow_types()[first:].count("toggle-paste-succeeded"), 2)
            wait_until(lambda: road.clipboard() == "kept on the clipboard", 10, 0.1, message="clipboard back")

    def test_page_without_a_field_gets_nothing_and_keeps_the_users_clipboard(self):
        # A Chromium browser gets the paste even when no field is seen, as its fields may not show on
        # the accessibility bus; on a page without one the paste keys land nowhere.
        with client_session() as s:
            road = ClientRoad(self, s, "chromium-nofield@vumo.local", "realtime", target="chromium-nofield")
            events, _elapsed = self.dictate_into(road)
            types = [e["type"] for e in events]
            self.assertIn("toggle-paste-started", types)
            self.assertIsNone(road.landed())
            self.assertEqual(road.stray_keys(), [])
            wait_until(lambda: road.clipboard() == CLIPBOARD_BEFORE, 10, 0.1, message="the user's clipboard back")
            self.report(road.kind, "nothing landed (paste keys into a page without a field)", None)
