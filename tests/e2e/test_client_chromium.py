"""Dictation into Debian's Chromium: a focused text area, two dictations in a row, and a page
without any field."""

import os
import time

from real_clients import ClientRoad, RealClientTest, client_session
from test_dictation import DIGITS, make_dtmf_wav
from harness import wait_until

SECOND = "905"


class ChromiumClientTest(RealClientTest):
    programs = ("chromium",)

    def test_focused_text_area_gets_the_text_once_and_two_dictations_land_in_order(self):
        with client_session() as s:
            road = ClientRoad(self, s, "chromium@vumo.local", "realtime", target="chromium")
            events, elapsed = self.dictate_into(road)
            self.assert_pasted_once(road, events, elapsed)

            # The second dictation starts as soon as the first is released: both texts land, in order.
            road.clear()
            first_audio, second_audio = road.audio, make_dtmf_wav(os.path.join(s.home, "second.wav"), SECOND)
            first = road.dictate()
            road.audio = second_audio
            try:
                second = road.dictate()
            finally:
                road.audio = first_audio
            wait_until(lambda: (road.landed() or "").replace(" ", "") == DIGITS + SECOND, 30, 0.05,
                       message="both texts in order")
            road.wait_idle(second)
            time.sleep(0.5)
            self.assertEqual((road.landed() or "").replace(" ", ""), DIGITS + SECOND)
            self.assertEqual(road.stray_keys(), [])
            self.assertGreaterEqual(road.flow_types()[first:].count("toggle-paste-succeeded"), 2)
            wait_until(lambda: road.clipboard() == "kept on the clipboard", 10, 0.1, message="clipboard back")

    def test_page_without_a_field_gets_no_paste_and_the_text_is_copied_and_shown(self):
        with client_session() as s:
            road = ClientRoad(self, s, "chromium-nofield@vumo.local", "realtime", target="chromium-nofield")
            events, _elapsed = self.dictate_into(road)
            self.assertIsNone(road.landed())
            self.assert_copied_and_shown(road, events)
