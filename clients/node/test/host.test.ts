// The client against the real host on a private JACK server: start, every
// command and its reply, pairing, timeouts, the end.

import * as assert from "node:assert/strict";
import { basename, delimiter, dirname, join } from "node:path";
import { spawnSync } from "node:child_process";
import { after, before, describe, it } from "node:test";

import { ClientClosedError, CommandTimeoutError, HostError, HostExitedError, HostStartError, NoPluginError,
         OrvaneHost } from "../src";
import { failingDeviceEnv, hostBinary, JackServer, NOT_FOUND, startOnJack, synthState, synthTag, SYNTH,
         tempDir, TIMEOUT, VST2, waitUntil } from "./rig";

type ErrorClass = new (...args: never[]) => Error;

describe("the client with the real host", () => {
    const dir = tempDir();
    let jack: JackServer;

    before(async () => { jack = await JackServer.start(dir.path); });
    after(async () => { await jack?.stop(); dir.remove(); });

    it("starts a host that writes nothing, and disposes of it with exit code 0", async () => {
        const { host, client } = await startOnJack(jack);
        const exits: unknown[] = [];
        host.on("exit", e => exits.push(e));

        assert.equal(await host.dispose(), 0);
        assert.deepEqual(exits, [{ code: 0, signal: null, expected: true }]);
        assert.equal(jack.clients().has(client), false, "the host's JACK client outlived it");
        await assert.rejects(host.recordStop(), ClientClosedError);
    });

    it("rejects a failed start with the host's own error text", async () => {
        const started = OrvaneHost.start({ executable: hostBinary, env: failingDeviceEnv(dir.path) });
        const error = await started.then(() => null, (e: unknown) => e);
        assert.ok(error instanceof HostStartError, String(error));
        assert.ok(error.hostText !== null && error.hostText.length > 0);
        assert.equal(error.code, "DEVICE_FAILED");
        assert.ok(error.message.startsWith(error.hostText), error.message);
    });

    it("rejects the start of a program that does not exist", async () => {
        await assert.rejects(OrvaneHost.start({ executable: join(dir.path, "no-such-host") }),
                             (e: Error) => e instanceof HostStartError && /ENOENT/.test(e.message));
    });

    it("answers every replying command, and takes the others without a reply", async () => {
        // Started as a parent may: by bare name through PATH, from another working directory.
        const { host } = await startOnJack(jack, {
            executable: basename(hostBinary), cwd: dir.path,
            env: { ...jack.hostEnv(), PATH: `${dirname(hostBinary)}${delimiter}${process.env.PATH}` },
        });

        try
        {
            await assert.rejects(host.state(), NoPluginError);
            await assert.rejects(host.load(join(dir.path, "nothing.vst3")),
                                 (e: Error) => e instanceof HostError && e.message === NOT_FOUND);
            assert.equal(await host.load(SYNTH, { state: synthState("first") }), "Orvane Test Synth");
            assert.equal(synthTag(await host.state()), "first");

            host.mix({ volume: 0.5 });
            assert.deepEqual(host.mixSettingsSent, { volume: 0.5, pan: 0, weight: false });
            host.mix({ pan: -0.25, weight: true });
            assert.deepEqual(host.mixSettingsSent, { volume: 0.5, pan: -0.25, weight: true });
            host.midi([0x90, 60, 100]);
            host.midi(new Uint8Array([0x80, 60, 0]));
            host.showEditor(Buffer.alloc(8));
            host.showAudioSettings("0");

            // Relative to the host's working directory, given by the client.
            assert.equal(await host.recordStart("take/ünïcode.wav"), "Gravacao VST");
            await assert.rejects(host.recordStart("second.wav"), HostError);
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
            assert.equal(await host.load(SYNTH, { state: synthState("second") }), "Orvane Test Synth");
            assert.equal(synthTag(await host.state()), "second");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("pairs each reply with its command in a burst of mixed commands", async () => {
        const { host } = await startOnJack(jack);
        const missing = join(dir.path, "missing.vst3");

        try
        {
            // Each call with what it must give, checked as it settles: none is
            // awaited before the last command is written.
            const checks: Promise<void>[] = [];
            const expect = (call: Promise<string>, outcome: string | RegExp | ErrorClass) => {
                const i = checks.length;
                checks.push(typeof outcome === "string"
                    ? call.then(value => assert.equal(value, outcome, `command ${i}`))
                    : assert.rejects(call, (e: Error) => outcome instanceof RegExp ? e instanceof HostError && outcome.test(e.message)
                                                                                   : e instanceof outcome, `command ${i}`));
            };

            // A "state" behind a pending load while no plugin is loaded: answered only if the load succeeds.
            expect(host.load(missing), /Nenhum instrumento/);
            expect(host.state(), NoPluginError);
            expect(host.load(SYNTH, { state: synthState("one") }), "Orvane Test Synth");
            expect(host.state().then(synthTag), "one");

            for (let i = 0; i < 20; ++i)
            {
                host.midi([0x90, 60 + i, 100]);
                expect(host.recordStop(), "Gravacao VST finalizada");
                host.mix({ volume: i / 20 });
                expect(host.load(missing), /Nenhum instrumento/);
                // A failed load leaves the plugin and its state: "state" still answers.
                expect(host.state().then(synthTag), i === 0 ? "one" : `tag${i - 1}`);
                expect(host.load(SYNTH, { state: synthState(`tag${i}`) }), "Orvane Test Synth");
                expect(host.state().then(synthTag), `tag${i}`);
                host.midi([0x80, 60 + i, 0]);
            }

            await Promise.all(checks);
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("plays a plugin named like the recorder's replies without a pairing alarm", async () => {
        // Our VST2 instrument, named "Gravacao VST" by the environment the host gives it.
        const { host } = await startOnJack(jack, { env: { ...jack.hostEnv(), ORVANE_TEST_VST2_NAME: "Gravacao VST" } });
        const crashes: unknown[] = [];
        host.on("crash", e => crashes.push(e));
        const pid = host.pid;

        try
        {
            assert.equal(await host.load(VST2), "Gravacao VST");
            host.midi([0x90, 69, 100]);
            assert.equal(await host.recordStart(join(dir.path, "gravacao.wav")), "Gravacao VST");
            assert.equal(await host.selectProgram(1), "Quiet");
            assert.equal(await host.load(VST2, { id: "VST2-4f725632" }), "Gravacao VST");
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
            assert.deepEqual((await host.hostStatus()).plugin, { name: "Gravacao VST", path: VST2, id: "VST2-4f725632" });
            assert.deepEqual([crashes, host.pid, host.status], [[], pid, "running"]);
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("times out or aborts a command, and the late reply goes to no one else", async () => {
        const { host } = await startOnJack(jack);

        try
        {
            await host.load(SYNTH, { state: synthState("kept") });

            // A host that stops answering for a while: stopped by a signal.
            process.kill(host.pid!, "SIGSTOP");
            const controller = new AbortController();
            const timedOut = assert.rejects(host.recordStop({ timeoutMs: 200 }), CommandTimeoutError);
            const aborted = assert.rejects(host.state({ signal: controller.signal }), /changed its mind/);
            const waiting = host.state();
            controller.abort(new Error("the parent changed its mind"));

            await timedOut;
            await aborted;
            process.kill(host.pid!, "SIGCONT");

            assert.equal(synthTag(await waiting), "kept");
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");

            // Aborted before it is written: never sent.
            await assert.rejects(host.state({ signal: AbortSignal.abort(new Error("never")) }), /never/);
            assert.equal(synthTag(await host.state()), "kept");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("leaves no host running when the parent's process exits without dispose", async () => {
        // A parent that exits at once, in the middle of its work.
        const parent = spawnSync(process.execPath, ["-e", `
            const { OrvaneHost } = require(${JSON.stringify(join(__dirname, "..", "src"))});
            OrvaneHost.start({ executable: ${JSON.stringify(hostBinary)}, env: ${JSON.stringify(jack.hostEnv())} })
                .then(host => { console.log(host.pid); host.midi([0x90, 60, 100]); process.exit(0); });
        `], { encoding: "utf8", timeout: TIMEOUT });
        const pid = Number(parent.stdout.trim());
        assert.ok(pid > 0, `the parent printed no pid: ${parent.stdout} ${parent.stderr}`);

        await waitUntil(() => { try { process.kill(pid, 0); return false; } catch { return true; } },
                        "the host has ended");
    });

    it("without recovery, rejects what waits when the host dies, and closes", async () => {
        const { host } = await startOnJack(jack, { recovery: false });
        await host.load(SYNTH);
        process.kill(host.pid!, "SIGSTOP");
        const waiting = host.state();
        process.kill(host.pid!, "SIGKILL");

        await assert.rejects(waiting, (e: Error) => e instanceof HostExitedError && e.signal === "SIGKILL");
        await assert.rejects(host.recordStop(), HostExitedError);
        assert.equal(await host.dispose(), null);
    });
});
