// The commands without a reply, as a parent calls them from IPC handlers:
// after dispose() they do nothing and say so instead of throwing, and a MIDI
// burst can wait for room instead of polling midi()'s return value.

import * as assert from "node:assert/strict";
import { once } from "node:events";
import { describe, it } from "node:test";

import { ClientClosedError, OrvaneHost } from "../src";
import { alive, fakeHost } from "./fake";

const SYNTH = "/plugins/Synth.vst3";
const NOTE_ON = [0x90, 60, 100];
const CRASH_CC = [0xb0, 119, 0];    // the fake host ends by SIGKILL

/** Whether `promise` has settled once everything already due has run. */
async function settledNow(promise: Promise<unknown>): Promise<boolean>
{
    let settled = false;
    promise.then(() => { settled = true; }, () => { settled = true; });
    await new Promise(resolve => setImmediate(resolve));
    return settled;
}

/** Lets a stopped host run again, if it still exists. */
function resume(pid: number): void
{
    if (alive(pid))
        process.kill(pid, "SIGCONT");
}

/** Sends notes until midi() drops one; returns how many it took. */
function fillUntilDropped(host: OrvaneHost): number
{
    for (let sent = 0; sent < 1_000_000; ++sent)
        if (! host.midi(NOTE_ON))
            return sent;

    throw new Error("midi() never dropped a note to a host that reads nothing");
}

describe("commands without a reply", () => {
    it("do nothing after dispose and say so: false, and midi() counts the drop", async () => {
        const host = await OrvaneHost.start(fakeHost());
        await host.load(SYNTH);
        await host.dispose();

        const calls: [string, () => boolean][] = [
            ["midi", () => host.midi(NOTE_ON)],
            ["mix", () => host.mix({ volume: 0.5 })],
            ["setParameter", () => host.setParameter("10", 0.5)],
            ["showEditor", () => host.showEditor(0)],
            ["showAudioSettings", () => host.showAudioSettings()],
        ];

        for (const [name, call] of calls)
            assert.equal(call(), false, name);

        assert.equal(host.droppedMidi, 1);
        assert.equal(host.mixSettingsSent, null, "a mix after dispose was kept");
        assert.deepEqual(host.controlsSinceState, [], "a parameter after dispose was kept");
        await assert.rejects(host.midiRoom(), ClientClosedError);
    });

    it("are taken, and say so, while a host runs and while one is being started", async () => {
        const host = await OrvaneHost.start(fakeHost());

        try
        {
            await host.load(SYNTH);
            assert.deepEqual([host.mix({ pan: 0.5 }), host.setParameter(0, 0.25), host.showEditor("1f"), host.showAudioSettings()],
                             [true, true, true, true]);

            host.midi(CRASH_CC);
            await once(host, "crash");
            assert.deepEqual([host.mix({ volume: 0.1 }), host.setParameter("11", 1), host.showEditor()], [true, true, true]);
            assert.equal(host.midi(NOTE_ON), false, "a note was taken while no host runs");

            // The room comes with the new host.
            await host.midiRoom();
            assert.equal(host.status, "running");
            assert.equal(host.midi(NOTE_ON), true);
            assert.deepEqual((await host.parameters()).map(p => p.value), [0.25, 1]);
        }
        finally
        {
            await host.dispose();
        }
    });

    it("let a MIDI burst wait for room while the host reads nothing, and go on once it reads again", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { health: false }));
        const pid = host.pid!;

        try
        {
            await host.load(SYNTH);
            process.kill(pid, "SIGSTOP");
            assert.ok(fillUntilDropped(host) > 0);
            const dropped = host.droppedMidi;
            const room = host.midiRoom();
            const aborted = new AbortController();
            const abortedRoom = host.midiRoom({ signal: aborted.signal });
            aborted.abort(new Error("the burst was cancelled"));

            await assert.rejects(abortedRoom, /the burst was cancelled/);
            assert.equal(await settledNow(room), false, "room while the host reads nothing");
            assert.equal(host.midi(NOTE_ON), false);
            assert.equal(host.droppedMidi, dropped + 1);

            resume(pid);
            await room;
            assert.equal(host.midi(NOTE_ON), true);
            // Everything taken reached the host, in order, with the commands after it.
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
        }
        finally
        {
            resume(pid);
            await host.dispose();
        }
    });

    it("reject a wait for room when the client is disposed during it", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { health: false }));
        const pid = host.pid!;
        process.kill(pid, "SIGSTOP");

        try
        {
            fillUntilDropped(host);
            const room = host.midiRoom();
            resume(pid);
            const disposed = host.dispose();
            await assert.rejects(room, ClientClosedError);
            assert.equal(await disposed, 0);
        }
        finally
        {
            resume(pid);
            await host.dispose();
        }
    });
});
