import { watchAbort } from "./abortWatch";
import { HostExitedError, HostStartError, PairingLostError } from "./errors";
import { HostProcess, within, type ProcessOptions } from "./hostProcess";
import { startFailureText } from "./protocol";

/** A host that answered. */
export interface StartedHost
{
    process: HostProcess;
}

// How long a process that failed to start may take to end once killed.
const endAfterFailureMs = 2000;

/**
    Starts a host and resolves once it is ready for commands. Rejects with
    HostStartError, and leaves nothing running, when it is not.

    A host that starts well writes nothing, so readiness is asked for: the
    first line sent is "status" with a reply id. The host reads its input
    only once the audio output is open, so an answer means it is ready. A
    host older than reply ids answers without the id, and is refused
    (HOST_TOO_OLD). A host that cannot open the audio output writes one
    error line in place of any answer and exits without reading: that line
    is the rejection's text. When
    `signal` aborts first, the process is ended the same way and the start
    rejects with the signal's reason; aborted already, nothing is started.

    Runs on Node's event loop.
*/
export async function startHost(options: ProcessOptions, timeoutMs: number, onStderrLine: (line: string) => void,
                                onSpawn: (host: HostProcess) => void = () => {}, signal?: AbortSignal): Promise<StartedHost>
{
    if (signal?.aborted)
        throw signal.reason;

    const host = new HostProcess(options, onStderrLine);
    onSpawn(host);
    const status = host.channel.request({ type: "status" });
    // Events on: what the user changes in the plugin's editor is told (a host
    // older than events refuses, and tells nothing).
    const events = host.channel.request({ type: "events", on: true });

    // Tells the abort apart from the start's own failures, whatever the signal's reason is.
    const abortMark = new Error("aborted");
    let stopWatching = () => {};
    const aborted = new Promise<never>((_, reject) => {
        if (signal !== undefined)
            stopWatching = watchAbort(signal, () => reject(abortMark));
    });

    try
    {
        const ready = await within(Promise.race([Promise.all([status, events]), aborted]), timeoutMs);

        if (ready === null)
            throw new HostStartError(`the host did not become ready within ${timeoutMs} ms`, "START_TIMEOUT", null);

        return { process: host };
    }
    catch (e)
    {
        host.kill();
        await within(host.exited, endAfterFailureMs);
        throw e === abortMark ? signal!.reason : startError(e, host);
    }
    finally
    {
        stopWatching();
    }
}

function startError(e: unknown, host: HostProcess): Error
{
    const stderr = [...host.stderrLines];

    if (e instanceof HostStartError)
        return new HostStartError(e.message, e.code, null, stderr);

    if (host.spawnError !== null)
        return new HostStartError(`the host could not be started: ${host.spawnError.message}`,
                                  "SPAWN_FAILED", null, stderr, host.spawnError);

    if (e instanceof PairingLostError)
    {
        const text = startFailureText(e.reply);

        if (text !== null)
            return new HostStartError(text, "DEVICE_FAILED", text, stderr);

        // The "status" reply of a host from before reply ids: {"ok": true, "plugin": ...} and no "id".
        if (isOldStatusReply(e.reply))
            return new HostStartError(`the host is older than this client: its replies carry no reply ids: ${e.line}`,
                                      "HOST_TOO_OLD", null, stderr, e);

        return new HostStartError(`not the host's protocol: ${JSON.stringify(e.line)}`, "NOT_A_HOST", null, stderr, e);
    }

    if (e instanceof HostExitedError)
        return new HostStartError(e.message.replace(/ before answering$/, " before it was ready"), "EXITED", null, stderr, e);

    return e instanceof Error ? e : new Error(String(e));
}

function isOldStatusReply(reply: unknown): boolean
{
    return typeof reply === "object" && reply !== null && ! Array.isArray(reply) && ! ("id" in reply)
        && (reply as Record<string, unknown>).ok === true && "device" in reply;
}
