import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";

import { HostExitedError } from "./errors";
import { LineSplitter } from "./lines";
import { ReplyChannel } from "./replyChannel";

/** How to start the host executable. */
export interface ProcessOptions
{
    /** Path of orvane-vst-host (orvane-vst-host.exe on Windows), or a bare name looked up in PATH. */
    executable: string;
    /** Arguments: the host takes none, but a launcher does (e.g. "wine" with the .exe's path). */
    args?: readonly string[];
    /** Working directory; relative plugin, state and recording paths resolve against it. */
    cwd?: string;
    /** Environment of the host; the parent's own when absent. */
    env?: NodeJS.ProcessEnv;
}

export interface ExitStatus
{
    code: number | null;
    signal: NodeJS.Signals | null;
}

// After the process has exited, how long its output may take to deliver what
// it still holds (a child of the host could keep the pipes open for longer).
const drainAfterExitMs = 1000;

// Standard error lines kept for the report of a failed start.
const keptStderrLines = 100;

const liveProcesses = new Set<HostProcess>();
let exitHookInstalled = false;

/**
    Ends hosts still running when the parent's process exits. The host also
    quits by itself when its stdin closes, which happens at the same moment;
    SIGTERM (handled by the host as "quit") covers one that is not reading.
    Windows has no such signal (kill would be TerminateProcess, losing the
    state the host saves at exit), so there the end of input does it alone.
*/
function installExitHook(): void
{
    if (exitHookInstalled)
        return;

    exitHookInstalled = true;
    process.once("exit", () => {
        if (process.platform !== "win32")
            for (const p of liveProcesses)
                p.signal("SIGTERM");
    });
}

/**
    One host process: spawning it, its standard streams and its end. Its
    replies go to `channel`, which pairs them with the commands.
*/
export class HostProcess
{
    /** Resolves once the process has exited and its output is read. Never rejects. */
    readonly exited: Promise<ExitStatus>;
    readonly channel: ReplyChannel;
    /** The system's error when the program could not be run (ENOENT, EACCES, ...). */
    spawnError: NodeJS.ErrnoException | null = null;
    /** The last lines of its standard error. */
    readonly stderrLines: string[] = [];
    private status: ExitStatus | null = null;
    private readonly child: ChildProcessWithoutNullStreams;

    constructor(options: ProcessOptions, onStderrLine: (line: string) => void)
    {
        this.child = spawn(options.executable, options.args ?? [], {
            cwd: options.cwd,
            env: options.env,
            stdio: ["pipe", "pipe", "pipe"],
            windowsHide: true,
        });
        liveProcesses.add(this);
        installExitHook();
        this.channel = new ReplyChannel(line => { this.child.stdin.write(line, "utf8"); });

        // Writes after the host has gone fail with EPIPE; the exit reports it.
        this.child.stdin.on("error", () => {});

        const replies = new LineSplitter();
        const errors = new LineSplitter();
        const onError = (line: string) => {
            this.stderrLines.push(line);

            if (this.stderrLines.length > keptStderrLines)
                this.stderrLines.shift();

            onStderrLine(line);
        };
        this.child.stdout.setEncoding("utf8");
        this.child.stderr.setEncoding("utf8");
        this.child.stdout.on("data", (text: string) => replies.push(text).forEach(line => this.channel.receive(line)));
        this.child.stderr.on("data", (text: string) => errors.push(text).forEach(onError));

        const outputEnded = Promise.all([
            new Promise(resolve => this.child.stdout.on("close", resolve)),
            new Promise(resolve => this.child.stderr.on("close", resolve)),
        ]);
        this.exited = new Promise<ExitStatus>(resolve => {
            const finish = (status: ExitStatus) => {
                if (this.status !== null)
                    return;

                replies.end().forEach(line => this.channel.receive(line));
                errors.end().forEach(onError);
                this.status = status;
                liveProcesses.delete(this);
                this.channel.close(new HostExitedError(status.code, status.signal));
                resolve(status);
            };

            // A program that cannot be started (no such file) reports an error and no exit.
            this.child.once("error", (e: NodeJS.ErrnoException) => {
                this.spawnError ??= e;

                if (this.child.pid === undefined)
                    finish({ code: null, signal: null });
            });
            this.child.once("exit", (code, signal) => {
                const status = { code, signal };
                const timer = setTimeout(() => finish(status), drainAfterExitMs);
                outputEnded.then(() => { clearTimeout(timer); finish(status); });
            });
        });
    }

    /**
        Ends the process as "quit" does: the line and the end of its input, then
        up to `timeoutMs` for it to exit (it saves the plugin's state first).
        Resolves with the exit, or kills it and resolves with null when it
        has not exited by then: the caller's bound stays a bound.
    */
    async end(timeoutMs: number): Promise<ExitStatus | null>
    {
        if (this.status === null)
            this.child.stdin.end(JSON.stringify({ type: "quit" }) + "\n", "utf8");

        const status = await within(this.exited, timeoutMs);

        if (status === null)
            this.kill();

        return status;
    }

    /** Process id while it runs; undefined once it has ended. */
    get pid(): number | undefined { return this.status === null ? this.child.pid : undefined; }
    get running(): boolean { return this.status === null; }

    /** Bytes written to its input that it has not read yet (a stopped host reads none). */
    get unreadBytes(): number { return this.child.stdin.writableLength; }

    /** Calls `listener` once its input has been read down after a write that filled it (stdin's "drain"). */
    whenInputDrained(listener: () => void): void
    {
        this.child.stdin.once("drain", listener);
    }

    signal(signal: NodeJS.Signals): void
    {
        if (this.status === null)
            this.child.kill(signal);
    }

    kill(): void
    {
        this.signal("SIGKILL");
    }
}

/** `promise`'s value, or null when it takes longer than `ms`; the timer does not outlive the wait. */
export async function within<T>(promise: Promise<T>, ms: number): Promise<T | null>
{
    let timer: NodeJS.Timeout | undefined;

    try
    {
        return await Promise.race([promise, new Promise<null>(resolve => { timer = setTimeout(resolve, ms, null); })]);
    }
    finally
    {
        clearTimeout(timer);
    }
}

export function delay(ms: number): Promise<void>
{
    return new Promise(resolve => setTimeout(resolve, ms));
}
