import { ClientClosedError, CommandTimeoutError, HostError, HostExitedError } from "./errors";
import type { CrashCause, EventName, OrvaneHostEvents, RestartEvent } from "./events";
import { HealthMonitor, type HealthOptions } from "./healthMonitor";
import { within, type ExitStatus, type HostProcess, type ProcessOptions } from "./hostProcess";
import { startHost, type StartedHost } from "./hostStart";
import { deviceCommand, watchdogExitCode, type Command } from "./protocol";
import { RecoveryPolicy } from "./recoveryPolicy";
import type { CommandSequencer } from "./sequencer";
import type { SessionModel } from "./session";

export interface LifecycleOptions
{
    process: ProcessOptions;
    startTimeoutMs: number;
    /** Bound of the reload after a crash. */
    loadTimeoutMs: number;
    /** Null: no recovery; the client closes when its host ends. */
    recovery: RecoveryPolicy | null;
    /** Null: hosts are not watched for hangs. */
    health: Required<HealthOptions> | null;
    /** Keep one more host started and ready, to take over at once after a crash. */
    spareHost: boolean;
}

/** "running": a host takes commands; "restarting": one is being replaced after a crash; "closed": for good. */
export type ClientStatus = "running" | "restarting" | "closed";

type Emit = <K extends EventName>(event: K, arg: OrvaneHostEvents[K]) => void;

/**
    The host processes of one client: starts the first, watches the current
    one for its end and for hangs, replaces it
    after a crash as the recovery policy says, keeps a spare when asked, and
    ends them all on dispose within its bound. Events are emitted only once
    the transition they tell of is complete.

    Runs on Node's event loop.
*/
export class HostLifecycle
{
    private current: StartedHost | null = null;
    private monitor: HealthMonitor | null = null;
    private spare: Promise<StartedHost | null> | null = null;
    /** Every process started and not yet ended: current, spare, being started. */
    private readonly live = new Set<HostProcess>();
    /** Why the client ended a host itself, for its crash event. */
    private readonly endedBecause = new WeakMap<HostProcess, CrashCause>();
    private recovering = false;
    private closedBecause: Error | null = null;
    private disposing: Promise<number | null> | null = null;
    private readyWaiters: { resolve(): void; reject(e: Error): void }[] = [];
    /** Ends the recovery's pause between attempts early (on close). */
    private wake: (() => void) | null = null;

    constructor(private readonly options: LifecycleOptions, private readonly sequencer: CommandSequencer,
                private readonly session: SessionModel, private readonly emit: Emit) {}

    /**
        Starts the first host; rejects with HostStartError, and the client is
        closed, when it cannot; with the signal's reason when `signal` aborts first.
    */
    async start(signal?: AbortSignal): Promise<void>
    {
        try
        {
            this.adopt(await this.launch(signal));
        }
        catch (e)
        {
            this.close(e as Error);
            throw e;
        }

        this.replenishSpare();
    }

    get status(): ClientStatus
    {
        return this.closedBecause !== null ? "closed" : this.recovering ? "restarting" : "running";
    }

    get pid(): number | undefined { return this.current?.process.pid; }

    /** Whether a host runs: every host this client runs answers "status" (and is watched for hangs). */
    get answersStatus(): boolean { return this.current !== null; }

    /** Resolves when a host takes commands (at once if one does); rejects once the client is closed. */
    whenReady(): Promise<void>
    {
        if (this.closedBecause !== null)
            return Promise.reject(this.closedBecause);

        if (! this.recovering)
            return Promise.resolve();

        return new Promise((resolve, reject) => this.readyWaiters.push({ resolve, reject }));
    }

    /**
        Ends every host: "quit" and the end of input, up to `timeoutMs` for them
        to exit, then they are killed and it resolves at once. Resolves with the
        current host's exit code, null when it had to be killed or none ran.
        No event is emitted once it has resolved.
    */
    dispose(timeoutMs: number): Promise<number | null>
    {
        this.disposing ??= (async () => {
            const current = this.current?.process ?? null;
            this.close(new ClientClosedError("disposed"));
            const ends = new Map([...this.live].map(host => [host, host.end(timeoutMs)]));
            await Promise.all(ends.values());
            return current === null ? null : (await ends.get(current))?.code ?? null;
        })();
        return this.disposing;
    }

    //==============================================================================
    private launch(signal?: AbortSignal): Promise<StartedHost>
    {
        if (this.closedBecause !== null)
            return Promise.reject(this.closedBecause);

        return startHost(this.options.process, this.options.startTimeoutMs, line => this.emit("stderr", line), host => {
            this.live.add(host);
            host.exited.then(() => this.live.delete(host));
        }, signal);
    }

    /** Makes `started` the current host and watches it. */
    private adopt(started: StartedHost): void
    {
        const host = started.process;
        this.current = started;
        host.channel.onEvent = event => {
            if (this.current !== started)
                return;

            if (event.event === "parameter")
                this.emit("parameter", { index: event.index, id: event.id, value: event.value, text: event.text });
            else if (event.event === "program")
                this.emit("program", { index: event.index, name: event.name });
            else if (event.event === "device")
                this.emit("device", { state: event.state, device: event.device });
        };
        host.exited.then(status => this.onEnded(started, status));
        host.channel.lost.then(() => this.end(host, "pairing-lost"));

        if (this.options.health !== null)
            this.monitor = new HealthMonitor(host, this.options.health, () => this.sequencer.idle, waitedMs => {
                this.end(host, "unresponsive");
                this.emit("unresponsive", { pid: host.pid, waitedMs });
            });

        this.sequencer.attach(started);
    }

    /** Ends the current host for a fault the client found in it; its end is then handled as a crash. */
    private end(host: HostProcess, cause: CrashCause): void
    {
        if (this.current?.process !== host || this.endedBecause.has(host))
            return;

        this.endedBecause.set(host, cause);
        host.kill();
    }

    private onEnded(started: StartedHost, status: ExitStatus): void
    {
        if (this.current !== started)
            return;

        this.monitor?.stop();
        this.monitor = null;
        this.current = null;
        const loading = this.sequencer.detach();

        if (this.disposing !== null)
            return this.emit("exit", { ...status, expected: true });

        const policy = this.options.recovery;
        const recording = this.session.hostEnded();

        if (policy === null)
        {
            this.close(new HostExitedError(status.code, status.signal));
            return this.emit("exit", { ...status, expected: false });
        }

        const noticed = performance.now();
        const cause = this.endedBecause.get(started.process) ?? causeOf(status);
        const charged = cause === "pairing-lost" ? { plugin: null, crashes: 0 }
                                                 : policy.chargeCrash(noticed, loading, this.session.plugin?.path ?? null);
        this.recovering = true;
        this.emit("exit", { ...status, expected: false });
        this.emit("crash", { ...status, cause, ...charged, recording });
        this.recover(policy, noticed).catch(e => this.close(e as Error));
    }

    /** Replaces the host that ended: tries until a host runs with what can be put back, or the policy closes. */
    private async recover(policy: RecoveryPolicy, noticed: number): Promise<void>
    {
        for (let attempt = 1; this.closedBecause === null; ++attempt)
        {
            if (attempt > 1)
                await this.pause(RecoveryPolicy.backoffMs(attempt));

            if (this.closedBecause !== null)
                return;

            let gaveUp: { plugin: string; crashes: number } | null = null;
            const loaded = this.session.plugin;

            if (loaded !== null)
            {
                const crashes = policy.givesUp(performance.now(), loaded.path);

                if (crashes !== null)
                {
                    gaveUp = { plugin: loaded.path, crashes };
                    this.session.forgetPlugin();
                    policy.forget(loaded.path);
                }
            }

            let taken: { host: StartedHost; spare: boolean };

            try
            {
                taken = await this.takeHost();
            }
            catch (e)
            {
                if (this.closedBecause !== null)
                    return;

                this.emit("restart-failed", e as Error);

                if (policy.startFailed(performance.now()) === "close")
                {
                    const why = new ClientClosedError("no new host could be started after a crash");
                    this.close(why);
                    return this.emit("closed", why);
                }

                continue;
            }

            const ready = performance.now();
            const plugin = this.session.plugin;
            let restart: Omit<RestartEvent, "startMs" | "loadMs" | "spare" | "pid">;

            try
            {
                restart = await this.putBack(taken.host);
            }
            catch (e)
            {
                taken.host.process.kill();

                if (this.closedBecause !== null)
                    return;

                if (plugin !== null)
                    policy.chargeReload(performance.now(), plugin.path);

                this.emit("restart-failed", e as Error);
                continue;
            }

            if (this.closedBecause !== null)
                return; // dispose ends it

            this.adopt(taken.host);
            this.recovering = false;

            for (const waiter of this.readyWaiters.splice(0))
                waiter.resolve();

            const pid = taken.host.process.pid;

            if (gaveUp !== null)
                this.emit("gave-up", { ...gaveUp, windowMs: policy.windowMs, pid });
            else
                this.emit("restart", { ...restart, startMs: ready - noticed, loadMs: performance.now() - ready,
                                       spare: taken.spare, pid });

            this.replenishSpare();
            return;
        }
    }

    /** The spare when one is ready (or nearly), otherwise a newly started host. */
    private async takeHost(): Promise<{ host: StartedHost; spare: boolean }>
    {
        const spare = this.spare === null ? null : await this.spare;
        this.spare = null;

        if (this.closedBecause !== null)
            throw this.closedBecause;

        if (spare !== null && spare.process.running)
            return { host: spare, spare: true };

        return { host: await this.launch(), spare: false };
    }

    private replenishSpare(): void
    {
        if (this.options.spareHost && this.spare === null && this.closedBecause === null)
            this.spare = this.launch().catch(() => null);
    }

    /** The plugin with its newest state, and the mix, into a new host. Throws when the plugin does not come back. */
    private async putBack(started: StartedHost): Promise<Omit<RestartEvent, "startMs" | "loadMs" | "spare" | "pid">>
    {
        const plugin = this.session.plugin;
        const mix = this.session.mix;
        let name: string | null = null;
        let state: RestartEvent["state"] = "none";
        const device = this.session.chosenDevice;

        // The chosen device first, so the plugin is prepared once, where it
        // played. A device that is gone leaves the new host on its default:
        // the plugin comes back all the same.
        if (device !== null)
        {
            const timeoutMs = this.options.loadTimeoutMs;

            if (await within(started.process.channel.request(deviceCommand(device)), timeoutMs) === null)
                throw new CommandTimeoutError("device", timeoutMs);
        }

        if (plugin !== null)
        {
            const command: Command = { type: "load", path: plugin.path };

            if (plugin.id !== undefined)
                command.id = plugin.id;

            if (plugin.stateDirectory !== undefined)
                command.stateDirectory = plugin.stateDirectory;

            if (this.session.stateText !== null)
                command.state = this.session.stateText;

            state = this.session.stateText !== null ? "text" : plugin.stateDirectory !== undefined ? "state-file" : "none";
            const timeoutMs = this.options.loadTimeoutMs;
            const reply = await within(started.process.channel.request(command as Command & { type: "load" }), timeoutMs);

            if (reply === null)
                throw new CommandTimeoutError("load", timeoutMs);

            if (! reply.ok)
                throw new HostError("load", String(reply.error));

            name = String(reply.name);

            // A state may hold the plugin's sound but not which program it
            // is (amsynth's): the program again, then the state again for
            // the sound, which the program's own values would replace.
            const program = this.session.currentProgram;

            if (program !== null)
            {
                const request = (c: Command & { type: "programs" | "program" | "load" }) => within(started.process.channel.request(c), timeoutMs);
                const listing = await request({ type: "programs" });

                if (listing === null)
                    throw new CommandTimeoutError("programs", timeoutMs);

                if (listing.ok && listing.current !== program)
                {
                    const chosen = await request({ type: "program", index: program });

                    if (chosen === null)
                        throw new CommandTimeoutError("program", timeoutMs);

                    if (chosen.ok && await request(command as Command & { type: "load" }) === null)
                        throw new CommandTimeoutError("load", timeoutMs);
                }
            }

            // What was set since that state, in the order it was set. A program
            // the new plugin refuses is left as it is, like a value it ignores.
            for (const control of this.session.controls)
            {
                if (control.type === "set-parameter")
                {
                    started.process.channel.send({ ...control });
                    continue;
                }

                // A program may load samples: it gets the time a "load" gets.
                if (await within(started.process.channel.request({ ...control }), timeoutMs) === null)
                    throw new CommandTimeoutError("program", timeoutMs);
            }
        }

        if (mix !== null)
            started.process.channel.send({ type: "mix", ...mix });

        return { name, plugin: plugin?.path ?? null, state, controlsRestored: plugin !== null ? this.session.controls.length : 0,
                 mixRestored: mix !== null };
    }

    private pause(ms: number): Promise<void>
    {
        return new Promise(resolve => {
            const timer = setTimeout(() => this.wake!(), ms);
            this.wake = () => { clearTimeout(timer); this.wake = null; resolve(); };
        });
    }

    private close(why: Error): void
    {
        if (this.closedBecause !== null)
            return;

        this.closedBecause = why;
        this.recovering = false;
        this.wake?.();
        this.monitor?.stop();
        this.monitor = null;
        this.sequencer.close(why);

        for (const waiter of this.readyWaiters.splice(0))
            waiter.reject(why);
    }
}

function causeOf(status: ExitStatus): CrashCause
{
    return status.signal !== null ? "signal" : status.code === watchdogExitCode ? "watchdog" : "exit";
}

