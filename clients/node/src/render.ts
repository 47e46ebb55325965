import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";

import { watchAbort } from "./abortWatch";
import type { ErrorCode } from "./errors";
import type { ProcessOptions } from "./hostProcess";
import { LineSplitter } from "./lines";
import type { MixSettings } from "./session";

/** One MIDI message of a render: [seconds, status, data1, data2] (a program change uses data1 only). */
export type RenderEvent = readonly [seconds: number, status: number, data1: number, data2: number];

/** What onProgress gets, at most ten times a second. */
export interface RenderProgress
{
    /** 0..1 of the music and its tail (without a tail length, one second of it). */
    progress: number;
    /** Seconds of sound rendered so far. */
    seconds: number;
}

/** What a finished render tells. */
export interface RenderResult
{
    /** The file, complete, under the name asked for. */
    out: string;
    /** Its length in seconds. */
    seconds: number;
    /** How many times faster than real time it rendered. */
    realtime: number;
}

/** The music: a Standard MIDI File, or the messages themselves. */
export type RenderMusic = { midiFile: string; events?: never } | { events: readonly RenderEvent[]; midiFile?: never };

/** How to render, and where to. */
export interface RenderSettings
{
    /** The WAV file to write (16-bit stereo). Its folders are made. */
    out: string;
    /** Hz, 8000 to 384000; 48000 when absent. */
    sampleRate?: number;
    /** Samples per block, 64 to 4096; 512 when absent. */
    blockSize?: number;
    /** Seconds of sound after the last message; until silent for 1 s (30 s at most) when absent. */
    tailS?: number;
    /** The mix stage; the host's own before any "mix" (volume 0.8, pan 0, weight off) for what is absent. */
    mix?: Partial<MixSettings>;
    /** Ends the render: the host is killed, its temporary file removed, and the render rejects with the signal's reason. */
    signal?: AbortSignal;
    /** Called for each progress line. An exception it throws is not the render's: it is reported and ignored. */
    onProgress?: (progress: RenderProgress) => void;
}

export type RenderOptions = Omit<ProcessOptions, "executable"> & RenderSettings & RenderMusic & {
    /** The host executable; "orvane-vst-host" (".exe" on Windows) looked up in PATH when absent. */
    executable?: string;
    /** The plugin file, as "load" takes it. */
    plugin: string;
    /** Which plugin type of the file (its "id" in the plugin list); the file's first when absent. */
    id?: string;
    /** A state text, as "state" replies it, given to the plugin before it renders. */
    state?: string;
};

/** The render's "error" codes, and the code each one has here. */
const renderCodes = {
    "usage": "RENDER_BAD_OPTIONS",
    "midiUnreadable": "MIDI_UNREADABLE",
    "eventsUnreadable": "EVENTS_UNREADABLE",
    "inputMissing": "INPUT_MISSING",
    "stateMissing": "STATE_MISSING",
    "notAPlugin": "PLUGIN_NOT_FOUND",
    "noInstrument": "NOT_AN_INSTRUMENT",
    "timedOut": "LOAD_TIMED_OUT",
    "crashed": "LOAD_CRASHED",
    "crashedRendering": "RENDER_CRASHED",
    "outputUnwritable": "OUTPUT_UNWRITABLE",
    "interrupted": "RENDER_INTERRUPTED",
} as const satisfies Record<string, ErrorCode>;

/** Why a render gave no file (RenderError). */
export type RenderErrorCode = (typeof renderCodes)[keyof typeof renderCodes] | "RENDER_FAILED";

/**
    The render ended without a file. `code` names the failure (RENDER_FAILED:
    the host ended without saying why); `hostCode` and `message` are the
    host's "error" and its text for the user (null and a description when it
    wrote none); `exitCode` or `signal` how the host ended.
*/
export class RenderError extends Error
{
    override name = "RenderError";

    constructor(message: string, readonly code: RenderErrorCode, readonly hostCode: string | null,
                readonly exitCode: number | null, readonly signal: NodeJS.Signals | null, readonly stderr: readonly string[])
    {
        super(message);
    }
}

/**
    Renders music through a plugin into a WAV file, faster than real time:
    runs the host executable in its render mode (`--render`), which opens no
    audio device, and resolves once the file is complete under its name. It
    can run beside a host playing. The file appears whole or not at all.

    Runs on Node's event loop.
*/
export function renderMidi(options: RenderOptions): Promise<RenderResult>
{
    return new Promise((resolvePromise, reject) => {
        if (options.signal?.aborted)
        {
            reject(options.signal.reason);
            return;
        }

        // The state and the events travel as files of our own, removed at the end.
        let scratch: string | null = null;
        const scratchFile = (name: string, content: string) => {
            scratch ??= mkdtempSync(join(tmpdir(), "orvane-render-"));
            const path = join(scratch, name);
            writeFileSync(path, content);
            return path;
        };

        const out = resolve(options.cwd ?? ".", options.out);
        const args = [...(options.args ?? []), "--render", "--plugin", options.plugin, "--out", out];

        try
        {
            if (options.id !== undefined)
                args.push("--id", options.id);

            if (options.state !== undefined)
                args.push("--state", scratchFile("state.txt", options.state));

            if (options.midiFile !== undefined)
                args.push("--midi", options.midiFile);
            else
                args.push("--events", scratchFile("music.events", options.events.map(e => JSON.stringify(e) + "\n").join("")));

            const numbers: [string, number | undefined][] = [["--rate", options.sampleRate], ["--block", options.blockSize],
                                                            ["--tail", options.tailS], ["--volume", options.mix?.volume],
                                                            ["--pan", options.mix?.pan]];
            for (const [flag, value] of numbers)
                if (value !== undefined)
                    args.push(flag, String(value));

            if (options.mix?.weight === true)
                args.push("--weight");
        }
        catch (e)
        {
            if (scratch !== null)
                rmSync(scratch, { recursive: true, force: true });
            reject(e);
            return;
        }

        const executable = options.executable ?? (process.platform === "win32" ? "orvane-vst-host.exe" : "orvane-vst-host");
        const child = spawn(executable, args, { cwd: options.cwd, env: options.env, windowsHide: true,
                                                stdio: ["ignore", "pipe", "pipe"] });
        const stdout = new LineSplitter();
        const stderr = new LineSplitter();
        const stderrLines: string[] = [];
        let aborted: unknown = null;
        let spawnError: Error | null = null;
        let done: RenderResult | null = null;
        let failure: { error: string; message: string } | null = null;

        // A host killed while rendering removes its temporary file itself on
        // SIGTERM; where the kill cannot be caught (Windows), it is removed here.
        const stopWatching = options.signal === undefined ? () => {}
                           : watchAbort(options.signal, () => { aborted ??= options.signal!.reason; child.kill(); });

        const take = (line: string) => {
            if (line === "")
                return;

            let item: Record<string, unknown>;

            try
            {
                item = JSON.parse(line) as Record<string, unknown>;
            }
            catch
            {
                return; // not a line of the render's: nothing to tell
            }

            if (item.done === true)
                done = { out, seconds: item.seconds as number, realtime: item.realtime as number };
            else if (typeof item.error === "string")
                failure = { error: item.error, message: String(item.message) };
            else if (typeof item.progress === "number")
            {
                try
                {
                    options.onProgress?.({ progress: item.progress, seconds: item.seconds as number });
                }
                catch (e)
                {
                    process.emitWarning(`renderMidi: onProgress threw: ${String(e)}`);
                }
            }
        };

        child.stdout.setEncoding("utf8");
        child.stdout.on("data", (text: string) => stdout.push(text).forEach(take));
        child.stderr.setEncoding("utf8");
        child.stderr.on("data", (text: string) => stderrLines.push(...stderr.push(text)));
        child.on("error", e => { spawnError ??= e; });
        child.on("close", (code, signal) => {
            stopWatching();
            stdout.end().forEach(take);
            stderrLines.push(...stderr.end());

            if (scratch !== null)
                rmSync(scratch, { recursive: true, force: true });

            if (aborted !== null)
            {
                removeTemporaryFiles(out);
                reject(aborted);
            }
            else if (spawnError !== null)
                reject(spawnError);
            else if (code === 0 && done !== null)
                resolvePromise(done);
            else
            {
                const said = failure as { error: string; message: string } | null;
                const known = said !== null && Object.hasOwn(renderCodes, said.error)
                            ? renderCodes[said.error as keyof typeof renderCodes] : "RENDER_FAILED";
                reject(new RenderError(said?.message ?? `the render ended with ${signal ?? `exit code ${code}`}`
                                       + (stderrLines.length > 0 ? `: ${stderrLines[stderrLines.length - 1]}` : ""),
                                       known, said?.error ?? null, code, signal, stderrLines));
            }
        });
    });
}

/** The host's temporary files for `out` (`.<name>.partial-<random>` beside it), left by a host killed outright. */
function removeTemporaryFiles(out: string): void
{
    const prefix = `.${basename(out)}.partial-`;

    try
    {
        for (const name of readdirSync(dirname(out)))
            if (name.startsWith(prefix))
                rmSync(join(dirname(out), name), { force: true });
    }
    catch
    {
        // No folder: nothing was left.
    }
}
