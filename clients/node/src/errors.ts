/** The host answered a command with "ok": false; `hostText` is its "error" text, unchanged. */
export class HostError extends Error
{
    override name = "HostError";

    constructor(readonly command: string, readonly hostText: string)
    {
        super(hostText);
    }
}

/** The host could not start: its own error text (audio output unavailable), or why it never became ready. */
export class HostStartError extends Error
{
    override name = "HostStartError";

    /** The host's error line when it wrote one, otherwise null. */
    constructor(message: string, readonly hostText: string | null)
    {
        super(message);
    }
}

/** The host process ended before answering. */
export class HostExitedError extends Error
{
    override name = "HostExitedError";

    constructor(readonly code: number | null, readonly signal: NodeJS.Signals | null, what = "the host")
    {
        super(`${what} exited (${signal !== null ? `signal ${signal}` : `code ${code}`}) before answering`);
    }
}

/** No answer within the command's timeout. The reply, if it still comes, is read and dropped. */
export class CommandTimeoutError extends Error
{
    override name = "TimeoutError";

    constructor(readonly command: string, readonly timeoutMs: number)
    {
        super(`no reply to "${command}" within ${timeoutMs} ms`);
    }
}

/** The command needs a loaded plugin and none is: the host would not answer it. */
export class NoPluginError extends Error
{
    override name = "NoPluginError";

    constructor(command: string)
    {
        super(`"${command}" needs a loaded plugin and none is loaded`);
    }
}

/** The client was disposed, or gave up starting a host. */
export class ClientClosedError extends Error
{
    override name = "ClientClosedError";

    constructor(why: string)
    {
        super(`the host client is closed: ${why}`);
    }
}
