import { watchAbort } from "./abortWatch";
import { CommandTimeoutError, NoPluginError, UnsupportedCommandError } from "./errors";
import type { StartedHost } from "./hostStart";
import { noPluginText, unknownCommandText, type Command, type Reply, type ReplyingCommand } from "./protocol";

/** Whether the client awaits the host's reply to a command ("reply", with a reply id) or sends it without one ("none"). */
export type Answered = "reply" | "none";

export interface Outgoing
{
    command: Command;
    answered: Answered;
    /** Bookkeeping on the command's reply; runs also when the caller has stopped waiting. */
    onReply?(reply: Reply): void;
}

export interface CallOptions
{
    timeoutMs?: number;
    signal?: AbortSignal;
}

export interface SequencerLimits
{
    /** Timeout of a replying command when the call gives none. */
    commandTimeoutMs: number;
    /** Timeout of a "load" when the call gives none: opening a plugin may take a minute. */
    loadTimeoutMs: number;
    /** "midi" is dropped while the host has this many bytes of input unread (a stopped host reads none). */
    maxUnreadBytes: number;
    /** "midi" is dropped while this many commands are held back. */
    maxHeld: number;
}

interface Pending extends Outgoing
{
    /** True while the caller waits for the reply. */
    wanted: boolean;
    settle?: { resolve(reply: Reply): void; reject(error: Error): void };
    /** Starts the call's timeout, once: when the host gets to the command. */
    startClock?(): void;
}

/**
    Puts the parent's commands in order on their way to the current host.
    Every awaited command carries a reply id, so the host answers each one,
    the ones it refuses included ("state" without a plugin rejects with
    NoPluginError from the host's answer). While no host is attached
    (one is being started) commands are held, except "midi", which is dropped
    and counted. Each call has its timeout and its AbortSignal; a command
    whose wait ended has still been written and its reply is read and dropped.
    A timeout counts from when the host gets to the command, that is once
    every earlier command still awaited has been answered (or given up on):
    a burst of commands, each quick, is not timed out by its own length.

    Runs on Node's event loop.
*/
export class CommandSequencer
{
    /** "midi" messages dropped: while no host could take them, or beyond the limits. */
    droppedMidi = 0;
    private target: StartedHost | null = null;
    private held: Pending[] = [];
    private readonly inFlight = new Set<Pending>();
    private closedBecause: Error | null = null;
    /** The paths of the "load" commands written to the attached host and not answered yet, oldest first. */
    private loadsInFlight: string[] = [];
    /** Callers of midiRoom() waiting for "midi" to be taken again. */
    private readonly roomWaiters = new Set<{ resolve(): void; reject(error: Error): void }>();
    /** The host whose input draining is watched for them, so that it carries one listener of ours. */
    private drainWatched: StartedHost | null = null;

    constructor(private readonly limits: SequencerLimits) {}

    /** Whether a host is attached and owes no reply that a caller still waits for. */
    get idle(): boolean
    {
        return this.target !== null && [...this.inFlight].every(p => ! p.wanted);
    }

    get attached(): boolean { return this.target !== null; }

    /** Makes `host` the one commands go to, and writes what was held. */
    attach(host: StartedHost): void
    {
        this.target = host;
        this.loadsInFlight = [];
        this.releaseHeld();
    }

    /** The host has gone: commands are held from now on. Returns the path of the oldest "load" it did not answer. */
    detach(): string | null
    {
        const loading = this.loadsInFlight[0] ?? null;
        this.target = null;
        this.loadsInFlight = [];
        return loading;
    }

    /** No more commands: what is held rejects with `why`, and so does every later call. */
    close(why: Error): void
    {
        this.closedBecause ??= why;
        this.target = null;

        for (const item of this.held.splice(0))
            item.settle?.reject(why);

        for (const waiter of this.roomWaiters)
            waiter.reject(why);
    }

    get closed(): boolean { return this.closedBecause !== null; }

    checkOpen(): void
    {
        if (this.closedBecause !== null)
            throw this.closedBecause;
    }

    /** A replying command; resolves with its reply (whatever its "ok"). */
    call(item: Outgoing & { command: { type: ReplyingCommand } }, options: CallOptions): Promise<Reply>
    {
        const timeoutMs = options.timeoutMs ?? (item.command.type === "load" ? this.limits.loadTimeoutMs
                                                                             : this.limits.commandTimeoutMs);
        const signal = options.signal;

        return new Promise<Reply>((resolve, reject) => {
            if (this.closedBecause !== null)
                return reject(this.closedBecause);

            if (signal?.aborted)
                return reject(signal.reason);

            const pending: Pending = { ...item, wanted: true };
            let timer: ReturnType<typeof setTimeout> | undefined;
            const finish = () => {
                pending.wanted = false;
                clearTimeout(timer);
                stopWatching();
            };
            const fail = (error: Error) => {
                if (! pending.wanted)
                    return;

                finish();
                const i = this.held.indexOf(pending);

                // Not written yet: it never will be. Written: its reply is still read, and dropped.
                if (i >= 0)
                    this.held.splice(i, 1);

                this.startHeadClock();
                reject(error);
            };
            pending.startClock = () => {
                if (timer === undefined && pending.wanted)
                    timer = setTimeout(() => fail(new CommandTimeoutError(item.command.type, timeoutMs)), timeoutMs);
            };
            const stopWatching = signal === undefined ? () => {} : watchAbort(signal, () => fail(signal.reason));

            pending.settle = {
                resolve: reply => { if (pending.wanted) { finish(); resolve(reply); } },
                reject: error => { if (pending.wanted) { finish(); reject(error); } },
            };
            this.submit(pending);
        });
    }

    /** A command that gets no reply. */
    submit(item: Outgoing): void
    {
        this.checkOpen();

        if (this.target === null || this.held.length > 0)
            this.held.push(item as Pending);
        else
            this.write(item as Pending);
    }

    /**
        A "midi" command, unless the host cannot take it now (none is attached,
        it leaves too much input unread, too much is held back, or the
        sequencer is closed): then it is dropped, counted, and false returned.
    */
    midi(data: number[]): boolean
    {
        if (! this.hasMidiRoom())
        {
            ++this.droppedMidi;
            return false;
        }

        this.submit({ command: { type: "midi", data }, answered: "none" });
        return true;
    }

    /**
        Resolves when midi() would take a message: at once if it would now,
        else once the host has read its input down (a "drain" of its stdin),
        what was held has been written, or a new host is attached. Rejects
        when the sequencer closes or `signal` aborts.
    */
    midiRoom(signal?: AbortSignal): Promise<void>
    {
        return new Promise<void>((resolve, reject) => {
            if (this.closedBecause !== null)
                return reject(this.closedBecause);

            if (signal?.aborted)
                return reject(signal.reason);

            const stopWatching = signal === undefined ? () => {} : watchAbort(signal, () => waiter.reject(signal.reason));
            const waiter = {
                resolve: () => { this.roomWaiters.delete(waiter); stopWatching(); resolve(); },
                reject: (error: Error) => { this.roomWaiters.delete(waiter); stopWatching(); reject(error); },
            };
            this.roomWaiters.add(waiter);
            this.checkRoom();
        });
    }

    //==============================================================================
    private hasMidiRoom(): boolean
    {
        const host = this.target;
        return this.closedBecause === null && host !== null && this.held.length < this.limits.maxHeld
            && host.process.unreadBytes <= this.limits.maxUnreadBytes;
    }

    /** Resolves the midiRoom() waiters when there is room; else watches the host's input for the moment there may be. */
    private checkRoom(): void
    {
        if (this.roomWaiters.size === 0)
            return;

        if (this.hasMidiRoom())
        {
            for (const waiter of this.roomWaiters)
                waiter.resolve();

            return;
        }

        const host = this.target;

        if (host !== null && this.drainWatched !== host)
        {
            this.drainWatched = host;
            host.process.whenInputDrained(() => {
                if (this.drainWatched === host)
                    this.drainWatched = null;

                this.checkRoom();
            });
        }
    }

    /** Writes what is held. */
    private releaseHeld(): void
    {
        while (this.held.length > 0 && this.target !== null)
            this.write(this.held.shift()!);

        this.checkRoom();
    }

    /** Starts the timeout of the oldest written command a caller still waits for. */
    private startHeadClock(): void
    {
        for (const pending of this.inFlight)
        {
            if (pending.wanted)
            {
                pending.startClock?.();
                return;
            }
        }
    }

    private write(item: Pending): void
    {
        const host = this.target!;

        if (item.answered === "none")
        {
            try
            {
                host.process.channel.send(item.command);
            }
            catch
            {
                // The host has gone, or its replies can no longer be trusted; its end is being handled.
            }

            return;
        }

        const isLoad = item.command.type === "load";

        if (isLoad)
            this.loadsInFlight.push(String(item.command.path));

        this.inFlight.add(item);
        this.startHeadClock();
        host.process.channel.request(item.command as Command & { type: ReplyingCommand }).then(
            reply => {
                if (isLoad && this.target === host)
                    this.loadsInFlight.shift();

                item.onReply?.(reply);
                const refusal = refusalError(item.command.type, reply);

                if (refusal !== null)
                    item.settle?.reject(refusal);
                else
                    item.settle?.resolve(reply);
            },
            error => item.settle?.reject(error))
            .finally(() => {
                this.inFlight.delete(item);
                this.startHeadClock();
            });
    }
}

/** The error for a command the host refused as a whole: no plugin to ask, or a command it does not know. */
function refusalError(command: string, reply: Reply): Error | null
{
    if (reply.ok !== false)
        return null;

    if (reply.error === noPluginText)
        return new NoPluginError(command);

    if (reply.error === unknownCommandText)
        return new UnsupportedCommandError(command);

    return null;
}
