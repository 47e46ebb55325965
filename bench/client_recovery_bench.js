#!/usr/bin/env node
// How long a plugin crash silences the instrument when a parent uses the Node
// client's recovery: from the crash to the first sounding block of the
// restarted host, and its parts. Prints figures; asserts nothing.
//
//   (cd clients/node && npm run build:test) && node bench/client_recovery_bench.js [rounds] [--spare]
//
// --spare starts the client with spareHost, which keeps a second host started
// and ready; the bench then also prints what that spare costs at rest: its
// memory, its CPU over a few seconds, and the JACK ports it holds.
//
// Each round plays a note on our crashing test synth, makes it crash
// (std::abort on the audio thread) and plays the note again as soon as the
// client reports the restart, as a parent would. The parts are the client's
// wall-clock times: the crash noticed (counted from the crashing MIDI being
// written, so it includes the wait for the block that renders it), the new
// host ready, the plugin loaded with its state and the mix sent. The last part,
// from the note being written to its first sounding block, is read from a
// recording the new host makes of its own output, started just before the
// note: the onset's position in it, plus when the recording started, less when
// the note was written (good to one audio period).

"use strict";

const { readdirSync, readFileSync } = require("node:fs");
const { join } = require("node:path");
const { once } = require("node:events");

const rig = require(join(__dirname, "..", "clients", "node", "build-test", "test", "rig.js"));

const args = process.argv.slice(2);
const spareHost = args.includes("--spare");
const rounds = Number(args.find(a => /^\d+$/.test(a)) ?? 10);

/** Our child processes running the host, by pid. */
function hostChildren()
{
    return readdirSync("/proc").filter(p => /^\d+$/.test(p)).filter(p => {
        try
        {
            const stat = readFileSync(`/proc/${p}/stat`, "utf8");
            return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === process.pid
                && readFileSync(`/proc/${p}/cmdline`, "utf8").includes("orvane-vst-host");
        }
        catch
        {
            return false;
        }
    }).map(Number);
}

/** CPU seconds (user + system) and resident memory of a process. */
function usage(pid)
{
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const ticks = Number(fields[11]) + Number(fields[12]);
    const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
    return { cpuSeconds: ticks / 100, rssMb: rss / 1024 };
}

/** What a host started ahead costs while it waits: memory, CPU over `seconds`, and its JACK ports. */
async function measureSpare(host, jack, seconds)
{
    const spare = hostChildren().find(pid => pid !== host.pid);

    if (spare === undefined)
        return console.log("no spare host found among the bench's children");

    const before = usage(spare);
    const current = usage(host.pid);
    const currentBefore = current.cpuSeconds;
    await rig.sleep(seconds * 1000);
    const after = usage(spare);
    const currentAfter = usage(host.pid);
    const ports = jack.ports().filter(p => !p.startsWith("system:"));
    console.log(`spare host at rest (pid ${spare}): ${after.rssMb.toFixed(1)} MB resident `
                + `(the current host with its plugin: ${currentAfter.rssMb.toFixed(1)} MB), `
                + `CPU ${(100 * (after.cpuSeconds - before.cpuSeconds) / seconds).toFixed(2)} % of one core over ${seconds} s `
                + `(the current host: ${(100 * (currentAfter.cpuSeconds - currentBefore) / seconds).toFixed(2)} %)`);
    console.log(`JACK ports of the hosts (the spare's included): ${ports.join(", ")}`);
}

function summary(values)
{
    if (values.length === 0)
        return "no figure";

    const sorted = [...values].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    return `median ${median.toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)}`;
}

async function main()
{
    const dir = rig.tempDir();
    const jack = await rig.JackServer.start(dir.path);
    const figures = { total: [], detect: [], start: [], load: [], sound: [] };

    try
    {
        // The client gives up on a plugin after maxCrashes crashes within its
        // window (3 by default), which this many crashes in a row would reach.
        const { host, stderr } = await rig.startOnJack(jack, { recovery: { maxCrashes: rounds + 1 }, spareHost });
        host.on("gave-up", e => console.log(`the client gave up on the plugin after ${e.crashes} crashes`));
        await host.load(rig.CRASH_SYNTH, { state: rig.synthState("bench", "0.5") });
        host.mix({ volume: 1 });

        if (spareHost)
        {
            await rig.sleep(1000); // the spare is started once the first host is ready
            await measureSpare(host, jack, 5);
        }

        for (let round = 1; round <= rounds; ++round)
        {
            host.midi([0x90, 69, 127]);
            await rig.sleep(300);

            const crashed = once(host, "crash").then(() => performance.now());
            const restarted = once(host, "restart");
            const crashSent = performance.now();
            host.midi([0xb0, 119, 0]);
            const [event] = await Promise.race([restarted, rig.sleep(30000).then(() => [null])]);

            if (event === null)
            {
                console.log(`round ${round}: no restart within 30 s; the host's last stderr lines:\n  `
                            + stderr.slice(-5).join("\n  "));
                break;
            }

            const crashNoticed = await crashed;

            if (spareHost && ! event.spare)
                console.log(`round ${round}: no spare was ready; a host was started`);

            // The recording starts with the first block after its reply.
            const wav = join(dir.path, `round-${round}.wav`);
            await host.recordStart(wav);
            const recordingFrom = performance.now();
            host.midi([0x90, 69, 127]);
            const noteAt = performance.now();
            await rig.sleep(300);
            await host.recordStop();
            host.midi([0x80, 69, 0]);

            const { left, rate } = rig.readStereoWav(wav);
            const onsetAt = rig.onset(left);

            if (onsetAt < 0)
            {
                console.log(`round ${round}: no sound in the new host's recording`);
                continue;
            }

            const detect = crashNoticed - crashSent;
            const sound = recordingFrom + onsetAt * 1000 / rate - noteAt;
            const total = detect + event.startMs + event.loadMs + sound;
            figures.total.push(total);
            figures.detect.push(detect);
            figures.start.push(event.startMs);
            figures.load.push(event.loadMs);
            figures.sound.push(sound);
            console.log(`round ${round}: crash to sound ${total.toFixed(1)} ms (exit noticed ${detect.toFixed(1)}, `
                        + `new host ready ${event.startMs.toFixed(1)}, load and mix ${event.loadMs.toFixed(1)}, `
                        + `note to first sounding block ${sound.toFixed(1)})`);
        }

        await host.dispose();
    }
    finally
    {
        await jack.stop();
        dir.remove();
    }

    console.log(`\n${figures.total.length} of ${rounds} rounds, JACK dummy ${rig.RATE} Hz, 512-frame periods, `
                + `our test synth (VST3), ${spareHost ? "with a spare host" : "no spare host"}`);
    console.log(`crash -> first sounding block of the restarted host: ${summary(figures.total)}`);
    console.log(`  crash noticed (from the crashing MIDI written):   ${summary(figures.detect)}`);
    console.log(`  new host ready (a spare: at once):               ${summary(figures.start)}`);
    console.log(`  plugin loaded with its state, mix sent:           ${summary(figures.load)}`);
    console.log(`  note written -> its first sounding block:         ${summary(figures.sound)}`);
}

main().catch(e => { console.error(e); process.exitCode = 1; });
