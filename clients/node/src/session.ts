/** The host's mix settings. */
export interface MixSettings
{
    volume: number;
    pan: number;
    weight: boolean;
}

/** The host's mix before any "mix". */
export const defaultMix: Readonly<MixSettings> = Object.freeze({ volume: 0.8, pan: 0, weight: false });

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
    private state: string | null = null;
    private mixSent: MixSettings | null = null;
    private recordingPath: string | null = null;
    private interrupted: string | null = null;

    /** The plugin a new host gets, with `stateText` when it is not null. */
    get plugin(): LoadedPlugin | null { return this.loaded; }
    /** The newest state text of that plugin: the last "state" reply, or the "state" its last "load" carried. */
    get stateText(): string | null { return this.state; }
    /** The last mix written, or null before any "mix". */
    get mix(): Readonly<MixSettings> | null { return this.mixSent; }
    /** The recording the current host is making, as its replies tell. */
    get recording(): string | null { return this.recordingPath; }

    /** A "load" answered "ok". */
    confirmLoad(path: string, stateDirectory: string | undefined, state: string | undefined, id?: string): void
    {
        // The same plugin again (its file compared as the host does, ignoring
        // case) only takes the new state and keeps its state file. Another
        // one starts with the state given, or else the one in its own state file.
        if (this.loaded === null || this.loaded.path.toLowerCase() !== path.toLowerCase() || this.loaded.id !== id)
        {
            this.loaded = { path, stateDirectory, id };
            this.state = null;
        }

        if (state !== undefined)
            this.state = state;
    }

    confirmState(text: string): void
    {
        if (this.loaded !== null)
            this.state = text;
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
    }
}
