import { PairingLostError } from "./errors";
import { isHostEvent, replyIdKey, replyIdOf, type Command, type HostEvent, type Reply, type ReplyingCommand } from "./protocol";

interface Waiter
{
    command: ReplyingCommand;
    resolve(reply: Reply): void;
    reject(error: Error): void;
}

/**
    Pairs one host's reply lines with the commands written to it by their
    reply ids: each awaited command is written with an id of its own, and the
    host's one reply to it carries that id. A line that is not a reply with
    the id of a command still owed (an unreadable line, a reply without an
    id, an id nobody waits for) means the host does not speak this protocol:
    every command waiting rejects with PairingLostError, `lost` resolves, and
    the channel takes nothing more. An event line (HostEvent) is no reply: it
    goes to `onEvent`.

    Runs on Node's event loop, like the rest of the client.
*/
export class ReplyChannel
{
    /** Resolves (never rejects) when the pairing is lost. */
    readonly lost: Promise<PairingLostError>;
    private readonly waiters = new Map<number, Waiter>();
    private nextId = 1;
    private failure: Error | null = null;
    private reportLost!: (error: PairingLostError) => void;
    /** Where the host's event lines go; ignored while null. */
    onEvent: ((event: HostEvent) => void) | null = null;

    constructor(private readonly write: (line: string) => void)
    {
        this.lost = new Promise(resolve => { this.reportLost = resolve; });
    }

    /** Replies still owed, including those whose callers stopped waiting. */
    get owed(): number { return this.waiters.size; }

    /** Writes a command with a reply id; resolves with its reply (whatever its "ok"). */
    request(command: Command & { type: ReplyingCommand }): Promise<Reply>
    {
        return new Promise((resolve, reject) => {
            if (this.failure !== null)
                return reject(this.failure);

            const id = this.nextId++;
            this.waiters.set(id, { command: command.type, resolve, reject });
            this.write(JSON.stringify({ ...command, [replyIdKey(command.type)]: id }) + "\n");
        });
    }

    /** Writes a command without a reply id: the host answers nothing. */
    send(command: Command): void
    {
        if (this.failure !== null)
            throw this.failure;

        this.write(JSON.stringify(command) + "\n");
    }

    /** One line of the host's standard output. */
    receive(line: string): void
    {
        if (this.failure !== null)
            return;

        let reply: unknown;

        try
        {
            reply = JSON.parse(line);
        }
        catch
        {
            reply = undefined;
        }

        if (isHostEvent(reply))
            return this.onEvent?.(reply);

        const id = replyIdOf(reply);
        const waiter = id === undefined ? undefined : this.waiters.get(id);

        if (waiter === undefined)
            return this.loseThePairing(new PairingLostError(null, line, reply));

        this.waiters.delete(id!);
        waiter.resolve(reply as Reply);
    }

    /** No more replies will come (the host ended): every command waiting rejects with `error`. */
    close(error: Error): void
    {
        if (this.failure === null)
            this.failure = error;

        const waiting = [...this.waiters.values()];
        this.waiters.clear();

        for (const waiter of waiting)
            waiter.reject(error);
    }

    private loseThePairing(error: PairingLostError): void
    {
        this.close(error);
        this.reportLost(error);
    }
}
