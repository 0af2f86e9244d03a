"""The bridge never crashes: every command of the table and every plugin command a page may call,
with seeded random arguments of wrong types, huge texts, nulls and deep nesting, sent through the
real bridge. It passes when every call is answered and the program is still alive."""

import json
import os
import random
import re
import unittest

from harness import E2ETestCase, Session

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Calls that would end or replace the program under test, install something or grab the pointer;
# their argument decoding is covered by the native tests.
SKIP = {"plugin:process|restart", "plugin:process|exit", "plugin:updater|install",
        "plugin:updater|download_and_install", "plugin:window|start_dragging"}


def table_commands():
    text = open(os.path.join(ROOT, "src", "lib", "command_table.cpp")).read()
    return sorted(set(re.findall(r'\{\{"(\w+)", (?:true|false)\}', text)))


def granted_plugin_commands():
    """The plugin commands of the main window's default sets, from the permission data."""
    text = open(os.path.join(ROOT, "config", "permission_data.cpp")).read()
    commands = []
    for plugin, defaults in re.findall(r'with_default\(\s*"([\w:-]+)",\s*\{([^}]*)\}', text):
        if plugin in ("clipboard-manager", "notification", "global-shortcut", "log", "autostart"):
            continue
        name = plugin[len("core:"):] if plugin.startswith("core:") else plugin
        for command in re.findall(r'"(\w+)"', defaults):
            commands.append(f"plugin:{name}|{command}")
    commands += ["plugin:sql|execute", "plugin:window|set_size"]
    return sorted(set(commands) - SKIP)


KEYS = ["text", "url", "enabled", "mode", "visible", "entryId", "filePath", "audioBytes", "permission", "status",
        "deviceName", "streamPcm", "recordingTrigger", "shortcut", "actionId", "copy", "dismiss", "title", "event",
        "target", "payload", "label", "x", "y", "path", "paths", "ext", "directory", "db", "query", "values", "rid",
        "key", "value", "defaults", "autoSave", "code", "handler", "durationSecs", "peakDb", "isSilent", "reason"]


def nested(depth):
    value = "end"
    for _ in range(depth):
        value = [value]
    return value


def wrong_value(rng):
    return rng.choice([
        None, True, False, 0, -1, 1.5, 2 ** 53, -2 ** 63, "", "x" * rng.choice([1, 1000, 300_000]),
        "\u0000\ud7ff\U0001F600", [], {}, [None, "a", 1], {"Logical": {"width": "w"}}, nested(rng.choice([5, 100])),
    ])


def random_args(rng):
    return {rng.choice(KEYS): wrong_value(rng) for _ in range(rng.randint(0, 5))}


class BridgeFuzzTest(E2ETestCase):
    def test_every_command_answers_wrong_arguments_and_the_program_lives(self):
        rng = random.Random(1213)
        calls = []
        for command in table_commands() + granted_plugin_commands():
            for _ in range(6):
                calls.append([command, random_args(rng)])
        rng.shuffle(calls)
        self.assertGreater(len(table_commands()), 40)
        with Session() as s:
            for start in range(0, len(calls), 60):
                batch = calls[start:start + 60]
                answered = s.eval("main", """
                    const calls = %s;
                    let answered = 0;
                    for (const [cmd, args] of calls) {
                      const call = window.__VUMO_IPC__.invoke(cmd, args).then(() => true, () => true);
                      const late = new Promise((r) => setTimeout(() => r(false), 10000));
                      if (await Promise.race([call, late])) answered += 1;
                    }
                    return answered;""" % json.dumps(batch), timeout=900)
                self.assertEqual(answered, len(batch), f"calls {start}..{start + len(batch)} all answered")
                self.assertIsNone(s.app_proc.poll(), "the program is still running")

            # Requests that are not what the bridge client sends: refused as malformed, before any
            # command runs or anything walks the value.
            replies = s.eval("main", """
                const post = (text) => window.webkit.messageHandlers.vumo.postMessage(text);
                const deep = '{"cmd":"list_input_devices","args":{"a":' + '['.repeat(80000) + ']'.repeat(80000) + '}}';
                return [await post(deep), await post('{"cmd":"list_input_devices","raw":"yes"}'),
                        await post('{"cmd":"list_input_devices","raw":1}')];""")
            for reply in replies:
                self.assertEqual(json.loads(reply), {"ok": False, "error": "Malformed request"})
            self.assertEqual(s.invoke("main", "plugin:app|version"), "1.3.3")
            self.assertIsNone(s.app_proc.poll())


if __name__ == "__main__":
    unittest.main()
