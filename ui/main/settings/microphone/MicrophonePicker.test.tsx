import { act, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { setBridgeTransport } from "../../../shell/bridge";
import { createTestI18n } from "../../../test/pageI18n";
import { MicrophonePicker } from "./MicrophonePicker";

const i18n = createTestI18n("en");
let nativeDevices: { name: string; is_default: boolean }[];
let listCalls: number;

beforeEach(() => {
  listCalls = 0;
  nativeDevices = [
    { name: "Virtual Microphone", is_default: true },
    { name: "USB Headset", is_default: false },
  ];
  setBridgeTransport({
    invoke: async (cmd) => {
      if (cmd !== "list_input_devices") throw `Command ${cmd} not found`;
      listCalls++;
      return nativeDevices;
    },
    listen: async () => () => undefined,
  });
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: {
      getUserMedia: async () => ({ getTracks: () => [] }),
      enumerateDevices: async () => [{ kind: "audioinput", deviceId: "b-usb", label: "USB Headset" }],
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    },
  });
});
afterEach(() => setBridgeTransport(null));

const flush = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

function renderPicker(id: string | null, label: string | null) {
  const changes: [string | null, string | null, string][] = [];
  const view = render(
    <I18nextProvider i18n={i18n}>
      <MicrophonePicker
        selectedDeviceId={id}
        selectedDeviceLabel={label}
        onChange={(...change) => changes.push(change)}
      />
    </I18nextProvider>,
  );
  return { changes, view };
}

it("clears a legacy choice once the list has loaded, without the dialog", async () => {
  const { changes } = renderPicker("BuiltInMicrophoneDevice", "External Microphone");
  await flush();
  expect(changes).toEqual([[null, null, "migration"]]);
  expect(screen.queryByRole("dialog")).toBeNull();
});

it("leaves a current choice alone and loads nothing until the dialog opens", async () => {
  const { changes } = renderPicker("USB Headset", "USB Headset");
  await flush();
  expect(changes).toEqual([]);
  expect(listCalls).toBe(0);
  expect(screen.getByRole("button", { name: "Microphone" }).textContent).toBe("USB Headset");
});

it("lists the devices after the automatic row and stores a pick", async () => {
  const { changes } = renderPicker(null, null);
  expect(screen.getByRole("button", { name: "Microphone" }).textContent).toBe("Use the system default microphone");
  fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
  await flush();
  const rows = screen.getAllByRole("radio");
  expect(rows.map((row) => row.getAttribute("data-mic-option"))).toEqual(["", "Virtual Microphone", "USB Headset"]);
  expect(rows[0].textContent).toContain("Auto-detect (Virtual Microphone)");
  expect(rows[0].getAttribute("aria-checked")).toBe("true");
  fireEvent.click(rows[2]);
  expect(changes).toEqual([["USB Headset", "USB Headset", "user"]]);
  expect(screen.queryAllByRole("radio")).toEqual([]);
});

it("rewrites a choice stored under another id to the listed device once per stored pair", async () => {
  const { changes, view } = renderPicker("uid-42", " usb headset ");
  fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
  await flush();
  expect(changes).toEqual([["USB Headset", "USB Headset", "migration"]]);
  view.rerender(
    <I18nextProvider i18n={i18n}>
      <MicrophonePicker selectedDeviceId="uid-42" selectedDeviceLabel=" usb headset " onChange={(...c) => changes.push(c)} />
    </I18nextProvider>,
  );
  await flush();
  expect(changes).toHaveLength(1);
});

it.each([
  ["a device the web view knows by name on that input", "USB Headset", { deviceId: { exact: "b-usb" } }],
  ["a device without a browser counterpart on the system default input", "Virtual Microphone", true],
])("meters %s", async (_name, device, audio) => {
  const requests: unknown[] = [];
  const media = navigator.mediaDevices as unknown as { getUserMedia: (c: { audio: unknown }) => Promise<unknown> };
  media.getUserMedia = async (constraints) => {
    requests.push(constraints.audio);
    return { getTracks: () => [] };
  };
  renderPicker(device, device);
  fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
  await flush();
  expect(screen.getAllByRole("radio").find((row) => row.getAttribute("aria-checked") === "true")?.getAttribute("data-mic-option")).toBe(device);
  expect(requests.at(-1)).toEqual(audio);
  expect(requests).not.toContainEqual({ deviceId: { exact: "Virtual Microphone" } });
});
