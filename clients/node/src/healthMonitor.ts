import type { HostProcess } from "./hostProcess";

export interface HealthOptions
{
    /** How often an idle host is asked for "status". Default 2000 ms. */
    intervalMs?: number;
    /** A host that has not answered "status" within this long is unresponsive. Default 10000 ms. */
    timeoutMs?: number;
}

/**
    Asks one host for "status" at an interval while it is idle (no reply owed
    that a caller still waits for: a long "load" is not a hang), and reports
    it unresponsive when the answer does not come within the bound. A stopped
    host, or one whose message thread a plugin holds, looks like that.

    Only for a host that knows "status": no other command both always replies
    and changes nothing. Runs on Node's event loop; its timers never keep
    Node alive.
*/
export class HealthMonitor
{
    private readonly interval: NodeJS.Timeout;
    private probe: NodeJS.Timeout | null = null;

    constructor(host: HostProcess, options: Required<HealthOptions>, isIdle: () => boolean,
                onUnresponsive: (waitedMs: number) => void)
    {
        this.interval = setInterval(() => {
            if (this.probe !== null || ! isIdle())
                return;

            const asked = performance.now();
            this.probe = setTimeout(() => {
                this.stop();
                onUnresponsive(performance.now() - asked);
            }, options.timeoutMs);
            this.probe.unref();

            // A failed probe is the host's end or a lost pairing, each handled where it is noticed.
            host.channel.request({ type: "status" }).then(() => this.answered(), () => this.answered());
        }, options.intervalMs);
        this.interval.unref();
    }

    stop(): void
    {
        clearInterval(this.interval);
        this.answered();
    }

    private answered(): void
    {
        if (this.probe !== null)
            clearTimeout(this.probe);

        this.probe = null;
    }
}
