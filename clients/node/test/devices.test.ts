// The audio device chosen through the client, against the real host: a JACK
// server of the test's own, and an ALSA output of the test's own that plays
// into it (ALSA's jack plugin), so the host has two devices without a sound card.

import * as assert from "node:assert/strict";
import { once } from "node:events";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { HostError, OrvaneHost, type RestartEvent } from "../src";
import { hostBinary, JackServer, sleep, startOnJack, SYNTH, synthState, synthTag, tempDir, TIMEOUT } from "./rig";

const BRIDGE = "Orvane JACK bridge";

describe("the audio device with the real host", () => {
    const dir = tempDir();
    let jack: JackServer;
    let env: NodeJS.ProcessEnv;

    before(async () => {
        jack = await JackServer.start(dir.path);
        const config = join(dir.path, "asound.conf");
        writeFileSync(config, "</usr/share/alsa/alsa.conf>\n"
                              + "pcm.orvane { type jack playback_ports { 0 system:playback_1 1 system:playback_2 } "
                              + `hint { show on description "${BRIDGE}" } }\n`);
        // ALSA comes first and its default cannot be opened (no card): hosts start on JACK.
        env = { ...jack.hostEnv(), ALSA_CONFIG_PATH: config, PULSE_SERVER: "unix:/nonexistent" };
    });
    after(async () => { await jack?.stop(); dir.remove(); });

    it("asks the host that replaces a killed one for the device chosen before, then loads the plugin there", async () => {
        const { host } = await startOnJack(jack, { env });

        try
        {
            const listed = await host.devices();
            assert.ok(listed.devices.some(d => d.type === "ALSA" && d.name === BRIDGE), JSON.stringify(listed.devices));
            assert.equal(listed.current?.type, "JACK");
            assert.equal(listed.chosen, null);

            const bridged = { type: "ALSA", name: BRIDGE, sampleRate: 48000, blockSize: 1024 };
            assert.deepEqual(await host.setDevice({ type: "ALSA", name: BRIDGE, blockSize: 1024 }), bridged);
            assert.deepEqual(host.chosenDevice, bridged);
            await host.load(SYNTH, { state: synthState("kept") });

            const restarted = once(host, "restart");
            process.kill(host.pid!, "SIGKILL");
            const [restart] = await Promise.race([restarted, sleep(3 * TIMEOUT).then(() => { throw new Error("no restart"); })]);
            assert.equal((restart as RestartEvent).name, "Orvane Test Synth");

            const status = await host.hostStatus();
            assert.deepEqual(status.device, bridged);
            assert.deepEqual(status.chosenDevice, bridged);
            assert.equal(synthTag(await host.state()), "kept");
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }
    });

    it("starts a host on the device of its options, and refuses one the host does not have", async () => {
        const host = await OrvaneHost.start({ executable: hostBinary, env, device: { type: "ALSA", name: BRIDGE } });

        try
        {
            const status = await host.hostStatus();
            assert.equal(status.device?.type, "ALSA");
            assert.equal(status.device?.name, BRIDGE);
        }
        finally
        {
            assert.equal(await host.dispose(), 0);
        }

        await assert.rejects(OrvaneHost.start({ executable: hostBinary, env, device: { type: "ALSA", name: "no such output" } }),
                             (e: unknown) => e instanceof HostError && e.code === "NO_SUCH_DEVICE" && e.command === "device");
    });
});
