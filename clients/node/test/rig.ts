// The real rig for the client's tests and benchmark: a private JACK server
// (dummy backend, paced in real time), hosts started on it through the client,
// and their output recorded by a second JACK client (jack_rec).

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { HostStartError, OrvaneHost, type HostOptions, type RestartEvent } from "../src";

const repo = resolve(__dirname, "..", "..", "..", "..");
export const buildDir = process.env.ORVANE_BUILD_DIR ?? join(repo, "build");
export const hostBinary = process.env.ORVANE_HOST ?? join(buildDir, "orvane-vst-host");
const pluginDir = join(buildDir, "tests", "plugins");

export const SYNTH = join(pluginDir, "OrvaneTestSynth.vst3");
export const CRASH_SYNTH = join(pluginDir, "OrvaneCrashSynth.vst3");
export const HANG_MODULE = join(pluginDir, "broken", "hang.so");
export const VST2 = join(pluginDir, "vst2", "OrvaneTestVst2.so");
export const RATE = 48000;

export const NOT_FOUND = "Nenhum instrumento VST encontrado neste arquivo.";
export const NO_DEVICE = "Dispositivo de áudio indisponível.";

/** Generous: waits only guard against a hung process, they never judge speed. */
export const TIMEOUT = 10000;

export function sleep(ms: number): Promise<void>
{
    return new Promise(r => setTimeout(r, ms));
}

export async function waitUntil(condition: () => boolean, what: string, timeoutMs = TIMEOUT): Promise<void>
{
    const deadline = Date.now() + timeoutMs;

    while (! condition())
    {
        if (Date.now() > deadline)
            throw new Error(`timed out waiting until ${what}`);

        await sleep(20);
    }
}

export function tempDir(): { path: string; remove(): void }
{
    const path = mkdtempSync(join(tmpdir(), "orvane-client-"));
    return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

//==============================================================================
export class JackServer
{
    readonly name = `orvane-client-${process.pid}-${randomBytes(4).toString("hex")}`;
    private readonly proc: ChildProcess;

    private constructor(logDir: string)
    {
        const log = join(logDir, "jackd.log");
        writeFileSync(log, "");
        this.proc = spawn("jackd", ["-n", this.name, "-d", "dummy", "-r", String(RATE), "-p", "512"], {
            env: { ...this.jackEnv(), JACK_NO_AUDIO_RESERVATION: "1" },
            stdio: "ignore",
        });
    }

    static async start(logDir: string): Promise<JackServer>
    {
        const server = new JackServer(logDir);
        await waitUntil(() => server.ports().includes("system:playback_1"), "jackd serves");
        return server;
    }

    private jackEnv(): NodeJS.ProcessEnv
    {
        // libjack must never start a server itself.
        return { ...process.env, JACK_DEFAULT_SERVER: this.name, JACK_NO_START_SERVER: "1" };
    }

    /** Environment in which a host finds this server and no other device. */
    hostEnv(): NodeJS.ProcessEnv
    {
        return { ...this.jackEnv(), ALSA_CONFIG_PATH: "/dev/null" };
    }

    ports(): string[]
    {
        const result = spawnSync("jack_lsp", [], { env: this.jackEnv(), encoding: "utf8", timeout: TIMEOUT / 2 });
        return (result.stdout ?? "").split("\n").map(l => l.trim()).filter(l => l !== "");
    }

    /** Client names other than the server's own "system". */
    clients(): Set<string>
    {
        return new Set(this.ports().map(p => p.split(":")[0]).filter(c => c !== "system"));
    }

    async waitForNewClient(known: Set<string>, timeoutMs = 3 * TIMEOUT): Promise<string>
    {
        let found: string | undefined;
        await waitUntil(() => (found = [...this.clients()].find(c => ! known.has(c))) !== undefined,
                        "a new client registers on the JACK server", timeoutMs);
        return found!;
    }

    /**
        The one client registered, once there is exactly one: the host that
        replaced a crashed one, which may reuse the crashed one's name.
    */
    async onlyClient(): Promise<string>
    {
        let clients = new Set<string>();
        await waitUntil(() => (clients = this.clients()).size === 1, "exactly one client is registered", 3 * TIMEOUT);
        return [...clients][0];
    }

    /** Records `client`'s two outputs for `seconds` into a WAV file; resolves when jack_rec ends. */
    record(client: string, seconds: number, path: string): Promise<void>
    {
        const rec = spawn("jack_rec", ["-f", path, "-d", String(seconds), "-b", "16", `${client}:out_1`, `${client}:out_2`],
                          { env: this.jackEnv(), stdio: "ignore" });
        return new Promise((resolve, reject) => {
            rec.once("error", reject);
            rec.once("exit", code => code === 0 ? resolve() : reject(new Error(`jack_rec exited with ${code}`)));
        });
    }

    async stop(): Promise<void>
    {
        if (this.proc.exitCode !== null || this.proc.signalCode !== null)
            return;

        const exited = new Promise(r => this.proc.once("exit", r));
        this.proc.kill("SIGTERM");
        const timer = setTimeout(() => this.proc.kill("SIGKILL"), TIMEOUT);
        await exited;
        clearTimeout(timer);
    }
}

/** Retries of a start refused by JACK (see startOnJack), for the test report. */
export let refusedStarts = 0;

/**
    A client whose host runs on `server`, and the host's JACK client name.

    Now and then a busy JACK server refuses a client: the short-lived one JUCE
    opens to list its devices ("Cannot open JuceJackDummy client"; the host
    then runs, rightly, without a device), or the host's own ("Cannot open
    Orvane VST Host client"; the host then answers that it has no device and
    ends). Such a start, and only such a start, is tried once more, and counted.
*/
export async function startOnJack(server: JackServer, options: Partial<HostOptions> = {}):
    Promise<{ host: OrvaneHost; client: string; stderr: string[] }>
{
    const refusals = ["Cannot open JuceJackDummy client", "Cannot open Orvane VST Host client"];
    const refused = (text: string) => refusals.some(r => text.includes(r));

    for (let attempt = 1; ; ++attempt)
    {
        const known = server.clients();
        const stderr: string[] = [];
        let host: OrvaneHost;

        try
        {
            host = await OrvaneHost.start({ executable: hostBinary, env: server.hostEnv(), ...options });
        }
        catch (e)
        {
            if (attempt === 2 || ! (e instanceof HostStartError) || ! e.stderr.some(refused))
                throw e;

            ++refusedStarts;
            console.warn(`a host start refused by the JACK server was tried again (${refusedStarts} so far)`);
            continue;
        }

        host.on("stderr", (line: string) => stderr.push(line));

        try
        {
            return { host, client: await server.waitForNewClient(known), stderr };
        }
        catch (e)
        {
            await host.dispose();

            if (attempt === 2 || ! stderr.some(refused))
                throw new Error(`${(e as Error).message}; the host's stderr:\n${stderr.join("\n")}`);

            ++refusedStarts;
            console.warn(`a host start refused by the JACK server was tried again (${refusedStarts} so far)`);
        }
    }
}

/** Environment in which opening the default device fails: ALSA routed to a PulseAudio server that does not exist. */
export function failingDeviceEnv(dir: string): NodeJS.ProcessEnv
{
    const config = join(dir, "asound.conf");
    writeFileSync(config, "</usr/share/alsa/alsa.conf>\npcm.!default { type pulse }\nctl.!default { type pulse }\n");
    return {
        ...process.env,
        JACK_DEFAULT_SERVER: `orvane-absent-${process.pid}`, JACK_NO_START_SERVER: "1",
        ALSA_CONFIG_PATH: config, PULSE_SERVER: "unix:/nonexistent",
    };
}

//==============================================================================
// Sound.

/** The first channel of a 16-bit stereo WAV file, as floats, and its rate; checks both channels are equal. */
export function readStereoWav(path: string): { left: Float64Array; rate: number; channelsEqual: boolean }
{
    const data = readFileSync(path);

    if (data.toString("latin1", 0, 4) !== "RIFF" || data.toString("latin1", 8, 12) !== "WAVE")
        throw new Error(`not a WAV file: ${path}`);

    let rate = 0;

    for (let at = 12; at + 8 <= data.length;)
    {
        const id = data.toString("latin1", at, at + 4);
        const size = data.readUInt32LE(at + 4);
        const body = at + 8;

        if (id === "fmt ")
        {
            if (data.readUInt16LE(body + 2) !== 2 || data.readUInt16LE(body + 14) !== 16)
                throw new Error(`expected 16-bit stereo: ${path}`);

            rate = data.readUInt32LE(body + 4);
        }
        else if (id === "data")
        {
            const frames = Math.floor(Math.min(size, data.length - body) / 4);
            const left = new Float64Array(frames);
            let channelsEqual = true;

            for (let i = 0; i < frames; ++i)
            {
                const l = data.readInt16LE(body + 4 * i);
                left[i] = l / 32768;
                channelsEqual &&= l === data.readInt16LE(body + 4 * i + 2);
            }

            return { left, rate, channelsEqual };
        }

        at = body + size + (size & 1);
    }

    throw new Error(`no audio data in ${path}`);
}

/** Where a sound first exceeds `threshold`, or -1. */
export function onset(samples: Float64Array, threshold = 0.01): number
{
    return samples.findIndex(v => Math.abs(v) > threshold);
}

/** Peak level and frequency (from zero crossings) of `samples`. */
export function measureTone(samples: Float64Array, rate: number): { peak: number; hz: number }
{
    let peak = 0, crossings = 0;

    for (let i = 0; i < samples.length; ++i)
    {
        peak = Math.max(peak, Math.abs(samples[i]));

        if (i > 0 && (samples[i] < 0) !== (samples[i - 1] < 0))
            ++crossings;
    }

    return { peak, hz: crossings / 2 / (samples.length / rate) };
}

//==============================================================================
// The state of our test instruments, "orvane-test-state;gain=<g>;tag=<tag>",
// as JUCE's VST3 host keeps it: XML with the component's state in JUCE's
// base64 form, behind a binary header, all in JUCE's base64 form again.

const alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
const xmlMagic = 0x21324356;

/** JUCE's MemoryBlock text: "<byte count>." then six bits per character, least significant first. */
export function encodeStateText(data: Buffer): string
{
    let out = `${data.length}.`;

    for (let start = 0; start < data.length; start += 3)
    {
        const group = data.subarray(start, start + 3);
        const bits = group[0] | ((group[1] ?? 0) << 8) | ((group[2] ?? 0) << 16);

        for (let i = 0; i < Math.ceil((8 * group.length) / 6); ++i)
            out += alphabet[(bits >> (6 * i)) & 63];
    }

    return out;
}

export function decodeStateText(text: string): Buffer
{
    const dot = text.indexOf(".");
    const count = Number(text.slice(0, dot));
    const out = Buffer.alloc(count);
    let bit = 0;

    for (const c of text.slice(dot + 1))
    {
        const value = alphabet.indexOf(c);

        for (let i = 0; i < 6; ++i, ++bit)
            if (value & (1 << i) && bit >> 3 < count)
                out[bit >> 3] |= 1 << (bit & 7);
    }

    return out;
}

/** A host-level state that gives our instrument this tag and gain. */
export function synthState(tag: string, gain = "0.5"): string
{
    const component = Buffer.from(`orvane-test-state;gain=${gain};tag=${tag}`);
    const xml = Buffer.from('<?xml version="1.0" encoding="UTF-8"?> <VST3PluginState><IComponent>'
                            + encodeStateText(component) + "</IComponent></VST3PluginState>");
    const header = Buffer.alloc(8);
    header.writeUInt32LE(xmlMagic, 0);
    header.writeUInt32LE(xml.length, 4);
    return encodeStateText(Buffer.concat([header, xml, Buffer.from([0])]));
}

/** The tag inside a host-level state: state text, or the raw bytes of a state file. */
export function synthTag(state: string | Buffer): string
{
    const data = typeof state === "string" ? decodeStateText(state) : state;

    if (data.readUInt32LE(0) !== xmlMagic)
        throw new Error(`not a VST3 host state: ${data.subarray(0, 16).toString("hex")}`);

    const xml = data.toString("utf8", 8, 8 + data.readUInt32LE(4));
    const inner = /<IComponent>([^<]*)<\/IComponent>/.exec(xml);
    const component = inner !== null ? decodeStateText(inner[1]).toString("latin1") : "";
    const match = /^orvane-test-state;gain=[^;]*;tag=([^;\0]*)/.exec(component);

    if (match === null)
        throw new Error(`not our instrument's state: ${component.slice(0, 80)}`);

    return match[1];
}

/** Kills the client's host as a crash would and waits for the client to have brought it back. */
export async function killAndWaitForRestart(host: OrvaneHost): Promise<RestartEvent>
{
    const restarted = once(host, "restart");
    process.kill(host.pid!, "SIGKILL");
    const [event] = await restarted;
    return event as RestartEvent;
}
