/**
    The host's wire protocol as the client sees it: the commands, and the shape
    of the reply each replying command gets. The replies carry no reference to
    their command, so the shape is the only check that a reply belongs to the
    command it is paired with.
*/

export type ReplyingCommand = "load" | "state" | "record-start" | "record-stop" | "status";
export type CommandType = ReplyingCommand | "mix" | "midi" | "editor" | "audio" | "quit";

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

function hasKeys(reply: Record<string, unknown>, keys: readonly string[]): boolean
{
    const own = Object.keys(reply);
    return own.length === keys.length && keys.every(k => own.includes(k));
}

function isObject(value: unknown): value is Record<string, unknown>
{
    return typeof value === "object" && value !== null && ! Array.isArray(value);
}
