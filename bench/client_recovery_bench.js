#!/usr/bin/env node
// How long a plugin crash silences the instrument when a parent uses the Node
// client's recovery: from the crash to the first sounding block of the
// restarted host, and its parts. Prints figures; asserts nothing.
//
//   (cd clients/node && npm run build:test) && node bench/client_recovery_bench.js [rounds]
//
// Each round plays a held note on our crashing test synth, makes it crash
// (std::abort on the audio thread), and has the parent play the note again as
// soon as the client reports the restart. A JACK recorder hears both hosts: the
// crashed one's outputs are connected when the round starts, the new one's as
// soon as they appear. Crash to sound is measured in the recording (audio
// time, exact to the sample): from the crashed host's last sounding sample to
// the new host's first. The parts are the client's wall-clock times.

"use strict";

const { spawn } = require("node:child_process");
const { join } = require("node:path");
const { once } = require("node:events");

const clientDir = join(__dirname, "..", "clients", "node", "build-test");
const rig = require(join(clientDir, "test", "rig.js"));

const rounds = Number(process.argv[2] ?? 10);
const recordSeconds = 4;

function run(command, args, env)
{
    return new Promise(resolve => {
        const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
        let out = "";
        child.stdout.on("data", d => { out += d; });
        child.on("exit", code => resolve({ code, out }));
    });
}

async function clients(jack)
{
    const { out } = await run("jack_lsp", [], jack.hostEnv());
    return new Set(out.split("\n").map(l => l.trim().split(":")[0]).filter(c => c && c !== "system"));
}

/** Connects the first host client that appears after `old` to the recorder; resolves with the time it was done. */
async function connectNewHost(jack, old, recorder)
{
    let oldGone = false;

    for (;;)
    {
        const now = await clients(jack);
        oldGone ||= ! now.has(old);
        const fresh = [...now].find(c => c !== recorder && (c !== old || oldGone));

        if (fresh !== undefined)
        {
            const a = await run("jack_connect", [`${fresh}:out_1`, `${recorder}:input1`], jack.hostEnv());
            const b = await run("jack_connect", [`${fresh}:out_2`, `${recorder}:input2`], jack.hostEnv());

            if (a.code === 0 && b.code === 0)
                return { client: fresh, at: performance.now() };
        }

        await rig.sleep(5);
    }
}

/** Last sample of the first sound and first sample of the next one, after a silence. */
function gap(samples, threshold = 0.01)
{
    const first = rig.onset(samples, threshold);
    let end = first;

    while (end < samples.length && samples.subarray(end, end + 480).some(v => Math.abs(v) > threshold))
        end += 480;

    // Find the exact last loud sample of that stretch.
    let last = end;
    while (last > first && Math.abs(samples[last]) <= threshold)
        --last;

    const next = samples.findIndex((v, i) => i > end && Math.abs(v) > threshold);
    return { first, last, next };
}

function summary(values)
{
    const sorted = [...values].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    return `median ${median.toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)}`;
}

async function main()
{
    const dir = rig.tempDir();
    const jack = await rig.JackServer.start(dir.path);
    const figures = { total: [], detect: [], start: [], load: [], rest: [] };
    let skipped = 0;

    try
    {
        const { host } = await rig.startOnJack(jack);
        await host.load(rig.CRASH_SYNTH, { state: rig.synthState("bench", "0.5") });
        host.mix({ volume: 1 });

        for (let round = 1; round <= rounds; ++round)
        {
            const old = await jack.onlyClient();
            const wav = join(dir.path, `round-${round}.wav`);
            const recorder = spawn("jack_rec", ["-f", wav, "-d", String(recordSeconds), "-b", "16", `${old}:out_1`, `${old}:out_2`],
                                   { env: jack.hostEnv(), stdio: "ignore" });
            const recorded = once(recorder, "exit");
            await rig.waitUntil(() => jack.clients().size === 2, "the recorder registers");
            const recorderName = [...jack.clients()].find(c => c !== old);

            host.midi([0x90, 69, 127]);
            await rig.sleep(500);

            let crashNoticed = 0;
            let connecting = null;
            host.once("crash", () => {
                crashNoticed = performance.now();
                connecting = connectNewHost(jack, old, recorderName);
            });
            const restarted = new Promise(resolve => host.once("restart", event => {
                const at = performance.now();
                host.midi([0x90, 69, 127]); // the parent plays on at once
                resolve({ event, at });
            }));

            const crashSent = performance.now();
            host.midi([0xb0, 119, 0]);
            const { event, at: restartAt } = await restarted;
            const connected = await connecting;
            await recorded;
            host.midi([0x80, 69, 0]);

            const { left, rate } = rig.readStereoWav(wav);
            const { last, next } = gap(left);

            if (connected.at > restartAt || next < 0)
            {
                // The recorder was not yet listening when the note was played again.
                ++skipped;
                continue;
            }

            const total = (next - last) * 1000 / rate;
            const detect = crashNoticed - crashSent;
            figures.total.push(total);
            figures.detect.push(detect);
            figures.start.push(event.startMs);
            figures.load.push(event.loadMs);
            figures.rest.push(total - detect - event.startMs - event.loadMs);
            console.log(`round ${round}: crash to sound ${total.toFixed(1)} ms (exit noticed ${detect.toFixed(1)}, `
                        + `new host ready ${event.startMs.toFixed(1)}, load and mix ${event.loadMs.toFixed(1)})`);
        }

        await host.dispose();
    }
    finally
    {
        await jack.stop();
        dir.remove();
    }

    console.log(`\n${figures.total.length} rounds (${skipped} not measured: recorder connected too late), `
                + `JACK dummy ${rig.RATE} Hz, 512-frame periods, our test synth (VST3)`);
    console.log(`crash -> first sounding block of the restarted host: ${summary(figures.total)}`);
    console.log(`  exit noticed by the client (from the crashing MIDI being written): ${summary(figures.detect)}`);
    console.log(`  new host started and ready:                                     ${summary(figures.start)}`);
    console.log(`  plugin loaded with its state, mix sent:                         ${summary(figures.load)}`);
    console.log(`  the rest (note written, first block rendered, audio periods):    ${summary(figures.rest)}`);
}

main().catch(e => { console.error(e); process.exitCode = 1; });
