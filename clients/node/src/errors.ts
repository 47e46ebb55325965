/**
    Every error the client rejects or throws with carries a `code` beside its
    text, so that an application can tell them apart without reading the
    message (the host's own texts are Portuguese and meant for people). The
    codes are string literals, so that a misspelt one does not compile.
*/

/** The failures a command's "ok": false tells apart (HostError). */
export type HostErrorCode =
    | "PLUGIN_NOT_FOUND"      // "load": no VST3 or VST2 plugin in the file (or none with the "id" given)
    | "NOT_AN_INSTRUMENT"     // "load": the plugin takes no MIDI or has no audio output
    | "DEVICE_UNAVAILABLE"    // "load": no audio device is open
    | "LOAD_TIMED_OUT"        // "load": the plugin did not open within the host's bound
    | "LOAD_CRASHED"          // "load": the plugin crashed the process that opened it
    | "LOAD_FAILED"           // "load": another text, the plugin format's own
    | "NO_SUCH_PROGRAM"       // "program": the plugin has no program of that index
    | "PROGRAM_FAILED"        // "program": another text
    | "RECORD_START_FAILED"   // "record-start"
    | "RECORD_WRITE_FAILED"   // "record-stop": the file could not be finished
    | "NO_SUCH_DEVICE"        // "device": no device of that type and name
    | "DEVICE_SETTINGS_REFUSED" // "device": the device does not take the rate or block size asked for
    | "RECORDING_RUNS"        // "device": a recording runs; stop it first
    | "DEVICE_OPEN_FAILED";   // "device": the device would not open (the device layer's text)

/** Why a start failed (HostStartError). */
export type StartFailure =
    | "SPAWN_FAILED"    // the program could not be run at all: the system's code is in `systemCode`
    | "DEVICE_FAILED"   // the host wrote its start-up error: the audio output could not be opened
    | "START_TIMEOUT"   // no answer within startTimeoutMs
    | "EXITED"          // the process ended before it was ready
    | "HOST_TOO_OLD"    // a host whose replies carry no reply ids, which this client needs
    | "NOT_A_HOST";     // the program answered with something that is not the host's protocol

/** Why a render gave no file, beside the "load" failures it shares (RenderError). */
export type RenderFailure =
    | "RENDER_BAD_OPTIONS"  // the host refused the render's options (exit code 64)
    | "MIDI_UNREADABLE"     // not a MIDI file of format 0 or 1, or one cut short
    | "EVENTS_UNREADABLE"   // an event the host cannot read (the message names its line)
    | "INPUT_MISSING"       // the MIDI or event file is missing or unreadable
    | "STATE_MISSING"       // the state file is (the client writes it: a full temporary folder)
    | "RENDER_CRASHED"      // the plugin crashed while it rendered
    | "OUTPUT_UNWRITABLE"   // the WAV file or its folder could not be made or written whole
    | "RENDER_INTERRUPTED"  // the host was ended by a signal it did not get from the client
    | "RENDER_FAILED";      // the host ended without saying why

/** The code of every error the client rejects or throws with. */
export type ErrorCode =
    | HostErrorCode
    | StartFailure
    | RenderFailure
    | "HOST_EXITED"
    | "PAIRING_LOST"
    | "COMMAND_TIMEOUT"
    | "NO_PLUGIN"
    | "UNSUPPORTED_COMMAND"
    | "RECORDING_INTERRUPTED"
    | "CLIENT_CLOSED"
    | "SCAN_FAILED";

/** The commands whose failure the host tells with "ok": false and a text. */
export type FailingCommand = "load" | "program" | "record-start" | "record-stop" | "device";

/** The host's "error" texts that the client knows, and the code each one has. */
const hostTextCodes: ReadonlyMap<string, HostErrorCode> = new Map<string, HostErrorCode>([
    ["Nenhum instrumento VST encontrado neste arquivo.", "PLUGIN_NOT_FOUND"],
    ["Selecione um instrumento VST com entrada MIDI e saída de áudio.", "NOT_AN_INSTRUMENT"],
    ["Dispositivo de áudio indisponível.", "DEVICE_UNAVAILABLE"],
    ["O instrumento demorou demais para abrir.", "LOAD_TIMED_OUT"],
    ["O instrumento parou de funcionar ao abrir.", "LOAD_CRASHED"],
    ["Programa inexistente.", "NO_SUCH_PROGRAM"],
    ["Tipo de dispositivo de áudio inexistente.", "NO_SUCH_DEVICE"],
    ["Dispositivo de áudio inexistente.", "NO_SUCH_DEVICE"],
    ["Taxa de amostragem não suportada pelo dispositivo.", "DEVICE_SETTINGS_REFUSED"],
    ["Tamanho de bloco não suportado pelo dispositivo.", "DEVICE_SETTINGS_REFUSED"],
    ["Pare a gravação antes de trocar o dispositivo de áudio.", "RECORDING_RUNS"],
]);

/** What a failed command is called when the host's text is not one the client knows. */
const fallbackCodes: Readonly<Record<FailingCommand, HostErrorCode>> = {
    "load": "LOAD_FAILED",
    "program": "PROGRAM_FAILED",
    "record-start": "RECORD_START_FAILED",
    "record-stop": "RECORD_WRITE_FAILED",
    "device": "DEVICE_OPEN_FAILED",
};

/**
    The host answered a command with "ok": false. `message` and `hostText` are
    its "error" text, unchanged; `code` names the failure (HostErrorCode).
*/
export class HostError extends Error
{
    override name = "HostError";
    readonly code: HostErrorCode;

    constructor(readonly command: FailingCommand, readonly hostText: string)
    {
        super(hostText);
        this.code = hostTextCodes.get(hostText) ?? fallbackCodes[command];
    }
}

/**
    The host could not start, and nothing of it is left running. `hostText` is
    the host's own start-up error line, when it wrote one; `stderr` holds what
    it wrote on standard error before it failed; `cause` the system's error
    when the program could not be run, whose code ("ENOENT", "EACCES", ...)
    is also `systemCode`.
*/
export class HostStartError extends Error
{
    override name = "HostStartError";
    readonly systemCode: string | null;

    constructor(message: string, readonly code: StartFailure, readonly hostText: string | null,
                readonly stderr: readonly string[] = [], cause?: Error)
    {
        super(stderr.length === 0 ? message : `${message}\nthe host's standard error:\n  ${stderr.join("\n  ")}`,
              cause === undefined ? undefined : { cause });
        this.systemCode = code === "SPAWN_FAILED" ? (cause as NodeJS.ErrnoException | undefined)?.code ?? null : null;
    }
}

/** The host process ended before answering. */
export class HostExitedError extends Error
{
    override name = "HostExitedError";
    readonly code = "HOST_EXITED" satisfies ErrorCode;

    constructor(readonly exitCode: number | null, readonly signal: NodeJS.Signals | null, what = "the host")
    {
        super(`${what} exited (${signal !== null ? `signal ${signal}` : `code ${exitCode}`}) before answering`);
    }
}

/**
    The host wrote a line that is not a reply to a command still owed: not
    JSON, a reply without a reply id, or one with an id no command was given.
    Such a host does not speak the protocol the client was written for, and
    no later reply can be trusted. The host is ended and, with recovery on, replaced.
*/
export class PairingLostError extends Error
{
    override name = "PairingLostError";
    readonly code = "PAIRING_LOST" satisfies ErrorCode;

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
    readonly code = "COMMAND_TIMEOUT" satisfies ErrorCode;

    constructor(readonly command: string, readonly timeoutMs: number)
    {
        super(`no reply to "${command}" within ${timeoutMs} ms`);
    }
}

/** The command needs a loaded plugin and none is: the host would not answer it. */
export class NoPluginError extends Error
{
    override name = "NoPluginError";
    readonly code = "NO_PLUGIN" satisfies ErrorCode;

    constructor(command: string)
    {
        super(`"${command}" needs a loaded plugin and none is loaded`);
    }
}

/** The running host does not know the command (an older host): it would not answer it. */
export class UnsupportedCommandError extends Error
{
    override name = "UnsupportedCommandError";
    readonly code = "UNSUPPORTED_COMMAND" satisfies ErrorCode;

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
    readonly code = "RECORDING_INTERRUPTED" satisfies ErrorCode;

    constructor(readonly path: string)
    {
        super(`the recording to ${path} ended when its host ended`);
    }
}

/** The client was disposed, or gave up starting a host. */
export class ClientClosedError extends Error
{
    override name = "ClientClosedError";
    readonly code = "CLIENT_CLOSED" satisfies ErrorCode;

    constructor(why: string)
    {
        super(`the host client is closed: ${why}`);
    }
}
