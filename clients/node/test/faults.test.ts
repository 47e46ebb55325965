// The client against a stand-in host that misbehaves on demand (fakeHost.ts):
// listeners that throw, lost replies, hangs, the watchdog's exit code, slow
// reloads during dispose, and the smaller promises of the API.

import * as assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { describe, it } from "node:test";

import { ClientClosedError, CommandTimeoutError, HostStartError, OrvaneHost, PairingLostError,
         type CrashEvent, type OrvaneHostEvents, type RestartEvent } from "../src";
import { alive, fakeHost } from "./fake";
import { sleep, TIMEOUT, waitUntil } from "./rig";

const SYNTH = "/plugins/Synth.vst3";
const CRASH_CC = [0xb0, 119, 0];    // the fake host ends by SIGKILL
const WATCHDOG_CC = [0xb0, 70, 0];  // the fake host exits with code 70
const HANG_CC = [0xb0, 100, 0];     // the fake host stops answering

function collect<K extends keyof OrvaneHostEvents>(host: OrvaneHost, event: K): OrvaneHostEvents[K][]
{
    const seen: OrvaneHostEvents[K][] = [];
    host.on(event, (e: OrvaneHostEvents[K]) => seen.push(e));
    return seen;
}

describe("the client against a host that misbehaves", () => {
    it("keeps one host per restart and none after dispose when the crash and restart listeners throw", async () => {
        const options = fakeHost();
        const host = await OrvaneHost.start(options);
        const restarts = collect(host, "restart");
        const thrown = collect(host, "listener-error");
        // As the README's Electron example does once its window is gone.
        host.on("crash", () => { throw new Error("Object has been destroyed"); });
        host.on("restart", () => { throw new Error("Object has been destroyed"); });

        await host.load(SYNTH);
        host.midi(CRASH_CC);
        await waitUntil(() => restarts.length === 1, "the host is restarted");
        await sleep(500); // room for a wrong second restart
        assert.deepEqual(thrown.map(t => t.event), ["crash", "restart"]);
        assert.equal(restarts.length, 1);
        assert.deepEqual(options.pids().filter(alive), [host.pid]);
        assert.equal(host.status, "running");

        assert.equal(await host.dispose(), 0);
        await waitUntil(() => options.pids().filter(alive).length === 0, "no fake host runs");
    });

    it("pairs by id past a reply that never comes, and ends a host that writes a line that is no reply", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { commandTimeoutMs: 3000 }));
        const crashes = collect(host, "crash");

        try
        {
            await host.load(SYNTH, { state: "kept" });
            // A line the host never answers: only its own wait ends, the next command gets its own reply.
            await assert.rejects(host.load("/plugins/no-reply.vst3", { timeoutMs: 200 }), CommandTimeoutError);
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
            assert.equal(await host.state(), "kept");
            assert.equal(crashes.length, 0);

            // A reply without an id answers nothing: the host's replies cannot be trusted any more.
            const restarted = once(host, "restart");
            const waiting = host.parameters();
            host.midi([0xb0, 101, 0]);
            const behind = assert.rejects(host.state(), PairingLostError);
            const [restart] = await restarted as [RestartEvent];
            // The one answered before the stray line resolves; the one behind it rejects.
            assert.equal((await waiting).length, 2);
            await behind;

            assert.deepEqual(crashes.map(c => [c.cause, c.plugin]), [["pairing-lost", null]]);
            assert.equal(restart.plugin, SYNTH);
            assert.equal(host.pluginPath, SYNTH);
            assert.equal(await host.state(), "kept");
            await assert.rejects(host.load("/plugins/missing.vst3"), /Nenhum instrumento/);
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
        }
        finally
        {
            await host.dispose();
        }
    });

    it("times a command from when the host gets to it: a burst of slow loads is not timed out by its length", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { commandTimeoutMs: 900, loadTimeoutMs: 900 }));

        try
        {
            // Half a second each, one after another: the third is answered 1.5 s after it was asked.
            const loads = [1, 2, 3].map(i => host.load(`/plugins/half-second-${i}.vst3`));
            assert.deepEqual(await Promise.all(loads), ["Fake Synth", "Fake Synth", "Fake Synth"]);

            // A command the host takes longer over than its own bound still times out.
            await assert.rejects(host.load("/plugins/half-second-4.vst3", { timeoutMs: 200 }), CommandTimeoutError);
        }
        finally
        {
            await host.dispose();
        }
    });

    // Each with a pattern that finds it among the test's child processes.
    const notHosts: [string, string, string[], string][] = [
        ["a program that echoes its input", "/bin/cat", ["-u"], "^/bin/cat -u$"],
        ["a program that prints a banner", process.execPath,
         ["-e", "console.log('Welcome!'); setInterval(() => {}, 1000)"], "Welcome!"],
    ];

    for (const [what, executable, args, pattern] of notHosts)
        it(`rejects the start of ${what} with HostStartError and leaves it not running`, async () => {
            const error = await OrvaneHost.start({ executable, args, startTimeoutMs: 5000 })
                .then(() => null, (e: unknown) => e);
            assert.ok(error instanceof HostStartError, String(error));
            assert.equal(error.code, "NOT_A_HOST");
            const running = spawnSync("pgrep", ["-P", String(process.pid), "-f", pattern], { encoding: "utf8" }).stdout;
            assert.equal(running.trim(), "", "the program still runs");
        });

    it("refuses a host whose replies carry no reply ids, and leaves it not running", async () => {
        const options = fakeHost({ noIds: true });
        const error = await OrvaneHost.start(options).then(() => null, (e: unknown) => e);
        assert.ok(error instanceof HostStartError, String(error));
        assert.equal(error.code, "HOST_TOO_OLD");
        assert.deepEqual(options.pids().filter(alive), []);
    });

    it("keeps the host's standard error and the system's code in a failed start", async () => {
        const failed = await OrvaneHost.start(fakeHost({ stderr: ["line one", "line two"], startError: "no channels" }))
            .then(() => null, (e: unknown) => e);
        assert.ok(failed instanceof HostStartError);
        assert.deepEqual([failed.code, failed.hostText, failed.stderr], ["DEVICE_FAILED", "no channels", ["line one", "line two"]]);

        const missing = await OrvaneHost.start({ executable: "/nonexistent/orvane-vst-host" }).then(() => null, (e: unknown) => e);
        assert.ok(missing instanceof HostStartError);
        assert.deepEqual([missing.code, missing.systemCode], ["SPAWN_FAILED", "ENOENT"]);
        assert.equal((missing.cause as NodeJS.ErrnoException).code, "ENOENT");
    });

    it("charges a crash during a load to the plugin being loaded, and keeps the one loaded", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { recovery: { maxCrashes: 2 } }));
        const crashes = collect(host, "crash");
        const restarts = collect(host, "restart");
        const endings = collect(host, "gave-up").length + collect(host, "closed").length;

        try
        {
            // With no plugin loaded, then with one: three crashing loads each.
            for (const loaded of [null, SYNTH])
            {
                if (loaded !== null)
                    await host.load(loaded);

                for (let i = 0; i < 3; ++i)
                {
                    const restarted = once(host, "restart");
                    await assert.rejects(host.load("/plugins/crash-on-load.vst3"));
                    await restarted;
                }

                assert.equal(host.pluginPath, loaded);
            }

            assert.deepEqual(crashes.map(c => [c.plugin, c.crashes]),
                             [1, 2, 3, 4, 5, 6].map(n => ["/plugins/crash-on-load.vst3", n]));
            assert.deepEqual(restarts.map(r => r.plugin), [null, null, null, SYNTH, SYNTH, SYNTH]);
            assert.equal(endings, 0);
            assert.equal(host.status, "running");
            assert.equal(host.midi([0x90, 60, 100]), true);
        }
        finally
        {
            await host.dispose();
        }
    });

    it("treats the watchdog's exit code as a crash of the plugin", async () => {
        const host = await OrvaneHost.start(fakeHost());

        try
        {
            await host.load(SYNTH);
            const crashed = once(host, "crash");
            host.midi(WATCHDOG_CC);
            const [crash] = await crashed as [CrashEvent];
            assert.deepEqual([crash.cause, crash.code, crash.plugin, crash.crashes], ["watchdog", 70, SYNTH, 1]);
        }
        finally
        {
            await host.dispose();
        }
    });

    it("notices a host that stops answering, ends it and brings the plugin back, dropping MIDI beyond a bound", async () => {
        const options = fakeHost({}, { health: { intervalMs: 100, timeoutMs: 500 } });
        const host = await OrvaneHost.start(options);
        const events: string[] = [];

        for (const name of ["unresponsive", "exit", "crash", "restart"] as const)
            host.on(name, () => events.push(name));

        try
        {
            await host.load(SYNTH, { state: "before-hang" });
            const hungPid = host.pid!;
            const crashed = once(host, "crash");
            host.midi(HANG_CC);

            // While it reads nothing, MIDI piles up only to a bound.
            let dropped = 0;

            for (let i = 0; i < 100000; ++i)
                dropped += host.midi([0x90, 60, 100]) ? 0 : 1;

            assert.ok(dropped > 90000, `${dropped} of 100000 dropped`);
            assert.equal(host.droppedMidi, dropped);

            const [crash] = await crashed as [CrashEvent];
            await host.whenReady();
            assert.deepEqual([crash.cause, crash.plugin], ["unresponsive", SYNTH]);
            assert.deepEqual(events, ["unresponsive", "exit", "crash", "restart"]);
            assert.equal(alive(hungPid), false);
            assert.equal(await host.state(), "before-hang");
        }
        finally
        {
            await host.dispose();
        }
    });

    it("does not take a long command for a hang", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { health: { intervalMs: 50, timeoutMs: 200 } }));
        const unresponsive = collect(host, "unresponsive");

        try
        {
            // No answer for far longer than the bound, while the caller waits for it.
            const waiting = host.load("/plugins/no-reply.vst3", { timeoutMs: 1000 });
            await assert.rejects(waiting, CommandTimeoutError);
            assert.equal(unresponsive.length, 0);
        }
        finally
        {
            await host.dispose();
        }
    });

    it("keeps its bound in dispose while a reload hangs, and emits nothing after it", async () => {
        const host = await OrvaneHost.start(fakeHost());
        const events: string[] = [];
        await host.load("/plugins/slow-with-state.vst3");
        await host.state(); // the client now holds a state, which the reload carries

        for (const name of ["exit", "crash", "restart", "restart-failed", "gave-up", "closed"] as const)
            host.on(name, () => events.push(name));

        host.midi(CRASH_CC);
        await once(host, "crash");
        await sleep(300); // the reload is on its way

        const began = performance.now();
        assert.equal(await host.dispose({ timeoutMs: 500 }), null);
        const took = performance.now() - began;
        const seen = events.length;
        await sleep(500);

        assert.ok(took < 1500, `dispose took ${took} ms`);
        assert.deepEqual(events.slice(seen), []);
        assert.equal(host.status, "closed");
    });

    it("lets Node end as soon as dispose resolves", () => {
        // A parent that starts a host, disposes of it with a long bound, and has nothing else to do.
        const options = fakeHost();
        const parent = spawnSync(process.execPath, ["-e", `
            const { OrvaneHost } = require(${JSON.stringify(join(__dirname, "..", "src"))});
            OrvaneHost.start(${JSON.stringify({ executable: options.executable, env: options.env })})
                .then(host => host.dispose({ timeoutMs: 60000 }))
                .then(code => { console.log(code); globalThis.disposedAt = Date.now(); });
            process.on("exit", () => console.log(Date.now() - globalThis.disposedAt));
        `], { encoding: "utf8", timeout: TIMEOUT });
        const [code, lingered] = parent.stdout.trim().split("\n").map(Number);
        assert.equal(code, 0, parent.stderr);
        assert.ok(lingered < 2000, `Node stayed ${lingered} ms after dispose`);
    });

    it("reports its status, a promise for ready again, and no pid once ended", async () => {
        const host = await OrvaneHost.start(fakeHost());
        await host.load(SYNTH);
        assert.equal(host.status, "running");
        await host.whenReady();
        assert.equal(host.answersStatus, true);
        assert.deepEqual(await host.hostStatus(), {
            plugin: { name: "Fake Synth", path: SYNTH }, recording: false,
            device: { type: "Fake", name: "fake", sampleRate: 48000, blockSize: 512 }, chosenDevice: null,
        });

        const crashedPid = host.pid;
        host.midi(CRASH_CC);
        await once(host, "crash");
        assert.equal(host.status, "restarting");
        assert.equal(host.pid, undefined);
        await host.whenReady();
        assert.equal(host.status, "running");
        assert.notEqual(host.pid, crashedPid);

        await host.dispose();
        assert.equal(host.status, "closed");
        assert.equal(host.pid, undefined);
        await assert.rejects(host.whenReady(), ClientClosedError);
    });

    it("serves many calls with one AbortSignal without a listener warning", async () => {
        const host = await OrvaneHost.start(fakeHost());
        const warnings: string[] = [];
        const onWarning = (w: Error) => warnings.push(w.name);
        process.on("warning", onWarning);

        try
        {
            const controller = new AbortController();
            await host.load(SYNTH);
            await Promise.all(Array.from({ length: 50 }, () => host.state({ signal: controller.signal })));
            const waiting = Array.from({ length: 50 }, () => host.load("/plugins/no-reply.vst3", { signal: controller.signal }));
            controller.abort(new Error("stop"));
            await Promise.all(waiting.map(w => assert.rejects(w, /stop/)));
            await sleep(50); // warnings are emitted on the next tick
            assert.deepEqual(warnings, []);
        }
        finally
        {
            process.off("warning", onWarning);
            await host.dispose({ timeoutMs: 200 });
        }
    });

    it("emits gave-up, not restart, when the plugin does not come back", async () => {
        const host = await OrvaneHost.start(fakeHost({}, { recovery: { maxCrashes: 1 } }));
        const events: string[] = [];

        for (const name of ["crash", "restart", "gave-up"] as const)
            host.on(name, () => events.push(name));

        try
        {
            await host.load(SYNTH);
            const gaveUp = once(host, "gave-up");
            host.midi(CRASH_CC);
            const [given] = await gaveUp;
            assert.deepEqual(events, ["crash", "gave-up"]);
            assert.equal(given.pid, host.pid);
            assert.equal(host.status, "running");
        }
        finally
        {
            await host.dispose();
        }
    });

    it("takes over with the spare host after a crash, keeps a new spare, and ends both on dispose", async () => {
        const options = fakeHost({}, { spareHost: true });
        const host = await OrvaneHost.start(options);

        try
        {
            await host.load(SYNTH, { state: "with-spare" });
            await waitUntil(() => options.pids().filter(alive).length === 2, "a spare host runs");
            const [spare] = options.pids().filter(pid => pid !== host.pid);
            const restarted = once(host, "restart");
            host.midi(CRASH_CC);
            const [restart] = await restarted as [RestartEvent];

            assert.deepEqual([restart.spare, restart.pid, host.pid], [true, spare, spare]);
            assert.equal(await host.state(), "with-spare");
            await waitUntil(() => options.pids().filter(alive).length === 2, "a new spare host runs");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }

        await waitUntil(() => options.pids().filter(alive).length === 0, "no fake host runs");
    });
});

