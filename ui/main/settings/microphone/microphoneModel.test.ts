import {
  barHeight,
  buildMicrophonePickerOptions,
  findMeterDeviceId,
  holdPeaks,
  meterBars,
  migrationFor,
  toMicrophoneOptions,
  type MicrophoneOption,
} from "./microphoneModel";

const option = (label: string, extra: Partial<MicrophoneOption> = {}): MicrophoneOption => ({
  deviceId: label,
  label,
  isRecommended: false,
  isBluetooth: false,
  meterDeviceId: null,
  ...extra,
});

describe("pairing native devices with the web view's inputs", () => {
  const inputs = [
    { deviceId: "default", label: "Default - Virtual Microphone" },
    { deviceId: "communications", label: "Communications - Virtual Microphone" },
    { deviceId: "b1", label: "Built-in Audio Analog Stereo" },
    { deviceId: "v1", label: "Virtual Microphone (2)" },
  ];
  it.each([
    ["Built-in Audio Analog Stereo", "b1"],
    ["Virtual Microphone", "v1"],
    ["USB Headset", null],
    ["", null],
  ])("%j meters %j", (name, id) => {
    expect(findMeterDeviceId(name, inputs)).toBe(id);
  });

  it("maps every native device in order, with its flags", () => {
    const options = toMicrophoneOptions(
      [
        { name: "Virtual Microphone", is_default: true },
        { name: "Wireless Headset", is_default: false },
        { name: "藍牙耳機", is_default: false },
      ],
      inputs,
    );
    expect(options).toEqual([
      { deviceId: "Virtual Microphone", label: "Virtual Microphone", isRecommended: true, isBluetooth: false, meterDeviceId: "v1" },
      { deviceId: "Wireless Headset", label: "Wireless Headset", isRecommended: false, isBluetooth: true, meterDeviceId: null },
      { deviceId: "藍牙耳機", label: "藍牙耳機", isRecommended: false, isBluetooth: true, meterDeviceId: null },
    ]);
  });
});

describe("the dialog's rows", () => {
  const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}(${String(values.device)})` : key);

  it("puts the automatic row first, named after the recommended device", () => {
    const rows = buildMicrophonePickerOptions(
      [
        option("USB Mic", { meterDeviceId: "u1" }),
        option("Wireless Buds", { isBluetooth: true, isRecommended: true }),
        option("default"),
      ],
      t,
    );
    expect(rows).toEqual([
      { deviceId: null, name: "mic.autoDetect(Wireless Buds)", label: null, sublabel: "mic.systemDefault", isRecommended: false, meterDeviceId: null },
      { deviceId: "USB Mic", name: "USB Mic", label: "USB Mic", sublabel: "", isRecommended: false, meterDeviceId: "u1" },
      { deviceId: "Wireless Buds", name: "Wireless Buds", label: "Wireless Buds", sublabel: "mic.bluetooth", isRecommended: true, meterDeviceId: null },
      { deviceId: "default", name: "default", label: null, sublabel: "", isRecommended: false, meterDeviceId: null },
    ]);
  });

  it.each([
    ["its browser counterpart", { meterDeviceId: "b-usb" }, "b-usb"],
    ["the system default input without a browser counterpart", { meterDeviceId: null }, null],
    ["its own id without any pairing", {}, "Native Mic"],
  ])("meters a device on %s", (_name, pairing, meterDeviceId) => {
    const device: MicrophoneOption = { deviceId: "Native Mic", label: "Native Mic", isRecommended: false, isBluetooth: false, ...pairing };
    expect(buildMicrophonePickerOptions([device], t)[1].meterDeviceId).toBe(meterDeviceId);
  });

  it.each([
    ["the first device without a recommended one", [option("A"), option("B")], "mic.autoDetect(A)"],
    ["the system default without devices", [], "mic.systemDefault"],
  ])("names %s", (_name, options, name) => {
    const rows = buildMicrophonePickerOptions(options, t);
    expect(rows[0].name).toBe(name);
    expect(rows).toHaveLength(options.length + 1);
  });

  it("marks the recommended device", () => {
    expect(buildMicrophonePickerOptions([option("A", { isRecommended: true })], t)[1].sublabel).toBe("mic.recommended");
  });
});

describe("stored choices against the list", () => {
  const list = [option("Virtual Microphone"), option("AirPods Pro"), option("Built-in Audio")];
  const twoAirpods = [option("AirPods Pro"), option("airpods max")];
  it.each([
    ["a current choice", list, { id: "Virtual Microphone", label: "Virtual Microphone" }, null],
    ["the same name apart from case and blanks", list, { id: "uid-7", label: "  virtual MICROPHONE " }, { id: "Virtual Microphone", label: "Virtual Microphone" }],
    ["a known id with an old label", list, { id: "Built-in Audio", label: "Internal" }, { id: "Built-in Audio", label: "Built-in Audio" }],
    ["airpods with one such device", list, { id: "x", label: " AirPods " }, { id: "AirPods Pro", label: "AirPods Pro" }],
    ["airpods with two such devices", twoAirpods, { id: "x", label: "airpods" }, null],
    ["a legacy external microphone", list, { id: "BuiltInMic", label: "External Microphone" }, { id: null, label: null }],
    ["a legacy label before the list has loaded", [], { id: "BuiltInMic", label: "external microphone" }, null],
    ["an external microphone stored under its own name", list, { id: "External Microphone", label: "External Microphone" }, null],
    ["an unknown device", list, { id: "USB", label: "USB" }, null],
    ["no stored label", list, { id: "Virtual Microphone", label: null }, null],
  ])("%s", (_name, options, stored, change) => {
    expect(migrationFor(options, stored)).toEqual(change);
  });
});

describe("the level meter", () => {
  it("averages the lower half of the 128 bins over six bars", () => {
    const bins = new Uint8Array(128);
    const ranges = [
      [0, 9],
      [10, 20],
      [21, 31],
      [32, 41],
      [42, 52],
      [53, 63],
    ];
    ranges.forEach(([from, to], bar) => {
      for (let i = from; i <= to; i++) bins[i] = (bar + 1) * 10;
    });
    bins.fill(255, 64);
    const expected = ranges.map((_, bar) => (((bar + 1) * 10) / 255) * 2.6);
    meterBars(bins, 6).forEach((level, i) => expect(level).toBeCloseTo(expected[i], 9));
  });

  it.each([
    [0, 0],
    [255, 1],
    [99, 1],
    [49, (49 / 255) * 2.6],
  ])("bins at %s give %s", (value, level) => {
    expect(meterBars(new Uint8Array(128).fill(value), 3)).toEqual([level, level, level].map((l) => expect.closeTo(l, 9)));
  });

  it("holds peaks and lets them fall by 0.72 a tick", () => {
    let levels = holdPeaks([0, 0], [1, 0.2]);
    expect(levels).toEqual([1, 0.2]);
    levels = holdPeaks(levels, [0, 0.5]);
    expect(levels[0]).toBeCloseTo(0.72, 9);
    expect(levels[1]).toBe(0.5);
  });

  it.each([
    [-1, 3],
    [0, 3],
    [0.5, 9.5],
    [1, 16],
    [4, 16],
  ])("level %s draws %s px", (level, px) => {
    expect(barHeight(level)).toBe(px);
  });
});
