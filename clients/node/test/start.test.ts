// Ending a start that takes too long for the parent (a window closed while
// the instrument was still coming up): OrvaneHost.start with an AbortSignal.

import * as assert from "node:assert/strict";
import { describe, it } from "node:test";

import { OrvaneHost } from "../src";
import { alive, fakeHost } from "./fake";
import { waitUntil } from "./rig";

describe("start with an AbortSignal", () => {
    it("starts nothing when the signal has aborted already", async () => {
        const options = fakeHost();
        const reason = new Error("the window closed");
        await assert.rejects(OrvaneHost.start({ ...options, signal: AbortSignal.abort(reason) }), e => e === reason);
        assert.deepEqual(options.pids(), []);
    });

    it("ends the host being started and rejects with the signal's reason", async () => {
        const options = fakeHost({ silent: true }, { startTimeoutMs: 60000 });
        const controller = new AbortController();
        const started = OrvaneHost.start({ ...options, signal: controller.signal });
        await waitUntil(() => options.pids().length === 1, "the host is started");
        const reason = new Error("the window closed");
        controller.abort(reason);

        await assert.rejects(started, e => e === reason);
        assert.equal(alive(options.pids()[0]), false, "the host still runs");
    });

    it("changes nothing once the start has resolved", async () => {
        const controller = new AbortController();
        const host = await OrvaneHost.start({ ...fakeHost(), signal: controller.signal });
        controller.abort();

        try
        {
            assert.equal(await host.recordStop(), "Gravacao VST finalizada");
            assert.equal(host.status, "running");
        }
        finally
        {
            await host.dispose();
        }
    });
});
