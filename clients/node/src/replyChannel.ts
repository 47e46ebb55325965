import { PairingLostError } from "./errors";
import { replyFits, type Command, type Reply, type ReplyingCommand } from "./protocol";

interface Waiter
{
    command: ReplyingCommand;
    /** A command the host may not know: a reply that does not fit it belongs to the next one. */
    optional: boolean;
    resolve(reply: Reply | null): void;
    reject(error: Error): void;
}

/**
    Pairs one host's reply lines with the replying commands written to it, in
    order, and checks each reply's shape against its command. A reply that
    does not fit, an unreadable line or a line that answers nothing means the
    pairing is lost: every command waiting rejects with PairingLostError,
    `lost` resolves, and the channel takes nothing more.

    Runs on Node's event loop, like the rest of the client.
*/
export class ReplyChannel
{
    /** Resolves (never rejects) when the pairing is lost. */
    readonly lost: Promise<PairingLostError>;
    private readonly waiters: Waiter[] = [];
    private failure: Error | null = null;
    private reportLost!: (error: PairingLostError) => void;

    constructor(private readonly write: (line: string) => void)
    {
        this.lost = new Promise(resolve => { this.reportLost = resolve; });
    }

    /** Replies still owed, including those whose callers stopped waiting. */
    get owed(): number { return this.waiters.length; }

    /** Writes a command that gets exactly one reply; resolves with it. */
    request(command: Command & { type: ReplyingCommand }): Promise<Reply>
    {
        return this.enqueue(command, false) as Promise<Reply>;
    }

    /**
        Writes a command that a host may not know and then leaves unanswered.
        Resolves with its reply, or with null when the next reply belongs to a
        later command instead. Only for a command followed by one that surely replies.
    */
    requestIfKnown(command: Command & { type: ReplyingCommand }): Promise<Reply | null>
    {
        return this.enqueue(command, true);
    }

    /** Writes a command that gets no reply. */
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

        while (this.waiters.length > 0 && this.waiters[0].optional && ! replyFits(this.waiters[0].command, reply))
            this.waiters.shift()!.resolve(null);

        const waiter = this.waiters[0];

        if (waiter === undefined || ! replyFits(waiter.command, reply))
            return this.loseThePairing(new PairingLostError(waiter?.command ?? null, line, reply));

        this.waiters.shift();
        waiter.resolve(reply);
    }

    /** No more replies will come (the host ended): every command waiting rejects with `error`. */
    close(error: Error): void
    {
        if (this.failure === null)
            this.failure = error;

        for (const waiter of this.waiters.splice(0))
            waiter.reject(error);
    }

    private enqueue(command: Command & { type: ReplyingCommand }, optional: boolean): Promise<Reply | null>
    {
        return new Promise((resolve, reject) => {
            if (this.failure !== null)
                return reject(this.failure);

            this.waiters.push({ command: command.type, optional, resolve, reject });
            this.write(JSON.stringify(command) + "\n");
        });
    }

    private loseThePairing(error: PairingLostError): void
    {
        this.close(error);
        this.reportLost(error);
    }
}
