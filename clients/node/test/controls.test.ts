// Programs and parameters through the client, and what a recovery gives back
// of them, against the fake host (whose state holds its program and values).

import * as assert from "node:assert/strict";
import { describe, it } from "node:test";

import { HostError, NoPluginError, OrvaneHost } from "../src";
import { fakeHost } from "./fake";
import { killAndWaitForRestart, sleep, waitUntil } from "./rig";

const SYNTH = "/plugins/Synth.vst3";

describe("programs and parameters", () => {
    it("reads and sets them, typed, and refuses what the host refuses", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { recovery: false }));

        try
        {
            await assert.rejects(host.programs(), NoPluginError);
            await host.load(SYNTH);
            assert.deepEqual(await host.programs(), { programs: ["A", "B", "C"], current: 0 });
            assert.equal(await host.selectProgram(2), "C");
            await assert.rejects(host.selectProgram(3), (e: unknown) => e instanceof HostError
                                 && e.code === "NO_SUCH_PROGRAM" && e.hostText === "Programa inexistente.");
            assert.throws(() => host.setParameter(-1, 0.5), RangeError);
            assert.throws(() => host.setParameter(0, Number.NaN), RangeError);
            await assert.rejects(host.selectProgram(1.5), RangeError);

            host.setParameter("11", 0.25);
            host.setParameter(0, 7);
            const parameters = await host.parameters();
            assert.deepEqual(parameters.map(p => [p.id, p.value]), [["10", 1], ["11", 0.25]]);
            assert.equal((await host.programs()).current, 2);
        }
        finally
        {
            await host.dispose();
        }
    });

    it("gives a new host the program and values set since the newest state, and only those", async () => {
        const host = await OrvaneHost.start(fakeHost());

        try
        {
            await host.load(SYNTH);
            await host.selectProgram(1);
            host.setParameter("11", 0.1);
            host.setParameter("11", 0.2);   // dragged: one entry
            host.setParameter(0, 0.7);
            await assert.rejects(host.selectProgram(9), HostError);   // refused: nothing to give back
            assert.deepEqual(host.controlsSinceState, [{ type: "program", index: 1 },
                                                        { type: "set-parameter", id: "11", value: 0.2 },
                                                        { type: "set-parameter", index: 0, value: 0.7 }]);

            // Killed before the client asked for the state: the new host gets them given again.
            const first = await killAndWaitForRestart(host);
            assert.equal(first.controlsRestored, 3);
            assert.equal((await host.programs()).current, 1);
            assert.deepEqual((await host.parameters()).map(p => p.value), [0.7, 0.2]);

            // Once the changes pause, the client asks for the state, which then holds them.
            host.setParameter("10", 0.4);
            await waitUntil(() => host.controlsSinceState.length === 0, "the state taken after the changes paused");
            assert.deepEqual(JSON.parse(host.lastState!), { tag: "fake-state", program: 1, values: [0.4, 0.2], set: true });
            const second = await killAndWaitForRestart(host);
            assert.deepEqual([second.state, second.controlsRestored], ["text", 0]);
            assert.deepEqual((await host.parameters()).map(p => p.value), [0.4, 0.2]);

            // Another plugin starts afresh: nothing set for the first one is given to it.
            host.setParameter(1, 0.9);
            await host.load("/plugins/Other.vst3");
            assert.deepEqual(host.controlsSinceState, []);
            await sleep(700);
            assert.deepEqual((await host.parameters()).map(p => p.value), [0, 0]);
        }
        finally
        {
            await host.dispose();
        }
    });
});
