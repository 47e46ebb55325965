/**
    The host's wire protocol as the client sees it: the commands, and the shape
    of the reply each replying command gets. The replies carry no reference to
    their command, so the shape is the only check that a reply belongs to the
    command it is paired with.
*/

export type ReplyingCommand = "load" | "state" | "record-start" | "record-stop" | "status" | "programs" | "program" | "parameters";
export type CommandType = ReplyingCommand | "mix" | "midi" | "editor" | "audio" | "quit" | "set-parameter";

export interface Command
{
    type: CommandType;
    [key: string]: unknown;
}

/** One reply line, parsed, whose shape fits its command. */
export type Reply = { ok: boolean; [key: string]: unknown };

/** The reply to "status", as the client reads it. */
export interface HostStatus
{
    plugin: { name: string; path: string } | null;
    recording: boolean;
    device: { type: string; name: string; sampleRate: number; blockSize: number } | null;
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

/** The host's exit code when its watchdog ended it: a plugin was stuck in its audio callback. */
export const watchdogExitCode = 70;

/** The recorder's replies carry these texts, and nothing else does. */
export const recordStartText = "Gravacao VST";
export const recordStopText = "Gravacao VST finalizada";

/** Whether `reply` (any parsed JSON) is a reply that `command` can get. */
export function replyFits(command: ReplyingCommand, reply: unknown): reply is Reply
{
    if (! isObject(reply))
        return false;

    switch (command)
    {
        case "load":         return isStatusReply(reply) && ! isRecorderText(statusText(reply));
        case "record-start": return isStatusReply(reply) && statusText(reply) === recordStartText;
        case "record-stop":  return isStatusReply(reply) && statusText(reply) === recordStopText;
        case "state":        return hasKeys(reply, ["ok", "state"]) && reply.ok === true && typeof reply.state === "string";
        case "status":       return isStatusShape(reply);
        case "program":      return isStatusReply(reply) && ! isRecorderText(statusText(reply));
        case "programs":     return isProgramsShape(reply);
        case "parameters":   return hasKeys(reply, ["ok", "parameters"]) && reply.ok === true
                                    && Array.isArray(reply.parameters) && reply.parameters.every(isParameterShape);
    }
}

/** The line a host writes, in place of any answer, when it cannot open the audio output at start. */
export function startFailureText(reply: unknown): string | null
{
    return isObject(reply) && isStatusReply(reply) && reply.ok === false ? String(reply.error) : null;
}

/** The "status" reply read into a HostStatus. Call only on a reply that fits "status". */
export function readStatus(reply: Reply): HostStatus
{
    return { plugin: reply.plugin as HostStatus["plugin"], recording: reply.recording as boolean,
             device: reply.device as HostStatus["device"] };
}

//==============================================================================
// {"ok": true, "name": <text>} or {"ok": false, "error": <text>}
function isStatusReply(reply: Record<string, unknown>): boolean
{
    return reply.ok === true ? hasKeys(reply, ["ok", "name"]) && typeof reply.name === "string"
                             : reply.ok === false && hasKeys(reply, ["ok", "error"]) && typeof reply.error === "string";
}

function statusText(reply: Record<string, unknown>): unknown
{
    return reply.ok === true ? reply.name : reply.error;
}

function isRecorderText(text: unknown): boolean
{
    return text === recordStartText || text === recordStopText;
}

// {"ok": true, "plugin": {"name", "path"} | null, "recording": bool, "device": {"type", "name", "sampleRate", "blockSize"} | null}
function isStatusShape(reply: Record<string, unknown>): boolean
{
    const { plugin, device } = reply;
    return reply.ok === true
        && typeof reply.recording === "boolean"
        && (plugin === null || (isObject(plugin) && typeof plugin.name === "string" && typeof plugin.path === "string"))
        && (device === null || (isObject(device) && typeof device.type === "string" && typeof device.name === "string"
                                && typeof device.sampleRate === "number" && typeof device.blockSize === "number"));
}

// {"ok": true, "programs": [<text>...], "current": <number> | null}
function isProgramsShape(reply: Record<string, unknown>): boolean
{
    const { programs, current } = reply;
    return hasKeys(reply, ["ok", "programs", "current"]) && reply.ok === true
        && Array.isArray(programs) && programs.every(name => typeof name === "string")
        && (current === null || typeof current === "number");
}

const parameterKeys = ["index", "id", "name", "value", "text", "label", "steps", "automatable", "program", "bypass"] as const;

function isParameterShape(value: unknown): boolean
{
    return isObject(value) && hasKeys(value, parameterKeys)
        && typeof value.index === "number" && (value.id === null || typeof value.id === "string")
        && typeof value.name === "string" && typeof value.value === "number"
        && typeof value.text === "string" && typeof value.label === "string" && typeof value.steps === "number"
        && typeof value.automatable === "boolean" && typeof value.program === "boolean" && typeof value.bypass === "boolean";
}

function hasKeys(reply: Record<string, unknown>, keys: readonly string[]): boolean
{
    const own = Object.keys(reply);
    return own.length === keys.length && keys.every(k => own.includes(k));
}

function isObject(value: unknown): value is Record<string, unknown>
{
    return typeof value === "object" && value !== null && ! Array.isArray(value);
}
