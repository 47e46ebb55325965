import * as assert from "node:assert/strict";
import { endianness } from "node:os";
import { describe, it } from "node:test";

import { ownerWindowText } from "../src";
import { CrashWindow } from "../src/crashWindow";
import { LineSplitter } from "../src/lines";
import { PairingLostError } from "../src/errors";
import { RecoveryPolicy } from "../src/recoveryPolicy";
import { ReplyChannel } from "../src/replyChannel";

describe("ownerWindowText", () => {
    const le8 = Buffer.from([0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11]);
    const le4 = Buffer.from([0x01, 0x00, 0x60, 0x04]);

    const accepted: [string, Parameters<typeof ownerWindowText>, string][] = [
        ["an 8-byte HWND, little-endian",        [le8, "LE"], "1122334455667788"],
        ["an 8-byte handle, big-endian",         [Buffer.from(le8).reverse(), "BE"], "1122334455667788"],
        ["a 4-byte X window id, little-endian",  [le4, "LE"], "4600001"],
        ["a 4-byte X window id, big-endian",     [Buffer.from(le4).reverse(), "BE"], "4600001"],
        ["a Uint8Array view into a larger buffer", [new Uint8Array([9, 9, 0x01, 0x00, 0x60, 0x04]).subarray(2), "LE"], "4600001"],
        ["the top bit of a 64-bit handle",       [Buffer.from([0, 0, 0, 0, 0, 0, 0, 0x80]), "LE"], "8000000000000000"],
        ["a number",                             [0x4600001], "4600001"],
        ["zero",                                 [0], "0"],
        ["a bigint",                             [0xffffffffffffffffn], "ffffffffffffffff"],
        ["hex text with 0x and capitals",        ["0X00Ab12"], "ab12"],
        ["hex text with spaces around",          [" 1f "], "1f"],
    ];

    for (const [what, args, text] of accepted)
        it(`takes ${what}`, () => assert.equal(ownerWindowText(...args), text));

    const refused: [string, unknown][] = [
        ["a 3-byte buffer", Buffer.from([1, 2, 3])],
        ["an empty buffer", Buffer.alloc(0)],
        ["a negative number", -1],
        ["a fraction", 1.5],
        ["a number beyond 2^53", 2 ** 53],
        ["a bigint beyond 64 bits", 1n << 64n],
        ["a negative bigint", -1n],
        ["text that is not hex", "window"],
        ["seventeen hex digits", "1".repeat(17)],
        ["empty text", ""],
        ["an object", {}],
    ];

    for (const [what, owner] of refused)
        it(`refuses ${what}`, () => assert.throws(() => ownerWindowText(owner as never), (e: Error) => e instanceof RangeError || e instanceof TypeError));

    it("reads a Buffer in the machine's byte order by default", () => {
        const handle = Buffer.alloc(8);
        endianness() === "LE" ? handle.writeBigUInt64LE(0xabcdn) : handle.writeBigUInt64BE(0xabcdn);
        assert.equal(ownerWindowText(handle), "abcd");
    });
});

describe("LineSplitter", () => {
    it("cuts lines at LF, drops the CR of CR LF, and keeps a part line for later", () => {
        const lines = new LineSplitter();
        assert.deepEqual(lines.push('{"ok": true}\r\n{"ok"'), ['{"ok": true}']);
        assert.deepEqual(lines.push(": false}\r"), []);
        assert.deepEqual(lines.push("\n\nlast"), ['{"ok": false}', ""]);
        assert.deepEqual(lines.end(), ["last"]);
        assert.deepEqual(lines.end(), []);
    });

    it("keeps a CR inside a line", () => {
        assert.deepEqual(new LineSplitter().push("a\rb\n"), ["a\rb"]);
    });
});

describe("CrashWindow", () => {
    it("is exhausted at the limit within the window, and only then", () => {
        const crashes = new CrashWindow(3, 1000);
        assert.equal(crashes.record(0), 1);
        assert.equal(crashes.record(500), 2);
        assert.equal(crashes.exhausted(500), false);
        assert.equal(crashes.record(999), 3);
        assert.equal(crashes.exhausted(999), true);
    });

    it("forgets crashes older than the window", () => {
        const crashes = new CrashWindow(2, 1000);
        crashes.record(0);
        assert.equal(crashes.record(1000), 1);
        assert.equal(crashes.exhausted(1000), false);
        assert.equal(crashes.record(1500), 2);
        assert.equal(crashes.exhausted(1999), true);
        assert.equal(crashes.exhausted(2000), false);
    });

    it("starts anew after clear", () => {
        const crashes = new CrashWindow(1, 1000);
        crashes.record(0);
        crashes.clear();
        assert.equal(crashes.exhausted(1), false);
    });

    for (const [limit, windowMs] of [[0, 1000], [1.5, 1000], [2, 0], [2, NaN]])
        it(`refuses a limit of ${limit} in ${windowMs} ms`, () => assert.throws(() => new CrashWindow(limit, windowMs), RangeError));
});

describe("ReplyChannel", () => {
    /** A channel and the commands it wrote, parsed. */
    function channel(): { channel: ReplyChannel; written: Record<string, unknown>[] }
    {
        const written: Record<string, unknown>[] = [];
        return { channel: new ReplyChannel(line => written.push(JSON.parse(line))), written };
    }

    it("pairs replies by their ids, in any order and whatever they hold", async () => {
        const { channel: c, written } = channel();
        const load = c.request({ type: "load", path: "/p.so", id: "VST2-4f725632" });
        const stop = c.request({ type: "record-stop" });
        const state = c.request({ type: "state" });
        assert.deepEqual(written.map(w => [w.type, w.id, w.replyId]),
                         [["load", "VST2-4f725632", 1], ["record-stop", 2, undefined], ["state", 3, undefined]]);

        // A plugin named like the recorder's reply, answered after the replies behind it.
        c.receive('{"id": 3, "ok": false, "error": "Nenhum instrumento carregado."}');
        c.receive('{"id": 2, "ok": true, "name": "Gravacao VST finalizada"}');
        c.receive('{"id": 1, "ok": true, "name": "Gravacao VST finalizada"}');
        assert.deepEqual(await Promise.all([load, stop, state]), [
            { id: 1, ok: true, name: "Gravacao VST finalizada" },
            { id: 2, ok: true, name: "Gravacao VST finalizada" },
            { id: 3, ok: false, error: "Nenhum instrumento carregado." },
        ]);
        assert.equal(c.owed, 0);
    });

    const notReplies: [string, string][] = [
        ["a reply without an id, as hosts before ids wrote", '{"ok": true, "name": "Synth"}'],
        ["an id no command was given", '{"id": 9, "ok": true}'],
        ["an id already answered", '{"id": 1, "ok": true}'],
        ["a line that is not JSON", "Plugin says hello"],
        ["an id as text", '{"id": "2", "ok": true}'],
    ];

    for (const [what, line] of notReplies)
        it(`loses the pairing on ${what}, and rejects what waits`, async () => {
            const { channel: c } = channel();
            const first = c.request({ type: "status" });
            c.receive('{"id": 1, "ok": true}');
            await first;
            const waiting = c.request({ type: "record-stop" });
            c.receive(line);
            await assert.rejects(waiting, PairingLostError);
            assert.ok(await c.lost instanceof PairingLostError);
            await assert.rejects(c.request({ type: "status" }), PairingLostError);
        });
});

describe("RecoveryPolicy", () => {
    it("charges a crash to the plugin being loaded, else to the one loaded, and gives up per plugin", () => {
        const policy = new RecoveryPolicy({ maxCrashes: 2, windowMs: 1000 });
        assert.deepEqual(policy.chargeCrash(0, "/B.vst3", "/A.vst3"), { plugin: "/B.vst3", crashes: 1 });
        assert.deepEqual(policy.chargeCrash(1, "/b.VST3", null), { plugin: "/b.VST3", crashes: 2 });
        assert.deepEqual(policy.chargeCrash(2, null, null), { plugin: null, crashes: 0 });
        assert.equal(policy.givesUp(3, "/A.vst3"), null);
        assert.equal(policy.givesUp(3, "/B.vst3"), 2);
        policy.forget("/B.vst3");
        assert.equal(policy.givesUp(3, "/B.vst3"), null);
    });

    it("closes only when hosts cannot be started, maxCrashes times within the window", () => {
        const policy = new RecoveryPolicy({ maxCrashes: 2, windowMs: 1000 });
        assert.equal(policy.startFailed(0), "retry");
        assert.equal(policy.startFailed(2000), "retry");
        assert.equal(policy.startFailed(2500), "close");
    });
});
