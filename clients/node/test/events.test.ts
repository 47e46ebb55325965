// What the plugin changes itself (its editor, MIDI), as the client tells it
// and keeps it across a crash, with the real host. Our VST2 instrument sets
// its "Brightness" on controller 20 and selects programs on MIDI program
// changes, telling the host as an editor does.

import * as assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { OrvaneHost, type ParameterEvent, type ProgramEvent } from "../src";
import { decodeStateText, JackServer, killAndWaitForRestart, startOnJack, tempDir, VST2, waitUntil } from "./rig";

const AMSYNTH = "/usr/lib/vst/amsynth_vst.so";

function stateHolds(host: OrvaneHost, text: string): boolean
{
    return host.lastState !== null && decodeStateText(host.lastState).toString("latin1").includes(text);
}

describe("the plugin's own changes, with the real host", () => {
    const dir = tempDir();
    let jack: JackServer;

    before(async () => { jack = await JackServer.start(dir.path); });
    after(async () => { await jack?.stop(); dir.remove(); });

    it("are emitted typed, taken into the state, and back after a crash", async () => {
        const { host } = await startOnJack(jack);
        const parameters: ParameterEvent[] = [];
        const programs: ProgramEvent[] = [];
        host.on("parameter", e => parameters.push(e));
        host.on("program", e => programs.push(e));

        try
        {
            await host.load(VST2);
            assert.ok(host.midi([0xb0, 20, 127]));
            await waitUntil(() => parameters.length > 0, "the parameter event");
            assert.deepEqual(parameters, [{ index: 2, id: "2", value: 1, text: "8.0 kHz" }]);

            // Its program chosen on MIDI: told, and both in the state the client takes itself.
            assert.ok(host.midi([0xc0, 1, 0]));
            await waitUntil(() => programs.length > 0, "the program event");
            assert.deepEqual(programs, [{ index: 1, name: "Quiet" }]);
            await waitUntil(() => stateHolds(host, ";program=1;values=0.25,0,1"), "the state taken after the events");
            assert.deepEqual(host.controlsSinceState, []);

            // SIGKILL: the new host has what the plugin did itself.
            const restart = await killAndWaitForRestart(host);
            assert.equal(restart.state, "text");
            const brightness = (await host.parameters()).find(p => p.name === "Brightness");
            assert.equal(brightness?.value, 1);
            assert.equal((await host.programs()).current, 1);
        }
        finally
        {
            await host.dispose();
        }
    });

    it("selects again the program a state does not carry (amsynth), and keeps the state's sound",
       { skip: existsSync(AMSYNTH) ? false : "amsynth is not installed" }, async () => {
        const { host } = await startOnJack(jack);

        try
        {
            await host.load(AMSYNTH);
            await host.selectProgram(5);
            const volume = (await host.parameters()).find(p => p.name === "master_vol")!;
            host.setParameter(volume.index, 0.123);
            const state = await host.state();

            await killAndWaitForRestart(host);
            assert.equal((await host.programs()).current, 5);
            assert.equal(await host.state(), state);
        }
        finally
        {
            await host.dispose();
        }
    });
});
