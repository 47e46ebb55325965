import { EventEmitter } from "node:events";

import type { ClientClosedError } from "./errors";
import type { ExitStatus } from "./hostProcess";

/**
    Why a host ended without being asked: "signal" (a crash: the system ended
    it), "watchdog" (the host ended itself: a plugin was stuck in its audio
    callback), "unresponsive" (it did not answer "status" in time and the
    client ended it), "pairing-lost" (a reply did not fit its command and the
    client ended it), "exit" (it ended with another exit code).
*/
export type CrashCause = "signal" | "watchdog" | "unresponsive" | "pairing-lost" | "exit";

export interface CrashEvent extends ExitStatus
{
    cause: CrashCause;
    /**
        The plugin charged with the crash: the one being loaded when a "load"
        was on its way, otherwise the one loaded; null when none was, or when
        the cause is no plugin's ("pairing-lost").
    */
    plugin: string | null;
    /** Failures of that plugin within the window, this one included (0 when `plugin` is null). */
    crashes: number;
    /** The recording this end cut short (its file is left as the end left it), or null. */
    recording: string | null;
}

export interface UnresponsiveEvent
{
    pid: number | undefined;
    /** How long the client waited for the answer to "status". */
    waitedMs: number;
}

export interface RestartEvent
{
    /** The reloaded plugin's name, or null when no plugin was loaded before the crash. */
    name: string | null;
    plugin: string | null;
    /** Where the plugin's state came from. */
    state: "text" | "state-file" | "none";
    /** Programs and parameter values set since that state, given to the new host again after it (see controlsSinceState). */
    controlsRestored: number;
    /** Whether a "mix" was sent to put the last settings back. */
    mixRestored: boolean;
    /** Milliseconds from the crash being noticed to a host being ready (a spare: at once), and for the reload. */
    startMs: number;
    loadMs: number;
    /** Whether the new host was the spare, started before the crash. */
    spare: boolean;
    pid: number | undefined;
}

export interface GaveUpEvent
{
    plugin: string;
    crashes: number;
    windowMs: number;
    /** The host that now runs, without the plugin. */
    pid: number | undefined;
}

export interface ExitEvent extends ExitStatus
{
    /** True when the client asked for it (dispose). */
    expected: boolean;
}

/** The plugin changed one of its own parameters itself (its editor, MIDI, a program it chose): as "parameters" gives it now. */
export interface ParameterEvent
{
    index: number;
    id: string | null;
    value: number;
    text: string;
}

/** The plugin's program changed other than through selectProgram (its editor, a MIDI program change). */
export interface ProgramEvent
{
    index: number;
    name: string;
}

/** The host's audio device was lost, or a device plays again ("<type>: <name>"). */
export interface DeviceEvent
{
    state: "lost" | "back";
    device: string;
}

export interface ListenerErrorEvent
{
    /** The event whose listener threw. */
    event: string;
    error: unknown;
}

/** The events of OrvaneHost and the argument each one carries. */
export interface OrvaneHostEvents
{
    "stderr": string;
    "exit": ExitEvent;
    "crash": CrashEvent;
    "unresponsive": UnresponsiveEvent;
    "restart": RestartEvent;
    "restart-failed": Error;
    "gave-up": GaveUpEvent;
    "closed": ClientClosedError;
    "listener-error": ListenerErrorEvent;
    "parameter": ParameterEvent;
    "program": ProgramEvent;
    "device": DeviceEvent;
}

export type EventName = keyof OrvaneHostEvents;
/** A listener may be async: a promise it returns that rejects is reported as a throw is. */
export type Listener<K extends EventName> = (arg: OrvaneHostEvents[K]) => void;

/**
    An EventEmitter whose events are typed by OrvaneHostEvents, and whose
    listeners cannot break the emitter: each is called on its own, and one
    that throws, or returns a promise that rejects (an async listener), is
    reported ("listener-error", or a process warning when nobody listens to
    that) without stopping the others or the caller. A rejection left to
    itself would be an unhandled rejection, which ends a Node or Electron
    parent.
*/
export class TypedEmitter extends EventEmitter
{
    /** Once set, listeners' failures are reported as process warnings only: the emitter has gone quiet. */
    protected silenced = false;

    override on<K extends EventName>(event: K, listener: Listener<K>): this { return super.on(event, listener); }
    override once<K extends EventName>(event: K, listener: Listener<K>): this { return super.once(event, listener); }
    override off<K extends EventName>(event: K, listener: Listener<K>): this { return super.off(event, listener); }
    override addListener<K extends EventName>(event: K, listener: Listener<K>): this { return super.addListener(event, listener); }
    override removeListener<K extends EventName>(event: K, listener: Listener<K>): this { return super.removeListener(event, listener); }
    override prependListener<K extends EventName>(event: K, listener: Listener<K>): this { return super.prependListener(event, listener); }
    override prependOnceListener<K extends EventName>(event: K, listener: Listener<K>): this { return super.prependOnceListener(event, listener); }

    /** Calls each listener of `event`; returns whether there was one. Never throws. */
    override emit<K extends EventName>(event: K, arg: OrvaneHostEvents[K]): boolean
    {
        const listeners = this.rawListeners(event) as ((arg: unknown) => void)[];

        for (const listener of listeners)
        {
            try
            {
                const returned: unknown = listener.call(this, arg);

                if (isThenable(returned))
                    Promise.resolve(returned).catch(error => this.reportListenerError(event, error));
            }
            catch (error)
            {
                this.reportListenerError(event, error);
            }
        }

        return listeners.length > 0;
    }

    private reportListenerError(event: string, error: unknown): void
    {
        if (event !== "listener-error" && ! this.silenced && this.listenerCount("listener-error") > 0)
            this.emit("listener-error", { event, error });
        else
            process.emitWarning(`a listener of the "${event}" event threw: ${error instanceof Error ? error.stack : String(error)}`,
                                { code: "ORVANE_LISTENER_ERROR" });
    }
}

function isThenable(value: unknown): value is PromiseLike<unknown>
{
    return (typeof value === "object" || typeof value === "function") && value !== null
        && typeof (value as { then?: unknown }).then === "function";
}
