/**
    Remembers when a plugin failed and tells when it has failed `limit` times
    within `windowMs`. Times are in milliseconds of a monotonic clock.
*/
export class CrashWindow
{
    private times: number[] = [];

    constructor(readonly limit: number, readonly windowMs: number)
    {
        if (! Number.isInteger(limit) || limit < 1)
            throw new RangeError(`the crash limit must be a whole number from 1 up, not ${limit}`);

        if (! (windowMs > 0))
            throw new RangeError(`the crash window must be longer than 0 ms, not ${windowMs}`);
    }

    /** Counts one failure at `now`; returns how many fell within the window up to it. */
    record(now: number): number
    {
        this.times = this.times.filter(t => now - t < this.windowMs);
        this.times.push(now);
        return this.times.length;
    }

    /** How many failures fall within the window at `now`. */
    count(now: number): number
    {
        return this.times.filter(t => now - t < this.windowMs).length;
    }

    /** Whether the failures counted so far reach the limit. */
    exhausted(now: number): boolean
    {
        return this.count(now) >= this.limit;
    }

    /** Forgets every failure (another plugin is loaded: its count starts anew). */
    clear(): void
    {
        this.times = [];
    }
}
