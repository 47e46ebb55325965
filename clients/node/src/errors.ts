/**
    Every error the client rejects or throws with carries a `code` beside its
    text, so that an application can tell them apart without reading the
    message (the host's own texts are Portuguese and meant for people).
*/

/** The host's "error" texts that the client knows, and the code each one has. */
const hostTextCodes: ReadonlyMap<string, string> = new Map([
    ["Nenhum instrumento VST encontrado neste arquivo.", "PLUGIN_NOT_FOUND"],
    ["Selecione um instrumento VST com entrada MIDI e saída de áudio.", "NOT_AN_INSTRUMENT"],
    ["Dispositivo de áudio indisponível.", "DEVICE_UNAVAILABLE"],
]);

/** What a failed command is called when the host's text is not one the client knows. */
const fallbackCodes: Readonly<Record<string, string>> = {
    "load": "LOAD_FAILED",
    "record-start": "RECORD_START_FAILED",
    "record-stop": "RECORD_WRITE_FAILED",
};

/**
    The host answered a command with "ok": false. `message` and `hostText` are
    its "error" text, unchanged; `code` names the failure: PLUGIN_NOT_FOUND,
    NOT_AN_INSTRUMENT, DEVICE_UNAVAILABLE, LOAD_FAILED (a text of the plugin
    layer), RECORD_START_FAILED or RECORD_WRITE_FAILED.
*/
export class HostError extends Error
{
    override name = "HostError";
    readonly code: string;

    constructor(readonly command: string, readonly hostText: string)
    {
        super(hostText);
        this.code = hostTextCodes.get(hostText) ?? fallbackCodes[command] ?? "HOST_ERROR";
    }
}

/**
    Why a start failed: the operating system's code when the program could not
    be run at all ("ENOENT", "EACCES", ...), otherwise one of these.
*/
export type StartFailure =
    | "DEVICE_FAILED"   // the host wrote its start-up error: the audio output could not be opened
    | "START_TIMEOUT"   // no answer within startTimeoutMs
    | "EXITED"          // the process ended before it was ready
    | "NOT_A_HOST"      // the program answered with something that is not the host's protocol
    | string;

/**
    The host could not start, and nothing of it is left running. `hostText` is
    the host's own start-up error line, when it wrote one; `stderr` holds what
    it wrote on standard error before it failed; `cause` the system's error
    when the program could not be run.
*/
export class HostStartError extends Error
{
    override name = "HostStartError";

    constructor(message: string, readonly code: StartFailure, readonly hostText: string | null,
                readonly stderr: readonly string[] = [], cause?: Error)
    {
        super(stderr.length === 0 ? message : `${message}\nthe host's standard error:\n  ${stderr.join("\n  ")}`,
              cause === undefined ? undefined : { cause });
    }
}

/** The host process ended before answering. */
export class HostExitedError extends Error
{
    override name = "HostExitedError";
    readonly code = "HOST_EXITED";

    constructor(readonly exitCode: number | null, readonly signal: NodeJS.Signals | null, what = "the host")
    {
        super(`${what} exited (${signal !== null ? `signal ${signal}` : `code ${exitCode}`}) before answering`);
    }
}

/**
    The host's reply did not fit the command it was paired with: a reply went
    missing or an extra line came, and no later reply can be trusted to belong
    to its command. The host is ended and, with recovery on, replaced.
*/
export class PairingLostError extends Error
{
    override name = "PairingLostError";
    readonly code = "PAIRING_LOST";

    /** `line`: the line that did not fit; `reply`: that line parsed, when it is JSON. */
    constructor(readonly command: string | null, readonly line: string, readonly reply: unknown)
    {
        super(command === null ? `the host wrote a line that answers no command: ${line}`
                               : `the host's reply does not fit "${command}": ${line}`);
    }
}

/** No answer within the command's timeout. The reply, if it still comes, is read and dropped. */
export class CommandTimeoutError extends Error
{
    override name = "TimeoutError";
    readonly code = "COMMAND_TIMEOUT";

    constructor(readonly command: string, readonly timeoutMs: number)
    {
        super(`no reply to "${command}" within ${timeoutMs} ms`);
    }
}

/** The command needs a loaded plugin and none is: the host would not answer it. */
export class NoPluginError extends Error
{
    override name = "NoPluginError";
    readonly code = "NO_PLUGIN";

    constructor(command: string)
    {
        super(`"${command}" needs a loaded plugin and none is loaded`);
    }
}

/** The running host does not know the command (an older host): it would not answer it. */
export class UnsupportedCommandError extends Error
{
    override name = "UnsupportedCommandError";
    readonly code = "UNSUPPORTED_COMMAND";

    constructor(command: string)
    {
        super(`the running host does not answer "${command}"`);
    }
}

/**
    "record-stop" after the host that was recording ended: the take ended with
    that host, where the file was left as the end left it.
*/
export class RecordingInterruptedError extends Error
{
    override name = "RecordingInterruptedError";
    readonly code = "RECORDING_INTERRUPTED";

    constructor(readonly path: string)
    {
        super(`the recording to ${path} ended when its host ended`);
    }
}

/** The client was disposed, or gave up starting a host. */
export class ClientClosedError extends Error
{
    override name = "ClientClosedError";
    readonly code = "CLIENT_CLOSED";

    constructor(why: string)
    {
        super(`the host client is closed: ${why}`);
    }
}
