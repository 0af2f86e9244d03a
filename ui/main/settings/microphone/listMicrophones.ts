// The microphones the user can choose: the native device list (whose names `start_recording`
// takes), each paired with the web view's input of the same name for its level meter.
import { z } from "zod";
import { invokeCommand } from "../../../shell/bridge";
import { toMicrophoneOptions, type BrowserAudioInput, type MicrophoneOption } from "./microphoneModel";

const deviceListSchema = z.array(z.object({ name: z.string(), is_default: z.boolean() }));

async function browserAudioInputs(): Promise<BrowserAudioInput[]> {
  try {
    const devices = await navigator.mediaDevices.enumerateDevices();
    return devices
      .filter((device) => device.kind === "audioinput")
      .map((device) => ({ deviceId: device.deviceId, label: device.label }));
  } catch {
    console.warn("[mic] browser enumeration for live-meter correlation failed; meter will use the system default");
    return [];
  }
}

export async function listMicrophones(): Promise<MicrophoneOption[]> {
  const devices = deviceListSchema.parse(await invokeCommand("list_input_devices"));
  return toMicrophoneOptions(devices, await browserAudioInputs());
}
