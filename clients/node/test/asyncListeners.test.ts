// Async listeners in a parent's own process: a listener that returns a
// promise which rejects must be reported as one that throws is, and never
// become an unhandled rejection (Node and Electron end the process on one).

import * as assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { describe, it } from "node:test";

import { fakeHost } from "./fake";
import { TIMEOUT } from "./rig";

/**
    Runs a parent in a Node process of its own: it starts the fake host with
    async "crash" (once) and "restart" (on) listeners that reject, crashes the
    host, waits for the restart and disposes. Returns its exit code and output.
*/
function parentWithRejectingListeners(listensToErrors: boolean): { status: number | null; stdout: string; stderr: string }
{
    const options = fakeHost();
    const parent = spawnSync(process.execPath, ["-e", `
        const { OrvaneHost } = require(${JSON.stringify(join(__dirname, "..", "src"))});
        const reported = [];
        process.on("warning", w => { if (w.code === "ORVANE_LISTENER_ERROR") reported.push("warning"); });
        OrvaneHost.start(${JSON.stringify({ executable: options.executable, env: options.env })}).then(async host => {
            if (${listensToErrors})
                host.on("listener-error", e => reported.push(e.event + ": " + e.error.message));
            host.once("crash", async () => { throw new Error("window gone"); });
            const restarted = new Promise(resolve => host.on("restart", async () => { resolve(); await null; throw new Error("window gone"); }));
            host.midi([0xb0, 119, 0]);   // the fake host ends by SIGKILL
            await restarted;
            await new Promise(resolve => setImmediate(resolve));   // after the rejections and the warnings they give
            await host.dispose();
            console.log(JSON.stringify(reported));
        });
    `], { encoding: "utf8", timeout: TIMEOUT });
    return { status: parent.status, stdout: parent.stdout, stderr: parent.stderr };
}

describe("async listeners that reject", () => {
    const cases: [string, boolean, string[]][] = [
        ["are reported as listener-error, and the parent lives on", true, ["crash: window gone", "restart: window gone"]],
        ["are reported as a process warning when nobody listens to listener-error", false, ["warning", "warning"]],
    ];

    for (const [what, listensToErrors, reported] of cases)
        it(what, () => {
            const parent = parentWithRejectingListeners(listensToErrors);
            assert.equal(parent.status, 0, parent.stderr);
            assert.deepEqual(JSON.parse(parent.stdout), reported);
        });
});
