import { afterEach, describe, expect, it } from "vitest";
import { setBridgeTransport } from "./bridge";
import { answerRecord, byteList, finiteOrNull, invokeParsed, isTrue, nonEmptyText, textOrNull } from "./bridgeAnswers";
import { StoreFile } from "./store";

function answering(answers: Record<string, unknown>) {
  setBridgeTransport({
    invoke: async (cmd) => answers[cmd],
    listen: async () => () => undefined,
  });
}

afterEach(() => setBridgeTransport(null));

describe("lenient answer records", () => {
  const record = answerRecord({ name: textOrNull, label: nonEmptyText, rate: finiteOrNull, on: isTrue });

  it.each([
    [{ name: "a", label: "b", rate: 16000, on: true }, { name: "a", label: "b", rate: 16000, on: true }],
    [{ name: 1, label: "", rate: Number.NaN, on: "yes" }, { name: null, rate: null, on: false }],
    [{ name: null, rate: "16000", extra: 1 }, { name: null, rate: null, on: false }],
    [null, { name: null, rate: null, on: false }],
    ["text", { name: null, rate: null, on: false }],
    [[1, 2], { name: null, rate: null, on: false }],
  ])("%j reads as %j", (answer, expected) => {
    expect(record.parse(answer)).toEqual(expected);
  });
});

describe("invokeParsed", () => {
  it.each([
    [[0, 255, 7], [0, 255, 7]],
    [[], []],
  ])("gives the answer %j through the schema", async (answer, expected) => {
    answering({ read: answer });
    await expect(invokeParsed("read", byteList)).resolves.toEqual(expected);
  });

  it.each([[[256]], [[1.5]], [["1"]], [null], [{ 0: 1 }]])("rejects the answer %j with a plain text", async (answer) => {
    answering({ read: answer });
    await expect(invokeParsed("read", byteList)).rejects.toBe("Unexpected answer to read");
  });
});

describe("store file answers", () => {
  it.each([
    ["plugin:store|get", { exists: "yes", value: 1 }, (file: StoreFile) => file.get("k")],
    ["plugin:store|has", "true", (file: StoreFile) => file.has("k")],
    ["plugin:store|keys", ["a", 2], (file: StoreFile) => file.keys()],
    ["plugin:store|length", "3", (file: StoreFile) => file.length()],
  ])("%s refuses the answer %j", async (cmd, answer, call) => {
    answering({ "plugin:store|load": 1, [cmd]: answer });
    await expect(call(new StoreFile("x.json"))).rejects.toBe(`Unexpected answer to ${cmd}`);
  });

  it("refuses a resource id that is no integer, and loads again on the next call", async () => {
    const answers: Record<string, unknown> = { "plugin:store|load": "1", "plugin:store|get": { exists: true, value: 5 } };
    answering(answers);
    const file = new StoreFile("x.json");
    await expect(file.get("k")).rejects.toBe("Unexpected answer to plugin:store|load");
    answers["plugin:store|load"] = 2;
    await expect(file.get("k")).resolves.toBe(5);
  });

  it("reads a stored value and an absent key", async () => {
    answering({ "plugin:store|load": 1, "plugin:store|get": { exists: false, value: null } });
    await expect(new StoreFile("x.json").get("k")).resolves.toBeUndefined();
  });
});
