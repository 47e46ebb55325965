import type { DeviceChoice } from "./protocol";

/** The host's mix settings. */
export interface MixSettings
{
    volume: number;
    pan: number;
    weight: boolean;
}

/** The host's mix before any "mix". */
export const defaultMix: Readonly<MixSettings> = Object.freeze({ volume: 0.8, pan: 0, weight: false });

/** A program or parameter value the parent set through the client, as a command a new host can be given again. */
export type PluginControl =
    | { type: "program"; index: number }
    | { type: "set-parameter"; index: number; value: number }
    | { type: "set-parameter"; id: string; value: number };

export interface LoadedPlugin
{
    path: string;
    stateDirectory: string | undefined;
    /** The plugin type in the file, as the plugin list names it; undefined for the file's first one. */
    id: string | undefined;
}

/**
    What the parent has set up in the host, as far as the host has confirmed
    it: what a new host gets back after a crash. Only replies that fit their
    command (and, for "mix", which has none, the line written) change it.

    Runs on Node's event loop.
*/
export class SessionModel
{
    private loaded: LoadedPlugin | null = null;
    private device: DeviceChoice | null = null;
    private state: string | null = null;
    private mixSent: MixSettings | null = null;
    private recordingPath: string | null = null;
    private program: number | null = null;
    private interrupted: string | null = null;
    // Programs and values written since the newest state, each with its place in the order commands were written.
    private controlLog: { order: number; control: PluginControl }[] = [];
    private written = 0;

    /** The output device a new host is asked for before the plugin is loaded again; null for the host's default. */
    get chosenDevice(): DeviceChoice | null { return this.device; }

    /** The parent chose this device (setDevice, the start option), or a host told of its choice ("status" after the settings dialog). */
    deviceChosen(device: DeviceChoice): void
    {
        this.device = { ...device };
    }

    /** The plugin a new host gets, with `stateText` when it is not null. */
    get plugin(): LoadedPlugin | null { return this.loaded; }
    /** The newest state text of that plugin: the last "state" reply, or the "state" its last "load" carried. */
    get stateText(): string | null { return this.state; }
    /** The plugin's current program as the host told it (a "program" answered, a program event), or null. */
    get currentProgram(): number | null { return this.program; }
    /** The last mix written, or null before any "mix". */
    get mix(): Readonly<MixSettings> | null { return this.mixSent; }
    /** The recording the current host is making, as its replies tell. */
    get recording(): string | null { return this.recordingPath; }
    /** Programs and parameter values set since the newest state was asked for, in the order they were written: a new host gets them after that state. */
    get controls(): readonly PluginControl[] { return this.controlLog.map(entry => entry.control); }

    /** Marks a place in the order of commands: a "state" asked for now holds everything written before it. */
    mark(): number { return this.written; }

    /** A program or parameter value written to the host (or held for the next one); returns its entry for controlRefused. */
    controlWritten(control: PluginControl): object
    {
        const last = this.controlLog[this.controlLog.length - 1]?.control;

        // A knob dragged: only its newest value matters.
        if (last !== undefined && control.type === "set-parameter" && last.type === "set-parameter" && sameParameter(last, control))
            this.controlLog.pop();

        const entry = { order: ++this.written, control };
        this.controlLog.push(entry);
        return entry;
    }

    /** The host told that the plugin's program is `index`. */
    programIs(index: number): void
    {
        if (this.loaded !== null)
            this.program = index;
    }

    /** The host refused a program it was asked for: nothing to give a new host. */
    controlRefused(entry: object): void
    {
        this.controlLog = this.controlLog.filter(e => e !== entry);
    }

    /** A "load" answered "ok". */
    confirmLoad(path: string, stateDirectory: string | undefined, state: string | undefined, mark: number, id?: string): void
    {
        // The same plugin: the same file (compared as the host does, ignoring
        // case) and the same type in it.
        const samePlugin = this.loaded !== null && this.loaded.path.toLowerCase() === path.toLowerCase()
                           && this.loaded.id === id;

        // Another plugin, or a state given, replaces what was set before the "load".
        if (! samePlugin || state !== undefined)
            this.controlLog = this.controlLog.filter(entry => entry.order > mark);

        // The same plugin again only takes the new state and keeps its state
        // file. Another one starts with the state given, or else the one in
        // its own state file.
        if (! samePlugin)
        {
            this.loaded = { path, stateDirectory, id };
            this.state = null;
            this.program = null;
        }

        if (state !== undefined)
            this.state = state;
    }

    /** A "state" reply to a "state" written at `mark`: it holds every program and value written before. */
    confirmState(text: string, mark: number): void
    {
        if (this.loaded !== null)
        {
            this.state = text;
            this.controlLog = this.controlLog.filter(entry => entry.order > mark);
        }
    }

    mixWritten(settings: MixSettings): void
    {
        this.mixSent = { ...settings };
    }

    confirmRecordStart(path: string): void
    {
        this.recordingPath = path;
        this.interrupted = null;
    }

    /** A "record-stop" answered: nothing is being recorded any more. */
    confirmRecordStop(): void
    {
        this.recordingPath = null;
    }

    /** The host ended: returns the path of the recording it cut short, or null. */
    hostEnded(): string | null
    {
        const cut = this.recordingPath;
        this.recordingPath = null;

        if (cut !== null)
            this.interrupted = cut;

        return cut;
    }

    /** The recording a host's end cut short, once: the next "record-stop" reports it instead of asking the host. */
    takeInterruptedRecording(): string | null
    {
        const path = this.interrupted;
        this.interrupted = null;
        return path;
    }

    /** The plugin is not to be put back any more. */
    forgetPlugin(): void
    {
        this.loaded = null;
        this.state = null;
        this.program = null;
        this.controlLog = [];
    }
}

function sameParameter(a: PluginControl & { type: "set-parameter" }, b: PluginControl & { type: "set-parameter" }): boolean
{
    return "id" in a ? "id" in b && a.id === b.id : "index" in b && a.index === b.index;
}
