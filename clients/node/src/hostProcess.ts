import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";

import { HostExitedError, HostStartError } from "./errors";
import { LineSplitter } from "./lines";

/** How to start the host executable. */
export interface ProcessOptions
{
    /** Path of orvane-vst-host (orvane-vst-host.exe on Windows), or a bare name looked up in PATH. */
    executable: string;
    /** Working directory; relative plugin, state and recording paths resolve against it. */
    cwd?: string;
    /** Environment of the host; the parent's own when absent. */
    env?: NodeJS.ProcessEnv;
}

/** One reply line, parsed. */
export type Reply = { ok: boolean; name?: string; error?: string; state?: string; [key: string]: unknown };

export interface ExitStatus
{
    code: number | null;
    signal: NodeJS.Signals | null;
}

interface Waiter
{
    resolve(reply: Reply): void;
    reject(error: Error): void;
}

// After the process has exited, how long its stdout may take to deliver what
// it still holds (a child of the host could keep the pipe open for longer).
const drainAfterExitMs = 1000;

// A host that wrote its start-up error ends by itself; this bounds the wait.
const failedStartExitMs = 2000;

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
    One host process: its stdin for command lines, its stdout for replies,
    paired in order with the commands that expect one. Knows nothing of which
    commands reply; the caller says so with `request` or `send`.
*/
export class HostProcess
{
    /** Resolves once the process has exited and its stdout is read. Never rejects. */
    readonly exited: Promise<ExitStatus>;
    private status: ExitStatus | null = null;
    private readonly waiters: Waiter[] = [];
    private readonly child: ChildProcessWithoutNullStreams;

    private constructor(options: ProcessOptions, onStderrLine: (line: string) => void)
    {
        this.child = spawn(options.executable, [], {
            cwd: options.cwd,
            env: options.env,
            stdio: ["pipe", "pipe", "pipe"],
            windowsHide: true,
        });
        liveProcesses.add(this);
        installExitHook();

        // Writes after the host has gone fail with EPIPE; the exit reports it.
        this.child.stdin.on("error", () => {});

        const replies = new LineSplitter();
        const errors = new LineSplitter();
        this.child.stdout.setEncoding("utf8");
        this.child.stderr.setEncoding("utf8");
        this.child.stdout.on("data", (text: string) => replies.push(text).forEach(line => this.onReplyLine(line)));
        this.child.stderr.on("data", (text: string) => errors.push(text).forEach(onStderrLine));
        this.child.stderr.on("end", () => errors.end().forEach(onStderrLine));

        const stdoutEnded = new Promise<void>(resolve => this.child.stdout.on("close", resolve));
        this.exited = new Promise<ExitStatus>(resolve => {
            const finish = (status: ExitStatus) => {
                if (this.status !== null)
                    return;

                replies.end().forEach(line => this.onReplyLine(line));
                this.status = status;
                liveProcesses.delete(this);

                for (const waiter of this.waiters.splice(0))
                    waiter.reject(new HostExitedError(status.code, status.signal));

                resolve(status);
            };

            // A program that cannot be started (no such file) reports an error and no exit.
            this.child.once("error", () => finish({ code: null, signal: null }));
            this.child.once("exit", (code, signal) => {
                const status = { code, signal };
                const timer = setTimeout(() => finish(status), drainAfterExitMs);
                stdoutEnded.then(() => { clearTimeout(timer); finish(status); });
            });
        });
    }

    /** Starts the host executable; `ready` tells when it can take commands. */
    static spawn(options: ProcessOptions, onStderrLine: (line: string) => void): HostProcess
    {
        return new HostProcess(options, onStderrLine);
    }

    /**
        Resolves once the host is ready to take commands; rejects with
        HostStartError (and ends the process) when it cannot start.

        A successful start writes nothing, so readiness is asked for: the first
        line sent is "record-stop", which always answers and, with nothing being
        recorded, changes nothing. Commands are handled in order once the audio
        output is open, so its answer means the host is up. A host that cannot
        open the audio output writes its one error line instead and exits
        without reading: that line becomes the rejection.
    */
    async ready(timeoutMs: number): Promise<void>
    {
        let spawnError: Error | null = null;
        this.child.once("error", e => { spawnError = e; });

        let timer: NodeJS.Timeout | undefined;
        const timedOut = new Promise<"timeout">(resolve => { timer = setTimeout(() => resolve("timeout"), timeoutMs); });

        try
        {
            const outcome = await Promise.race([this.request({ type: "record-stop" }), timedOut]);

            if (outcome === "timeout")
            {
                this.kill();
                throw new HostStartError(`the host did not become ready within ${timeoutMs} ms`, null);
            }

            if (! outcome.ok)
            {
                const text = String(outcome.error ?? "");

                if (await Promise.race([this.exited, delay(failedStartExitMs)]) === undefined)
                    this.kill();

                throw new HostStartError(text, text);
            }
        }
        catch (e)
        {
            if (! (e instanceof HostExitedError))
                throw e;

            const why = spawnError !== null ? `the host could not be started: ${(spawnError as Error).message}`
                                            : e.message.replace(/ before answering$/, " before it was ready");
            throw new HostStartError(why, null);
        }
        finally
        {
            clearTimeout(timer);
        }
    }

    /**
        Ends the process as "quit" does: the line, the end of input, then up to
        `timeoutMs` for it to exit before it is killed. Resolves with the exit.
    */
    async end(timeoutMs: number): Promise<ExitStatus>
    {
        if (this.status === null)
        {
            this.child.stdin.write(JSON.stringify({ type: "quit" }) + "\n", "utf8");
            this.child.stdin.end();

            if (await Promise.race([this.exited, delay(timeoutMs)]) === undefined)
                this.kill();
        }

        return this.exited;
    }

    get pid(): number | undefined { return this.child.pid; }
    get running(): boolean { return this.status === null; }
    get exitStatus(): ExitStatus | null { return this.status; }

    /** Writes a command that gets no reply. */
    send(command: object): void
    {
        if (this.status !== null)
            throw new HostExitedError(this.status.code, this.status.signal);

        this.child.stdin.write(JSON.stringify(command) + "\n", "utf8");
    }

    /** Writes a command that gets exactly one reply; resolves with it, rejects only if the process ends first. */
    request(command: object): Promise<Reply>
    {
        return new Promise<Reply>((resolve, reject) => {
            if (this.status !== null)
                return reject(new HostExitedError(this.status.code, this.status.signal));

            this.waiters.push({ resolve, reject });
            this.child.stdin.write(JSON.stringify(command) + "\n", "utf8");
        });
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

    private onReplyLine(line: string): void
    {
        const waiter = this.waiters.shift();

        if (waiter === undefined)
            return; // the host writes only replies; nothing else is expected here

        let reply: unknown;

        try
        {
            reply = JSON.parse(line);
        }
        catch
        {
            return waiter.reject(new Error(`unreadable reply from the host: ${JSON.stringify(line)}`));
        }

        if (typeof reply !== "object" || reply === null || typeof (reply as Reply).ok !== "boolean")
            return waiter.reject(new Error(`unexpected reply from the host: ${line}`));

        waiter.resolve(reply as Reply);
    }
}

export function delay(ms: number): Promise<undefined>
{
    return new Promise(resolve => setTimeout(() => resolve(undefined), ms));
}
