import { EventEmitter } from "node:events";

import { CrashWindow } from "./crashWindow";
import { ClientClosedError, CommandTimeoutError, HostError, HostExitedError, NoPluginError } from "./errors";
import { delay, HostProcess, type ExitStatus, type ProcessOptions, type Reply } from "./hostProcess";
import { ownerWindowText, type OwnerWindow } from "./ownerWindow";

export interface RecoveryOptions
{
    /** This many failures of the plugin within `windowMs` and it is not loaded again. Default 3. */
    maxCrashes?: number;
    /** Default 60000. */
    windowMs?: number;
    /** Asks for "state" this often while a plugin is loaded, so a crash loses at most that much. 0 (default): never. */
    stateIntervalMs?: number;
}

export interface HostOptions extends ProcessOptions
{
    /** Start a new host and put the plugin, its state and the mix back after a crash. Default true. */
    recovery?: boolean | RecoveryOptions;
    /** How long a host may take to become ready. Default 15000 ms. */
    startTimeoutMs?: number;
    /** Timeout of a replying command when the call gives none. Default 30000 ms. */
    commandTimeoutMs?: number;
}

export interface CallOptions
{
    timeoutMs?: number;
    signal?: AbortSignal;
}

export interface LoadOptions extends CallOptions
{
    /** Folder where the host keeps this plugin's state file. */
    stateDirectory?: string;
    /** State text (from an earlier "state" reply) to give the plugin. */
    state?: string;
}

export interface MixSettings
{
    volume: number;
    pan: number;
    weight: boolean;
}

/** The host's mix before any "mix". */
export const defaultMix: Readonly<MixSettings> = Object.freeze({ volume: 0.8, pan: 0, weight: false });

export interface CrashEvent
{
    code: number | null;
    signal: NodeJS.Signals | null;
    /** The plugin that was loaded, or null. */
    plugin: string | null;
    /** Failures of this plugin within the window, this one included. */
    crashes: number;
}

export interface RestartEvent
{
    /** The reloaded plugin's name, or null when no plugin was put back. */
    name: string | null;
    plugin: string | null;
    /** Where the plugin's state came from. */
    state: "text" | "state-file" | "none";
    /** Whether a "mix" was sent to put the last settings back. */
    mixRestored: boolean;
    /** Milliseconds from the crash being noticed to the new host being ready, and for the reload. */
    startMs: number;
    loadMs: number;
    pid: number | undefined;
}

export interface GaveUpEvent
{
    plugin: string;
    crashes: number;
    windowMs: number;
}

export interface ExitEvent extends ExitStatus
{
    /** True when the client asked for it (dispose). */
    expected: boolean;
}

interface LoadedPlugin
{
    path: string;
    stateDirectory: string | undefined;
}

/** A command on its way to the host, in the order the parent issued it. */
interface Outgoing
{
    command: { type: string; [key: string]: unknown };
    /** "reply": always answered; "plugin": answered only while a plugin is loaded; "none": never. */
    answered: "reply" | "plugin" | "none";
    settle?: { resolve(reply: Reply): void; reject(error: Error): void };
    onReply?(reply: Reply): void;
}

/**
    Drives one Orvane VST Host process for a parent application, and with
    recovery on, replaces it when it crashes.

    Events: "stderr" (line), "exit" (ExitEvent), "crash" (CrashEvent),
    "restart" (RestartEvent), "restart-failed" (Error), "gave-up" (GaveUpEvent),
    "closed" (Error: no host could be started again).
*/
export class OrvaneHost extends EventEmitter
{
    private process: HostProcess | null = null;
    private readonly options: HostOptions;
    private readonly recovery: Required<RecoveryOptions> | null;
    private readonly crashes: CrashWindow | null;

    // What the parent set up, to be put back in a new host.
    private plugin: LoadedPlugin | null = null;
    private stateText: string | null = null;
    private mixSettings: MixSettings | null = null;

    // Whether the current host has a plugin, as far as its replies tell.
    private pluginLoaded = false;
    private loadsInFlight = 0;

    // Commands held back, in order: while a new host is being started, or
    // while a "state" waits to know whether a pending "load" leaves a plugin.
    private held: Outgoing[] = [];
    private restarting = false;
    private restartDone: Promise<void> = Promise.resolve();
    private closedBecause: Error | null = null;
    private stateTimer: NodeJS.Timeout | null = null;
    private disposal: Promise<number | null> | null = null;
    private candidate: HostProcess | null = null;

    private constructor(options: HostOptions)
    {
        super();
        this.options = options;
        const recovery = options.recovery ?? true;

        if (recovery === false)
        {
            this.recovery = null;
            this.crashes = null;
        }
        else
        {
            const given = recovery === true ? {} : recovery;
            this.recovery = { maxCrashes: given.maxCrashes ?? 3, windowMs: given.windowMs ?? 60000,
                              stateIntervalMs: given.stateIntervalMs ?? 0 };
            this.crashes = new CrashWindow(this.recovery.maxCrashes, this.recovery.windowMs);
        }
    }

    /** Starts a host; resolves when it is ready, rejects (HostStartError) with the host's own text when it cannot start. */
    static async start(options: HostOptions): Promise<OrvaneHost>
    {
        const client = new OrvaneHost(options);
        client.adopt(await client.startProcess());

        if (client.recovery !== null && client.recovery.stateIntervalMs > 0)
        {
            client.stateTimer = setInterval(() => client.saveStateNow(), client.recovery.stateIntervalMs);
            client.stateTimer.unref();
        }

        return client;
    }

    /** Process id of the current host, if one runs. */
    get pid(): number | undefined { return this.process?.pid; }

    /** The path of the loaded plugin, as the last successful "load" gave it. */
    get pluginPath(): string | null { return this.plugin?.path ?? null; }

    /** The newest state text the client holds for the loaded plugin (the one a recovery would give it). */
    get lastState(): string | null { return this.stateText; }

    /** The mix a recovery would put back, or null if no "mix" was sent. */
    get mixSettingsSent(): Readonly<MixSettings> | null { return this.mixSettings; }

    //==============================================================================
    /** "load": resolves with the plugin's name; rejects with HostError holding the host's text. */
    async load(path: string, options: LoadOptions = {}): Promise<string>
    {
        const command: Outgoing["command"] = { type: "load", path };

        if (options.stateDirectory !== undefined)
            command.stateDirectory = options.stateDirectory;

        if (options.state !== undefined)
            command.state = options.state;

        const reply = await this.call({
            command, answered: "reply",
            onReply: r => this.noteLoadReply(r, path, options),
        }, options);
        return this.nameOf(reply, "load");
    }

    /** "state": resolves with the plugin's state text. Rejects with NoPluginError when no plugin is loaded. */
    async state(options: CallOptions = {}): Promise<string>
    {
        const reply = await this.call({
            command: { type: "state" }, answered: "plugin",
            onReply: r => { if (typeof r.state === "string") this.stateText = r.state; },
        }, options);
        return String(reply.state ?? "");
    }

    /** "record-start": resolves with the host's text ("Gravacao VST"), rejects with HostError when it did not start. */
    async recordStart(path: string, options: CallOptions = {}): Promise<string>
    {
        return this.nameOf(await this.call({ command: { type: "record-start", path }, answered: "reply" }, options),
                           "record-start");
    }

    /** "record-stop": resolves with "Gravacao VST finalizada", rejects with HostError when writing failed. */
    async recordStop(options: CallOptions = {}): Promise<string>
    {
        return this.nameOf(await this.call({ command: { type: "record-stop" }, answered: "reply" }, options),
                           "record-stop");
    }

    /** "midi": a three-byte message, e.g. [0x90, 60, 100]. Dropped while a crashed host is being replaced. */
    midi(data: ArrayLike<number>): void
    {
        if (data.length < 3)
            throw new RangeError(`a MIDI message has three bytes, not ${data.length}`);

        const bytes = [data[0], data[1], data[2]];

        if (! bytes.every(b => Number.isInteger(b) && b >= 0 && b <= 255))
            throw new RangeError(`MIDI bytes are whole numbers from 0 to 255: ${JSON.stringify(bytes)}`);

        this.checkOpen();

        if (! this.restarting)
            this.submit({ command: { type: "midi", data: bytes }, answered: "none" });
    }

    /** "mix": keys not given keep their last value (the host's defaults at first). Put back after a crash. */
    mix(settings: Partial<MixSettings>): void
    {
        const next = { ...(this.mixSettings ?? defaultMix), ...settings };

        if (! Number.isFinite(next.volume) || ! Number.isFinite(next.pan) || typeof next.weight !== "boolean")
            throw new TypeError(`mix settings: volume and pan are numbers, weight a boolean: ${JSON.stringify(settings)}`);

        this.checkOpen();
        this.mixSettings = { volume: next.volume, pan: next.pan, weight: next.weight };

        // A host being started gets the newest settings once it is up.
        if (! this.restarting)
            this.submit({ command: { type: "mix", ...this.mixSettings }, answered: "none" });
    }

    /** "editor": shows the plugin's editor as an owned window of `owner` (see ownerWindowText). */
    showEditor(owner?: OwnerWindow): void
    {
        this.submit({ command: withOwner("editor", owner), answered: "none" });
    }

    /** "audio": shows the audio-settings dialog as an owned window of `owner`. */
    showAudioSettings(owner?: OwnerWindow): void
    {
        this.submit({ command: withOwner("audio", owner), answered: "none" });
    }

    /**
        Sends "quit", ends the host's input and waits up to `timeoutMs` for it
        to exit (it saves the plugin's state first), and only then kills it.
        Resolves with the exit code (null when it had to be killed). Commands
        still waiting reject with ClientClosedError or HostExitedError.
    */
    dispose(options: { timeoutMs?: number } = {}): Promise<number | null>
    {
        this.disposal ??= this.shutDown(options.timeoutMs ?? 5000);
        return this.disposal;
    }

    //==============================================================================
    private async shutDown(timeoutMs: number): Promise<number | null>
    {
        this.close(new ClientClosedError("disposed"));

        // A host being started after a crash is ended too; the recovery then stops.
        const starting = this.candidate;

        if (starting !== null)
            await starting.end(timeoutMs);

        await this.restartDone;
        const host = this.process;

        if (host === null)
            return null;

        return (await host.end(timeoutMs)).code;
    }

    private close(why: Error): void
    {
        if (this.closedBecause !== null)
            return;

        this.closedBecause = why;

        if (this.stateTimer !== null)
            clearInterval(this.stateTimer);

        for (const item of this.held.splice(0))
            item.settle?.reject(why);
    }

    private checkOpen(): void
    {
        if (this.closedBecause !== null)
            throw this.closedBecause;
    }

    private nameOf(reply: Reply, command: string): string
    {
        if (! reply.ok)
            throw new HostError(command, String(reply.error ?? ""));

        return String(reply.name ?? "");
    }

    private noteLoadReply(reply: Reply, path: string, options: LoadOptions): void
    {
        if (! reply.ok)
            return; // the plugin that was loaded stays, with everything around it

        // The same file again (compared as the host does, ignoring case) only
        // takes the new state and keeps its state file. Another one starts
        // with the state given, or else the one in its own state file.
        if (this.plugin === null || this.plugin.path.toLowerCase() !== path.toLowerCase())
        {
            this.plugin = { path, stateDirectory: options.stateDirectory };
            this.stateText = null;
            this.crashes?.clear();
        }

        if (options.state !== undefined)
            this.stateText = options.state;

        this.pluginLoaded = true;
    }

    private get commandTimeoutMs(): number
    {
        return this.options.commandTimeoutMs ?? 30000;
    }

    private saveStateNow(): void
    {
        if (! this.restarting && this.pluginLoaded && this.closedBecause === null)
            this.state().catch(() => {});
    }

    //==============================================================================
    // Ordering. Every command goes through `submit`, which either writes it now
    // or holds it (and everything after it) back.

    private call(item: Outgoing, options: CallOptions): Promise<Reply>
    {
        const timeoutMs = options.timeoutMs ?? this.commandTimeoutMs;
        const signal = options.signal;

        return new Promise<Reply>((resolve, reject) => {
            if (this.closedBecause !== null)
                return reject(this.closedBecause);

            if (signal?.aborted)
                return reject(signal.reason);

            let done = false;
            const finish = () => {
                done = true;
                clearTimeout(timer);
                signal?.removeEventListener("abort", onAbort);
            };
            const fail = (error: Error) => {
                if (done)
                    return;

                finish();
                const i = this.held.indexOf(item);

                // Not written yet: it never will be. Written: its reply is still read, and dropped.
                if (i >= 0)
                    this.held.splice(i, 1);

                reject(error);
            };
            const onAbort = () => fail(signal!.reason);
            const timer = setTimeout(() => fail(new CommandTimeoutError(item.command.type, timeoutMs)), timeoutMs);
            signal?.addEventListener("abort", onAbort, { once: true });

            item.settle = {
                resolve: reply => { if (! done) { finish(); resolve(reply); } },
                reject: error => { if (! done) { finish(); reject(error); } },
            };
            this.submit(item);
        });
    }

    private submit(item: Outgoing): void
    {
        this.checkOpen();

        if (this.restarting || this.held.length > 0)
            this.held.push(item);
        else
            this.write(item);
    }

    /** Writes what is held until something has to wait again. */
    private releaseHeld(): void
    {
        while (this.held.length > 0 && ! this.restarting)
        {
            if (this.mustWaitForLoads(this.held[0]))
                return;

            this.write(this.held.shift()!);
        }
    }

    /** A "state" is answered only if a plugin is loaded when the host gets to it, which a pending "load" decides. */
    private mustWaitForLoads(item: Outgoing): boolean
    {
        return item.answered === "plugin" && ! this.pluginLoaded && this.loadsInFlight > 0;
    }

    private write(item: Outgoing): void
    {
        if (this.mustWaitForLoads(item))
        {
            this.held.push(item);
            return;
        }

        const host = this.process;

        if (host === null)
            return item.settle?.reject(this.closedBecause ?? new ClientClosedError("no host is running"));

        if (item.answered === "none")
        {
            try
            {
                host.send(item.command);
            }
            catch
            {
                // The host has gone; its exit is being handled.
            }

            return;
        }

        if (item.answered === "plugin" && ! this.pluginLoaded)
            return item.settle?.reject(new NoPluginError(item.command.type));

        const isLoad = item.command.type === "load";

        if (isLoad)
            ++this.loadsInFlight;

        host.request(item.command).then(
            reply => {
                // Bookkeeping first, also when the caller has stopped waiting.
                item.onReply?.(reply);
                item.settle?.resolve(reply);
            },
            error => item.settle?.reject(error))
            .finally(() => {
                if (isLoad && this.process === host)
                {
                    --this.loadsInFlight;
                    this.releaseHeld();
                }
            });
    }

    //==============================================================================
    // Processes and recovery.

    /** A new host, ready for commands. While it starts, dispose() can reach it as `candidate`. */
    private async startProcess(): Promise<HostProcess>
    {
        const host = HostProcess.spawn(this.options, line => this.emit("stderr", line));
        this.candidate = host;

        try
        {
            await host.ready(this.options.startTimeoutMs ?? 15000);
            return host;
        }
        finally
        {
            this.candidate = null;
        }
    }

    /** Makes `host` the current host and watches for its end. */
    private adopt(host: HostProcess): void
    {
        this.process = host;
        this.pluginLoaded = false;
        this.loadsInFlight = 0;
        host.exited.then(status => this.onExit(host, status));
    }

    private onExit(host: HostProcess, status: ExitStatus): void
    {
        if (this.process !== host)
            return;

        const expected = this.disposal !== null;
        this.emit("exit", { ...status, expected });

        if (expected)
            return;

        if (this.recovery === null)
        {
            this.process = null;
            this.close(new HostExitedError(status.code, status.signal));
            return;
        }

        this.restarting = true;
        this.restartDone = this.recover(status);
    }

    private async recover(status: ExitStatus): Promise<void>
    {
        const noticed = performance.now();
        const crashes = this.crashes!;
        let count = crashes.record(noticed);
        this.emit("crash", { ...status, plugin: this.plugin?.path ?? null, crashes: count } satisfies CrashEvent);

        for (let attempt = 1; this.closedBecause === null; ++attempt)
        {
            if (crashes.exhausted(performance.now()))
            {
                // A host that fails even without a plugin cannot be helped.
                if (this.plugin === null)
                    break;

                this.giveUp(count);
                crashes.clear();
            }

            try
            {
                await this.restartOnce(noticed);
                return;
            }
            catch (e)
            {
                this.emit("restart-failed", e instanceof Error ? e : new Error(String(e)));
                count = crashes.record(performance.now());
            }

            await delay(Math.min(1000, 100 * attempt));
        }

        this.restarting = false;
        this.process = null;

        if (this.closedBecause === null)
        {
            const why = new ClientClosedError("no new host could be started after a crash");
            this.close(why);
            this.emit("closed", why);
        }
    }

    private giveUp(crashes: number): void
    {
        const plugin = this.plugin!;
        this.plugin = null;
        this.stateText = null;
        this.emit("gave-up", { plugin: plugin.path, crashes, windowMs: this.recovery!.windowMs } satisfies GaveUpEvent);
    }

    /** One try: a new host, the plugin with its newest state, the mix. Throws if any of it fails. */
    private async restartOnce(noticed: number): Promise<void>
    {
        const host = await this.startProcess();
        const ready = performance.now();

        if (this.closedBecause !== null)
        {
            this.process = host; // dispose ends it
            return;
        }

        const plugin = this.plugin;
        let name: string | null = null;
        let stateSource: RestartEvent["state"] = "none";

        try
        {
            if (plugin !== null)
            {
                const command: Outgoing["command"] = { type: "load", path: plugin.path };

                if (plugin.stateDirectory !== undefined)
                    command.stateDirectory = plugin.stateDirectory;

                if (this.stateText !== null)
                    command.state = this.stateText;

                stateSource = this.stateText !== null ? "text" : plugin.stateDirectory !== undefined ? "state-file" : "none";
                name = this.nameOf(await withTimeout(host.request(command), "load", this.commandTimeoutMs), "load");
            }

            if (this.mixSettings !== null)
                host.send({ type: "mix", ...this.mixSettings });
        }
        catch (e)
        {
            await host.end(2000);
            throw e;
        }

        const loaded = performance.now();
        this.adopt(host);
        this.pluginLoaded = plugin !== null;
        this.restarting = false;
        this.emit("restart", {
            name, plugin: plugin?.path ?? null, state: stateSource, mixRestored: this.mixSettings !== null,
            startMs: ready - noticed, loadMs: loaded - ready, pid: host.pid,
        } satisfies RestartEvent);
        this.releaseHeld();
    }
}

function withOwner(type: "editor" | "audio", owner: OwnerWindow | undefined): Outgoing["command"]
{
    return owner === undefined ? { type } : { type, ownerWindow: ownerWindowText(owner) };
}

async function withTimeout<T>(promise: Promise<T>, command: string, timeoutMs: number): Promise<T>
{
    let timer: NodeJS.Timeout | undefined;
    const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new CommandTimeoutError(command, timeoutMs)), timeoutMs);
    });

    try
    {
        return await Promise.race([promise, timeout]);
    }
    finally
    {
        clearTimeout(timer);
    }
}
