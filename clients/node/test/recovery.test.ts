// Recovery against real crashes: our crashing test synth ends its host from the
// audio thread, and a killed host stands for every other abrupt end.

import * as assert from "node:assert/strict";
import { once } from "node:events";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { HostExitedError, NoPluginError, RecordingInterruptedError, type CrashEvent, type OrvaneHost, type OrvaneHostEvents, type RestartEvent } from "../src";
import { CRASH_SYNTH, JackServer, SYNTH, VST2, measureTone, onset, RATE, readStereoWav, sleep, startOnJack, synthState, synthTag,
         tempDir, TIMEOUT, waitUntil } from "./rig";

// Controllers on which our crashing synth ends its host.
const SEGFAULT_CC = 118; // a write through a null pointer
const ABORT_CC = 119;    // std::abort

/** Events of one kind as they come, each with its arguments. */
function collect<K extends keyof OrvaneHostEvents>(host: OrvaneHost, event: K): OrvaneHostEvents[K][]
{
    const seen: OrvaneHostEvents[K][] = [];
    host.on(event, (e: OrvaneHostEvents[K]) => seen.push(e));
    return seen;
}

/** Ends the current host the way `how` says; resolves when the client has started another. */
async function crash(host: OrvaneHost, how: "abort" | "segfault" | "kill"): Promise<RestartEvent>
{
    const restarted = once(host, "restart");

    if (how === "kill")
        process.kill(host.pid!, "SIGKILL");
    else
        host.midi([0xb0, how === "abort" ? ABORT_CC : SEGFAULT_CC, 0]);

    const [event] = await Promise.race([restarted, sleep(3 * TIMEOUT).then(() => { throw new Error("no restart"); })]);
    return event as RestartEvent;
}

describe("crash recovery with the real host", () => {
    const dir = tempDir();
    let jack: JackServer;

    before(async () => { jack = await JackServer.start(dir.path); });
    after(async () => { await jack?.stop(); dir.remove(); });

    const cases: [string, "abort" | "segfault" | "kill", NodeJS.Signals][] = [
        ["std::abort on the audio thread", "abort", "SIGABRT"],
        ["a segmentation fault on the audio thread", "segfault", "SIGSEGV"],
        ["a killed process", "kill", "SIGKILL"],
    ];

    for (const [what, how, signal] of cases)
        it(`after ${what} in the middle of playing, the instrument sounds again with its state and mix`, async () => {
            const { host } = await startOnJack(jack);
            const crashes = collect(host, "crash");
            const failures = collect(host, "restart-failed");

            try
            {
                await host.load(CRASH_SYNTH, { state: synthState("first", "0.9") });
                // The newest state: the last "state" reply, not the one the load carried.
                await host.load(CRASH_SYNTH, { state: synthState("before-crash", "0.6") });
                assert.equal(synthTag(await host.state()), "before-crash");
                host.mix({ volume: 0.5, pan: 0, weight: false });
                host.midi([0x90, 69, 127]);
                await sleep(200);
                const crashedPid = host.pid;

                const restart = await crash(host, how);

                assert.equal(failures.length, 0, failures.map(String).join("\n"));
                assert.deepEqual(crashes.map(c => [c.signal, c.plugin, c.crashes]), [[signal, CRASH_SYNTH, 1]]);
                assert.deepEqual({ ...restart, startMs: 0, loadMs: 0, pid: 0 },
                                 { name: "Orvane Crash Synth", plugin: CRASH_SYNTH, state: "text", controlsRestored: 0, mixRestored: true,
                                   startMs: 0, loadMs: 0, spare: false, pid: 0 });
                assert.notEqual(host.pid, crashedPid);
                assert.equal(synthTag(await host.state()), "before-crash");

                // Gain 0.6 from the state, at volume 0.5: amplitude 0.3 at 440 Hz.
                const client = await jack.onlyClient();
                const wav = join(dir.path, `after-${how}.wav`);
                const recording = jack.record(client, 1.2, wav);
                await sleep(500);
                host.midi([0x90, 69, 127]);
                await recording;
                host.midi([0x80, 69, 0]);

                const { left, rate, channelsEqual } = readStereoWav(wav);
                const start = onset(left);
                assert.ok(start > 0, "no sound after the restart");
                const tone = measureTone(left.subarray(start + 64), rate);
                assert.equal(rate, RATE);
                assert.ok(Math.abs(tone.peak - 0.3) < 0.01, `peak ${tone.peak}`);
                assert.ok(Math.abs(tone.hz - 440) < 9, `frequency ${tone.hz}`);
                assert.ok(channelsEqual);
            }
            finally
            {
                assert.equal(await host.dispose(), 0);
            }
        });

    it("puts back a program and a parameter set through the client, given again or through the state", async () => {
        const { host } = await startOnJack(jack);

        try
        {
            await host.load(CRASH_SYNTH);
            const brightness = (await host.parameters()).find(p => p.name === "Brightness")!;
            assert.equal(await host.selectProgram(1), "Soft");     // gain 0.25
            host.setParameter(brightness.id!, 0);                  // 200 Hz

            // A crash before the client asked for the state: both are given to the new host again.
            let restarted = once(host, "restart");
            host.midi([0xb0, ABORT_CC, 0]);
            assert.equal(((await restarted)[0] as RestartEvent).controlsRestored, 2);
            const check = async (take: string) => {
                assert.equal((await host.programs()).current, 1, take);
                const parameters = await host.parameters();
                assert.equal(parameters.find(p => p.name === "Brightness")!.text, "200 Hz", take);
                // JUCE's VST3 host does not hear of the values a program sets inside a
                // JUCE-built plugin until a state is loaded: the gain is judged by ear.
                if (take === "from-the-state")
                    assert.equal(parameters.find(p => p.name === "Gain")!.value, 0.25, take);

                // Gain 0.25 at the default volume 0.8: amplitude 0.2.
                const wav = join(dir.path, `${take}.wav`);
                const recording = jack.record(await jack.onlyClient(), 1.0, wav);
                await sleep(400);
                host.midi([0x90, 69, 127]);
                await recording;
                host.midi([0x80, 69, 0]);
                const { left, rate } = readStereoWav(wav);
                const start = onset(left);
                assert.ok(start > 0, `no sound: ${take}`);
                const tone = measureTone(left.subarray(start + 64), rate);
                assert.ok(Math.abs(tone.peak - 0.2) < 0.01, `${take}: peak ${tone.peak}`);
            };
            await check("given-again");

            // Once the changes have paused the client holds a state with them: nothing to give again.
            await waitUntil(() => host.controlsSinceState.length === 0, "a state taken after the changes");
            restarted = once(host, "restart");
            host.midi([0xb0, SEGFAULT_CC, 0]);
            const restart = (await restarted)[0] as RestartEvent;
            assert.deepEqual([restart.state, restart.controlsRestored], ["text", 0]);
            await check("from-the-state");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("puts back the state the host kept in its state directory when the client holds none", async () => {
        const states = join(dir.path, "states");
        const first = await startOnJack(jack);
        await first.host.load(CRASH_SYNTH, { stateDirectory: states, state: synthState("from-file") });
        assert.equal(await first.host.dispose(), 0); // the host writes the state file at exit

        const { host } = await startOnJack(jack);

        try
        {
            await host.load(CRASH_SYNTH, { stateDirectory: states });
            assert.equal(host.lastState, null);
            const restart = await crash(host, "abort");
            assert.equal(restart.state, "state-file");
            assert.equal(synthTag(await host.state()), "from-file");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("asks for the state at the interval, which the host also writes to its state file", async () => {
        const states = join(dir.path, "periodic");
        const { host } = await startOnJack(jack, { recovery: { stateIntervalMs: 100 } });

        try
        {
            await host.load(CRASH_SYNTH, { stateDirectory: states, state: synthState("periodic") });
            await waitUntil(() => { try { return readdirSync(states).length === 1; } catch { return false; } },
                            "a state file is written without the parent asking");
            assert.equal(synthTag(readFileSync(join(states, readdirSync(states)[0]))), "periodic");
            assert.equal(synthTag(host.lastState!), "periodic");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("gives up on a plugin that keeps crashing, and keeps a host without it", async () => {
        const { host } = await startOnJack(jack, { recovery: { maxCrashes: 2, windowMs: 60000 } });
        const events: string[] = [];

        for (const name of ["crash", "restart", "gave-up", "restart-failed", "closed"] as const)
            host.on(name, () => events.push(name));

        try
        {
            await host.load(CRASH_SYNTH, { state: synthState("doomed") });
            host.mix({ volume: 0.3 });
            assert.equal((await crash(host, "segfault")).plugin, CRASH_SYNTH);
            const gaveUp = once(host, "gave-up");
            host.midi([0xb0, ABORT_CC, 0]);
            const [given] = await gaveUp;

            // The host that runs now has no plugin: no "restart" says it came back.
            assert.deepEqual(events, ["crash", "restart", "crash", "gave-up"]);
            assert.deepEqual(given, { plugin: CRASH_SYNTH, crashes: 2, windowMs: 60000, pid: host.pid });
            assert.equal(host.pluginPath, null);
            await assert.rejects(host.state(), NoPluginError);

            // The parent can load again: the plugin's count starts anew.
            assert.equal(await host.load(CRASH_SYNTH), "Orvane Crash Synth");
            assert.equal(synthTag(await host.state()), "default");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("holds commands given during a restart and answers them from the new host", async () => {
        const { host } = await startOnJack(jack);

        try
        {
            await host.load(CRASH_SYNTH, { state: synthState("held") });
            const restarted = once(host, "restart");
            host.midi([0xb0, ABORT_CC, 0]);
            await once(host, "crash");

            // Asked while no host runs: written once the plugin is back.
            const state = host.state();
            const stop = host.recordStop();
            host.mix({ volume: 0.25 });
            const [restart] = await restarted as [RestartEvent];

            assert.equal(restart.mixRestored, true);
            assert.equal(synthTag(await state), "held");
            assert.equal(await stop, "Gravacao VST finalizada");
            assert.deepEqual(host.mixSettingsSent, { volume: 0.25, pan: 0, weight: false });
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("tells the parent that a crash cut its recording short, in the crash event and in record-stop", async () => {
        const { host } = await startOnJack(jack);
        const wav = join(dir.path, "cut-short.wav");

        try
        {
            await host.load(CRASH_SYNTH);
            assert.equal(await host.recordStart(wav), "Gravacao VST");
            assert.equal(host.recording, wav);
            const crashed = once(host, "crash");
            await crash(host, "abort");
            const [event] = await crashed as [CrashEvent];

            assert.equal(event.recording, wav);
            assert.equal(host.recording, null);
            await assert.rejects(host.recordStop(), (e: Error) => e instanceof RecordingInterruptedError && e.path === wav);
            // Said once: the next "record-stop" is the new host's.
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("charges a crash during a load to the plugin being loaded, and brings back the one that was loaded", async () => {
        // Our VST2 instrument takes 1.5 s to open: the host is killed while loading it.
        const { host } = await startOnJack(jack, {
            env: { ...jack.hostEnv(), ORVANE_TEST_VST2_OPEN_DELAY_MS: "1500" }, recovery: { maxCrashes: 2 },
        });
        const crashes = collect(host, "crash");
        const endings = [...collect(host, "gave-up"), ...collect(host, "closed")];

        try
        {
            for (const loaded of [null, SYNTH])
            {
                if (loaded !== null)
                    await host.load(loaded, { state: synthState("kept") });

                for (let i = 0; i < 3; ++i)
                {
                    const restarted = once(host, "restart");
                    const loading = host.load(VST2);
                    await sleep(300);
                    process.kill(host.pid!, "SIGKILL");
                    await assert.rejects(loading, HostExitedError);
                    await restarted;
                }

                assert.equal(host.pluginPath, loaded);
            }

            assert.deepEqual(crashes.map(c => [c.plugin, c.crashes]), [1, 2, 3, 4, 5, 6].map(n => [VST2, n]));
            assert.deepEqual(endings, []);
            assert.equal(synthTag(await host.state()), "kept");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("notices a stopped host, ends it and brings the plugin back", async () => {
        const { host } = await startOnJack(jack, { health: { intervalMs: 100, timeoutMs: 1000 } });

        try
        {
            await host.load(CRASH_SYNTH, { state: synthState("stopped") });
            const stoppedPid = host.pid!;
            const restarted = once(host, "restart");
            const crashed = once(host, "crash");
            process.kill(stoppedPid, "SIGSTOP");
            const [event] = await crashed as [CrashEvent];
            await restarted;

            assert.deepEqual([event.cause, event.signal, event.plugin], ["unresponsive", "SIGKILL", CRASH_SYNTH]);
            assert.equal(synthTag(await host.state()), "stopped");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });
});
