import { spawn } from "node:child_process";

import { watchAbort } from "./abortWatch";
import type { ErrorCode } from "./errors";
import type { ProcessOptions } from "./hostProcess";
import { LineSplitter } from "./lines";

/** One plugin type found in a plugin file. */
export interface PluginType
{
    /** The plugin file (a VST3 bundle folder, a VST2 module), as "load" takes it. */
    path: string;
    /** Names this type among the file's types: LoadOptions.id. The format and a 32-bit id, e.g. "VST2-4f725632". */
    id: string;
    name: string;
    vendor: string;
    version: string;
    format: "VST3" | "VST2";
    category: string;
    /** Whether it is an instrument "load" plays: it takes MIDI, has an audio
        output and claims to be an instrument (VST2: the synth flag or the
        "Synth" category; VST3: "Instrument" in its category). "load" also
        takes a type that only takes MIDI and has an audio output. */
    instrument: boolean;
    /** Its output channels, as its format reports them. */
    outputs: number;
}

/**
    Why a file lists no playable type: its scan process crashed or was ended
    at its time limit, it holds no plugin, it holds only effects (its types are
    listed too, with `instrument` false), or no scan process could be started.
*/
export type ScanFailureReason = "crashed" | "timedOut" | "notAPlugin" | "noInstrument" | "notScanned";

/** A plugin file the parent can show as blocked, with the host's text for its users. */
export interface PluginFailure
{
    path: string;
    error: ScanFailureReason;
    /** The host's Portuguese text, the same as a failed "load" of the file gives. */
    message: string;
}

/** How the scan went: files looked at, types found, files failed, files taken from the cache, scan processes started. */
export interface ScanTotals
{
    files: number;
    plugins: number;
    instruments: number;
    failed: number;
    cached: number;
    children: number;
}

export interface PluginList
{
    /** In a stable order: folder by folder as given, by name within a folder. */
    plugins: PluginType[];
    failures: PluginFailure[];
    totals: ScanTotals;
}

/** What onProgress gets as each file is done, in the list's order. */
export type ScanProgress = { kind: "plugin"; plugin: PluginType } | { kind: "failure"; failure: PluginFailure };

export interface ScanOptions extends ProcessOptions
{
    /** Folders (or plugin files) to scan, every folder below them included. The standard plugin folders when absent. */
    folders?: readonly string[];
    /** The cache file; false for no cache. The host's per-user cache file when absent (see the host's README). */
    cacheFile?: string | false;
    /** How long one file's scan process may take, in seconds. The host's own bound (45 s) when absent. */
    fileTimeoutS?: number;
    /** Ends the scan (the host process is killed) and rejects with the signal's reason. */
    signal?: AbortSignal;
    /** Called for every line as it arrives. An exception it throws is not the scan's: it is reported and ignored. */
    onProgress?: (item: ScanProgress) => void;
}

/** The scan did not run to its end: `code` is the host's exit code (64: an option it does not take), null for a signal. */
export class PluginScanError extends Error
{
    override name = "PluginScanError";
    readonly code = "SCAN_FAILED" satisfies ErrorCode;

    constructor(message: string, readonly exitCode: number | null, readonly stderr: readonly string[])
    {
        super(message);
    }
}

/**
    The plugins installed on this machine: runs the host executable in its
    scan mode (`--scan`), which opens no audio device and scans every file it
    has not scanned before in a child process of its own, and resolves with
    the list once the scan has ended. What plugins print while they are
    scanned is on the host's stderr, never in the list.

    Runs on Node's event loop.
*/
export function scanPlugins(options: ScanOptions): Promise<PluginList>
{
    const args = [...(options.args ?? []), "--scan"];

    if (options.cacheFile === false)
        args.push("--no-cache");
    else if (options.cacheFile !== undefined)
        args.push("--cache", options.cacheFile);

    if (options.fileTimeoutS !== undefined)
        args.push("--timeout", String(Math.max(1, Math.ceil(options.fileTimeoutS))));

    args.push(...(options.folders ?? []));

    return new Promise((resolve, reject) => {
        if (options.signal?.aborted)
        {
            reject(options.signal.reason);
            return;
        }

        const child = spawn(options.executable, args, { cwd: options.cwd, env: options.env, windowsHide: true,
                                                        stdio: ["ignore", "pipe", "pipe"] });
        const list: PluginList = { plugins: [], failures: [], totals: { files: 0, plugins: 0, instruments: 0, failed: 0,
                                                                          cached: 0, children: 0 } };
        const stdout = new LineSplitter();
        const stderr = new LineSplitter();
        const stderrLines: string[] = [];
        let closing: Error | null = null;
        let sawTotals = false;

        const stopWatching = options.signal === undefined ? () => {}
                           : watchAbort(options.signal, () => { closing ??= options.signal!.reason; child.kill(); });

        const take = (line: string) => {
            if (line === "" || closing !== null)
                return;

            let item: unknown;

            try
            {
                item = JSON.parse(line);
            }
            catch
            {
                closing = new PluginScanError(`not a line of the plugin list: ${JSON.stringify(line)}`, null, stderrLines);
                child.kill();
                return;
            }

            const progress = readLine(item);

            if (progress === "totals")
            {
                list.totals = item as ScanTotals;
                sawTotals = true;
                return;
            }

            if (progress === null)
                return; // a key this client does not know yet: a newer host

            if (progress.kind === "plugin")
                list.plugins.push(progress.plugin);
            else
                list.failures.push(progress.failure);

            try
            {
                options.onProgress?.(progress);
            }
            catch (e)
            {
                process.emitWarning(`scanPlugins: onProgress threw: ${String(e)}`);
            }
        };

        child.stdout.setEncoding("utf8");
        child.stdout.on("data", (text: string) => stdout.push(text).forEach(take));
        child.stderr.setEncoding("utf8");
        child.stderr.on("data", (text: string) => stderrLines.push(...stderr.push(text)));
        child.on("error", e => { closing ??= e; });
        child.on("close", (code, signal) => {
            stopWatching();
            stdout.end().forEach(take);
            stderrLines.push(...stderr.end());

            if (closing !== null)
                reject(closing);
            else if (code !== 0 || ! sawTotals)
                reject(new PluginScanError(`the plugin scan ended with ${signal ?? `exit code ${code}`}`
                                           + (stderrLines.length > 0 ? `: ${stderrLines[stderrLines.length - 1]}` : ""),
                                           code, stderrLines));
            else
                resolve(list);
        });
    });
}

/** What one line of the list is: a type, a failure, the closing totals, or (null) nothing this client knows. */
function readLine(item: unknown): ScanProgress | "totals" | null
{
    if (typeof item !== "object" || item === null)
        return null;

    const line = item as Record<string, unknown>;

    if (line.done === true)
        return "totals";

    if (typeof line.path !== "string")
        return null;

    if (typeof line.id === "string")
        return { kind: "plugin", plugin: line as unknown as PluginType };

    if (typeof line.error === "string")
        return { kind: "failure", failure: line as unknown as PluginFailure };

    return null;
}
