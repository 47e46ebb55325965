// Rendering to a file through the client: renderMidi against the real host's
// render mode, and client.render with the live session's plugin, state and
// mix; an abort that leaves no file; failures told by their code.

import * as assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { NoPluginError, RenderError, renderMidi, type OrvaneHost, type RenderEvent, type RenderProgress } from "../src";
import { CRASH_SYNTH, hostBinary, JackServer, RATE, readStereoWav, startOnJack, synthState, SYNTH, tempDir, TIMEOUT } from "./rig";

const A4_FOR_200_MS: RenderEvent[] = [[0.1, 0x90, 69, 127], [0.3, 0x80, 69, 0]];
const LSB = 1 / 32768;

/** The loudest sample of the render's left channel (both must be the same). */
function peakOf(path: string): number
{
    const { left, channelsEqual } = readStereoWav(path);
    assert.ok(channelsEqual);
    return left.reduce((peak, v) => Math.max(peak, Math.abs(v)), 0);
}

describe("renderMidi", () => {
    const dir = tempDir();
    after(() => dir.remove());

    it("resolves once the file is complete under its name, at the rate and for the tail asked", async () => {
        const out = join(dir.path, "songs", "note.wav");
        const result = await renderMidi({ executable: hostBinary, plugin: SYNTH, events: A4_FOR_200_MS, out,
                                          sampleRate: 44100, tailS: 0.5, mix: { volume: 1 } });

        assert.deepEqual([result.out, result.seconds], [out, 0.8]);
        assert.ok(result.realtime > 0);
        const { left, rate } = readStereoWav(out);
        assert.deepEqual([rate, left.length], [44100, 0.8 * 44100]);
        assert.ok(Math.abs(peakOf(out) - 0.5) <= 2 * LSB, `peak ${peakOf(out)}`);
        assert.deepEqual(readdirSync(join(dir.path, "songs")), ["note.wav"]);
    });

    it("ends the render when the signal aborts: it rejects with the reason and leaves no file", async () => {
        const folder = join(dir.path, "aborted");
        const hour: RenderEvent[] = [];
        for (let s = 0; s < 3600; s += 0.5)
            hour.push([s, 0x90, 69, 100], [s + 0.25, 0x80, 69, 0]);

        const controller = new AbortController();
        const progress: RenderProgress[] = [];
        const render = renderMidi({ executable: hostBinary, plugin: SYNTH, events: hour, out: join(folder, "hour.wav"),
                                    signal: controller.signal,
                                    onProgress: p => { progress.push(p); controller.abort(new Error("the user cancelled")); } });

        await assert.rejects(render, /the user cancelled/);
        assert.ok(progress.length > 0 && progress[0].seconds > 0 && progress[0].progress < 1);
        assert.deepEqual(existsSync(folder) ? readdirSync(folder) : [], []);
    });

    it("rejects with an error whose code names the failure", async () => {
        const cases: [string, Parameters<typeof renderMidi>[0], string, string, number][] = [
            ["a plugin that crashes while rendering",
             { executable: hostBinary, plugin: CRASH_SYNTH, events: [[0, 0x90, 60, 100], [0.2, 0xb0, 118, 1]], out: join(dir.path, "crash.wav") },
             "RENDER_CRASHED", "O instrumento parou de funcionar durante a renderização.", 70],
            ["a missing plugin",
             { executable: hostBinary, plugin: join(dir.path, "Gone.vst3"), events: A4_FOR_200_MS, out: join(dir.path, "gone.wav") },
             "PLUGIN_NOT_FOUND", "Nenhum instrumento VST encontrado neste arquivo.", 69],
            ["a MIDI file that is not one",
             { executable: hostBinary, plugin: SYNTH, midiFile: __filename, out: join(dir.path, "text.wav") },
             "MIDI_UNREADABLE", "Arquivo MIDI inválido ou incompleto.", 65],
            ["a block size the host does not take",
             { executable: hostBinary, plugin: SYNTH, events: A4_FOR_200_MS, out: join(dir.path, "block.wav"), blockSize: 8 },
             "RENDER_BAD_OPTIONS", "Opções de renderização inválidas.", 64],
        ];

        for (const [what, options, code, message, exitCode] of cases)
        {
            await assert.rejects(renderMidi(options), (e: unknown) => {
                assert.ok(e instanceof RenderError, what);
                assert.deepEqual([e.code, e.message, e.exitCode], [code, message, exitCode], what);
                return true;
            });
            assert.equal(existsSync(options.out), false, what);
        }
    });
});

describe("client.render", () => {
    const dir = tempDir();
    let jack: JackServer;
    let host: OrvaneHost;

    before(async () => {
        jack = await JackServer.start(dir.path);
        ({ host } = await startOnJack(jack));
    });
    after(async () => { await host?.dispose(); await jack?.stop(); dir.remove(); });

    it("needs a loaded plugin", async () => {
        await assert.rejects(host.render({ events: A4_FOR_200_MS, out: join(dir.path, "none.wav") }),
                             (e: unknown) => e instanceof NoPluginError && e.code === "NO_PLUGIN");
    });

    it("renders with the live session's plugin, its current state and the mix last sent", { timeout: 6 * TIMEOUT }, async () => {
        // The session's state gives the synth a quarter of full gain; the mix halves it again.
        await host.load(SYNTH, { state: synthState("live", "0.25") });
        host.mix({ volume: 0.5 });

        const out = join(dir.path, "live.wav");
        const result = await host.render({ events: A4_FOR_200_MS, out });
        assert.equal(result.seconds, 0.3 + 1); // until silent for a second
        assert.ok(Math.abs(peakOf(out) - 0.5 * 0.25) <= 2 * LSB, `peak ${peakOf(out)}`);

        // The mix of the call over the session's.
        const louder = join(dir.path, "louder.wav");
        await host.render({ events: A4_FOR_200_MS, out: louder, mix: { volume: 1 } });
        assert.ok(Math.abs(peakOf(louder) - 0.25) <= 2 * LSB, `peak ${peakOf(louder)}`);
        assert.equal(readStereoWav(louder).rate, RATE);
    });
});
