import { CrashWindow } from "./crashWindow";

export interface RecoveryOptions
{
    /** This many failures of one plugin within `windowMs` and it is not loaded again. Default 3. */
    maxCrashes?: number;
    /** Default 60000. */
    windowMs?: number;
    /** Asks for "state" this often while a plugin is loaded, so a crash loses at most that much. 0 (default): never. */
    stateIntervalMs?: number;
}

/** What to do after a restart failed. */
export type AfterFailure = "retry" | "close";

/**
    Which plugin a failure is charged to, when a plugin is given up, and when
    starting hosts is hopeless. Pure bookkeeping over the times it is given
    (milliseconds of a monotonic clock); plugins are told apart as the host
    does, by their path ignoring case.

    - A host that ends while a "load" is on its way is charged to the plugin
      being loaded; otherwise to the plugin loaded, if any.
    - A plugin that failed `maxCrashes` times within `windowMs` (crashes, and
      reloads after a crash that failed) is given up: not loaded again.
    - A host that cannot be started at all `maxCrashes` times within `windowMs`
      ends the recovery: no plugin is to blame for it.
*/
export class RecoveryPolicy
{
    readonly maxCrashes: number;
    readonly windowMs: number;
    private readonly plugins = new Map<string, CrashWindow>();
    private readonly starts: CrashWindow;

    constructor(options: RecoveryOptions)
    {
        this.maxCrashes = options.maxCrashes ?? 3;
        this.windowMs = options.windowMs ?? 60000;
        this.starts = new CrashWindow(this.maxCrashes, this.windowMs);
    }

    /** A host ended on its own. Returns the plugin charged with it (or null) and its failures in the window. */
    chargeCrash(now: number, loading: string | null, loaded: string | null): { plugin: string | null; crashes: number }
    {
        const plugin = loading ?? loaded;
        return { plugin, crashes: plugin === null ? 0 : this.windowOf(plugin).record(now) };
    }

    /** A reload of `plugin` into a new host failed (it crashed it, or the load failed): counts against it. */
    chargeReload(now: number, plugin: string): number
    {
        return this.windowOf(plugin).record(now);
    }

    /** When `plugin` is to be given up rather than loaded into the next host: its failures in the window; else null. */
    givesUp(now: number, plugin: string): number | null
    {
        const window = this.windowOf(plugin);
        return window.exhausted(now) ? window.count(now) : null;
    }

    /** A host could not be started. */
    startFailed(now: number): AfterFailure
    {
        this.starts.record(now);
        return this.starts.exhausted(now) ? "close" : "retry";
    }

    /** `plugin` was given up: should the parent load it again, its count starts anew. */
    forget(plugin: string): void
    {
        this.plugins.delete(plugin.toLowerCase());
    }

    /** How long to wait before attempt `attempt` (from 2) of a restart. */
    static backoffMs(attempt: number): number
    {
        return Math.min(1000, 100 * (attempt - 1));
    }

    private windowOf(plugin: string): CrashWindow
    {
        const key = plugin.toLowerCase();
        let window = this.plugins.get(key);

        if (window === undefined)
            this.plugins.set(key, window = new CrashWindow(this.maxCrashes, this.windowMs));

        return window;
    }
}
