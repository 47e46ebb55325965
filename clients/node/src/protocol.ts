/**
    The host's wire protocol as the client sees it: the commands, the replies,
    and the reply ids that pair them. Every command the client awaits carries
    an id, and the host's one reply to it carries the same id as its first
    key, whatever the command came to; the commands the client does not await
    carry none and get no reply. This needs a host that echoes ids (hosts
    before them answered some commands only and carried no id).
*/

export type ReplyingCommand = "load" | "state" | "record-start" | "record-stop" | "status" | "programs" | "program" | "parameters"
                            | "events" | "devices" | "device";
export type CommandType = ReplyingCommand | "mix" | "midi" | "editor" | "audio" | "quit" | "set-parameter";

export interface Command
{
    type: CommandType;
    [key: string]: unknown;
}

/** One reply line, parsed, whose shape fits its command. */
export type Reply = { ok: boolean; [key: string]: unknown };

/** An audio output as the host plays on it: its type and name, as "devices" lists them, its rate and block size. */
export interface AudioDevice
{
    type: string;
    name: string;
    sampleRate: number;
    blockSize: number;
}

/** An audio output to play on: a type and name as "devices" lists them; the rate and block size are the device's own when absent. */
export interface DeviceChoice
{
    type: string;
    name: string;
    sampleRate?: number;
    blockSize?: number;
}

/** The reply to "status", as the client reads it. */
export interface HostStatus
{
    plugin: { name: string; path: string; id: string } | null;
    recording: boolean;
    device: AudioDevice | null;
    /** The device last chosen (setDevice, the settings dialog), which the host goes back to after a loss; null before any choice. */
    chosenDevice: AudioDevice | null;
}

/** One output the host can play on, with the rates and block sizes it takes (none when it cannot be asked now). */
export interface DeviceOffer
{
    type: string;
    name: string;
    sampleRates: number[];
    blockSizes: number[];
}

/** The reply to "devices". */
export interface DeviceList
{
    devices: DeviceOffer[];
    /** The device playing, or null while there is none. */
    current: AudioDevice | null;
    /** The device last chosen, or null before any choice. */
    chosen: AudioDevice | null;
}

/** The "device" command for a choice. */
export function deviceCommand(choice: DeviceChoice): Command & { type: "device" }
{
    const command: Command & { type: "device" } = { type: "device", deviceType: choice.type, name: choice.name };

    if (choice.sampleRate !== undefined)
        command.sampleRate = choice.sampleRate;

    if (choice.blockSize !== undefined)
        command.blockSize = choice.blockSize;

    return command;
}

/** The reply to "programs": the plugin's program names and the current one (null for a plugin with none). */
export interface PluginPrograms
{
    programs: string[];
    current: number | null;
}

/** One parameter of the plugin, as "parameters" describes it. */
export interface PluginParameter
{
    index: number;
    /** The format's identifier (a VST3 ParamID as text; a VST2 parameter's index as text), or null. */
    id: string | null;
    name: string;
    /** Normalised, 0 to 1. */
    value: number;
    /** The plugin's own text for the value ("1.5 kHz"). */
    text: string;
    label: string;
    /** How many values a stepped parameter takes; 0 for a continuous one. */
    steps: number;
    automatable: boolean;
    /** The parameter through which a VST3 plugin's programs are selected. */
    program: boolean;
    bypass: boolean;
}

/** An event line of the host (after "events" on): what the parent did not do itself. */
export type HostEvent =
    | { event: "parameter"; index: number; id: string | null; value: number; text: string }
    | { event: "program"; index: number; name: string }
    | { event: "device"; state: "lost" | "back"; device: string }
    | { event: "recording"; state: "ended"; reason: string };

/** Whether a line the host wrote is an event: it carries "event" and never "ok". */
export function isHostEvent(line: unknown): line is HostEvent
{
    return isObject(line) && typeof line.event === "string" && ! ("ok" in line);
}

/** The host's exit code when its watchdog ended it: a plugin was stuck in its audio callback. */
export const watchdogExitCode = 70;

/**
    The key that carries a command's reply id: "id", except for "load" and
    "set-parameter", whose "id" names a plugin type and a parameter.
*/
export function replyIdKey(type: CommandType): "id" | "replyId"
{
    return type === "load" || type === "set-parameter" ? "replyId" : "id";
}

/** The host's refusal of a command that needs a plugin while none is loaded. */
export const noPluginText = "Nenhum instrumento carregado.";
/** The host's refusal of a command it does not know. */
export const unknownCommandText = "Comando desconhecido.";

/** A reply's id, or undefined for a line that is no reply to a command with an id. */
export function replyIdOf(reply: unknown): number | undefined
{
    return isObject(reply) && typeof reply.ok === "boolean" && Number.isInteger(reply.id) ? reply.id as number : undefined;
}

/** The line a host writes, in place of any answer, when it cannot open the audio output at start. */
export function startFailureText(reply: unknown): string | null
{
    return isObject(reply) && reply.ok === false && typeof reply.error === "string" && ! ("id" in reply) ? reply.error : null;
}

/** The "status" reply read into a HostStatus. Call only on a reply to "status" that is ok. */
export function readStatus(reply: Reply): HostStatus
{
    return { plugin: reply.plugin as HostStatus["plugin"], recording: reply.recording as boolean,
             device: reply.device as HostStatus["device"], chosenDevice: (reply.chosenDevice ?? null) as HostStatus["chosenDevice"] };
}

//==============================================================================
function isObject(value: unknown): value is Record<string, unknown>
{
    return typeof value === "object" && value !== null && ! Array.isArray(value);
}
