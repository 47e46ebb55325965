// The plugin list through the client: scanPlugins against the real host's
// scan mode, and a plugin loaded by its identifier put back after a crash.

import * as assert from "node:assert/strict";
import { once } from "node:events";
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { PluginScanError, scanPlugins, type RestartEvent, type ScanProgress } from "../src";
import { buildDir, HANG_MODULE, hostBinary, JackServer, NOT_FOUND, sleep, startOnJack, tempDir, TIMEOUT, VST2 } from "./rig";

const SHELL = join(buildDir, "tests", "plugins", "vst2", "OrvaneTestVst2Shell.so");

describe("scanPlugins", () => {
    const dir = tempDir();
    const folder = join(dir.path, "plugins");

    before(() => {
        mkdirSync(join(folder, "more"), { recursive: true });
        copyFileSync(SHELL, join(folder, "OrvaneTestVst2Shell.so"));
        copyFileSync(VST2, join(folder, "more", "OrvaneTestVst2.so"));
        writeFileSync(join(folder, "notes.so"), "not a plugin\n");
    });
    after(() => dir.remove());

    it("resolves with the list, typed, told as it comes, and takes it from the cache the next time", async () => {
        const cacheFile = join(dir.path, "cache.json");
        const progress: ScanProgress[] = [];
        const list = await scanPlugins({ executable: hostBinary, folders: [folder], cacheFile,
                                         onProgress: p => progress.push(p) });

        assert.deepEqual(list.plugins.map(p => [p.path, p.id, p.name, p.format, p.instrument]), [
            [join(folder, "OrvaneTestVst2Shell.so"), "VST2-4f725362", "Orvane Shell Bass", "VST2", true],
            [join(folder, "OrvaneTestVst2Shell.so"), "VST2-4f72536c", "Orvane Shell Lead", "VST2", true],
            [join(folder, "more", "OrvaneTestVst2.so"), "VST2-4f725632", "Orvane Test VST2", "VST2", true],
        ]);
        assert.deepEqual(list.failures, [{ path: join(folder, "notes.so"), error: "notAPlugin", message: NOT_FOUND }]);
        assert.deepEqual(progress.map(p => p.kind), ["plugin", "plugin", "plugin", "failure"]);
        assert.equal(list.totals.children, 3);
        assert.ok(existsSync(cacheFile));

        const again = await scanPlugins({ executable: hostBinary, folders: [folder], cacheFile });
        assert.deepEqual(again.plugins, list.plugins);
        assert.deepEqual(again.failures, list.failures);
        assert.deepEqual([again.totals.children, again.totals.cached], [0, 3]);
    });

    it("ends the scan when the signal aborts, and rejects with its reason", async () => {
        const hung = join(dir.path, "hung");
        mkdirSync(hung);
        copyFileSync(HANG_MODULE, join(hung, "hang.so"));
        const controller = new AbortController();
        const scan = scanPlugins({ executable: hostBinary, folders: [hung], cacheFile: false, signal: controller.signal });
        await sleep(300);
        const started = Date.now();
        controller.abort(new Error("the user closed the list"));

        await assert.rejects(scan, /the user closed the list/);
        assert.ok(Date.now() - started < TIMEOUT, "the scan did not end when aborted");
    });

    it("rejects when the scan cannot run", async () => {
        await assert.rejects(scanPlugins({ executable: join(dir.path, "no-such-host") }), /ENOENT/);
        // An option the host does not take: it exits with code 64 and says why.
        await assert.rejects(scanPlugins({ executable: hostBinary, folders: ["--no-such-option"] }),
                             (e: unknown) => e instanceof PluginScanError && e.exitCode === 64
                                             && e.message.includes("--no-such-option"));
    });
});

describe("a plugin loaded by its identifier", () => {
    const dir = tempDir();
    let jack: JackServer;

    before(async () => { jack = await JackServer.start(dir.path); });
    after(async () => { await jack?.stop(); dir.remove(); });

    it("is the one put back after a crash", async () => {
        const { host } = await startOnJack(jack);

        try
        {
            assert.equal(await host.load(SHELL, { id: "VST2-4f72536c" }), "Orvane Shell Lead");
            const restarted = once(host, "restart", { signal: AbortSignal.timeout(3 * TIMEOUT) });
            process.kill(host.pid!, "SIGKILL");
            const [event] = await restarted;
            assert.equal((event as RestartEvent).name, "Orvane Shell Lead");
            assert.equal((await host.hostStatus()).plugin?.name, "Orvane Shell Lead");
        }
        finally
        {
            await host.dispose();
        }
    });
});
