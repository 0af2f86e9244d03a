"""Dictation into Debian's LibreOffice Writer with its GTK 3 plugin, as GNOME users have it. Each
grab of the hotkey's keys has it take its window for inactive and let go of its paragraph's focus,
and the end of the grab has it activate the window again and name its root pane as focused, while
the paragraph takes the focus back: the paragraph is found all the same, with the key held for
seconds, on an idle desktop and on a busy one, and its text is the dictation's context."""

import contextlib

from harness import wait_until
from real_clients import ClientRoad, RealClientTest, busy_desktop, client_session

# Words typed into the document before the dictation: what the text before the caret holds.
WORDS = "notes on the plan"


def keys_of(text):
    return ["space" if c == " " else c for c in text]


class WriterClientTest(RealClientTest):
    programs = ("lowriter",)

    def test_new_document_gets_the_text_once(self):
        with client_session() as s:
            road = ClientRoad(self, s, "writer@vumo.local", "realtime", target="writer")
            for busy in (False, True):
                with self.subTest(desktop="busy" if busy else "idle"):
                    road.clear()
                    with busy_desktop() if busy else contextlib.nullcontext():
                        events, elapsed = self.dictate_into(road, held=True)
                    self.assert_pasted_once(road, events, elapsed)

    def test_the_dictation_reads_the_documents_text_before_the_caret(self):
        """The capture at the start and at the stop reads the paragraph the user types in, not the
        panes Writer names focused: while the hotkey's grab has Writer take its window for inactive
        (the start; the stop of a hands-free recording, by a second press), and while it activates
        the window again (the stop at the release of a held hotkey). The stop then takes about as
        long as in any editor (printed, not checked)."""
        with client_session() as s:
            road = ClientRoad(self, s, "writer-context@vumo.local", "realtime", target="writer")
            for how, dictate in (("held", road.dictate_held), ("held again", road.dictate_held),
                                 ("hands-free", road.dictate_toggled)):
                with self.subTest(how):
                    road.clear()
                    s.key(*keys_of(WORDS))
                    # Writer's own corrections (a capital at the start) are part of the text.
                    typed = wait_until(lambda: (lambda t: t and t.strip().lower() == WORDS and t)(road.landed()), 20,
                                       0.05, message="the words in the document")
                    road.typed = typed
                    sessions_before = len(road.cloud.relay_sessions())
                    events, elapsed = self.dictate_into(road, dictate=dictate)
                    stop = next(e["timestamp"] for e in events if e["type"] == "toggle-stop-recording")
                    resolved = next(e["timestamp"] for e in events if e["type"] == "toggle-stop-recording-resolved")
                    self.report(road.kind, f"{how}, the stop resolved in {resolved - stop} ms", None)
                    self.assert_pasted_once(road, events, elapsed)
                    session = road.cloud.relay_sessions()[sessions_before:][-1]
                    self.assertEqual(session.get("start", {}).get("contextText"), typed,
                                     "the text before the caret at the start")
                    self.assertEqual(session.get("stop", {}).get("contextBefore"), typed,
                                     "the text before the caret at the stop")
