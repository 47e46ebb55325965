import { HostError, NoPluginError, RecordingInterruptedError, type FailingCommand } from "./errors";
import { TypedEmitter, type EventName, type OrvaneHostEvents } from "./events";
import type { HealthOptions } from "./healthMonitor";
import { HostLifecycle, type ClientStatus } from "./hostLifecycle";
import type { ProcessOptions } from "./hostProcess";
import { ownerWindowText, type OwnerWindow } from "./ownerWindow";
import { scanPlugins, type PluginList, type ScanOptions } from "./pluginScan";
import { renderMidi, type RenderMusic, type RenderResult, type RenderSettings } from "./render";
import { deviceCommand, readStatus, type AudioDevice, type Command, type DeviceChoice, type DeviceList, type HostStatus, type PluginParameter,
         type PluginPrograms, type Reply } from "./protocol";
import { RecoveryPolicy, type RecoveryOptions } from "./recoveryPolicy";
import { CommandSequencer, type CallOptions } from "./sequencer";
import { defaultMix, SessionModel, type MixSettings, type PluginControl } from "./session";

export interface HostOptions extends ProcessOptions
{
    /** Start a new host and put the plugin, its state and the mix back after a crash. Default true. */
    recovery?: boolean | RecoveryOptions;
    /** Watch a host that knows "status" for hangs. Default true ({ intervalMs: 2000, timeoutMs: 10000 }). */
    health?: boolean | HealthOptions;
    /** Keep one more host started and ready, so that a crash costs only the reload. Default false. */
    spareHost?: boolean;
    /** How long a host may take to become ready. Default 15000 ms. */
    startTimeoutMs?: number;
    /** Timeout of a replying command when the call gives none, counted from when the host gets to it. Default 30000 ms. */
    commandTimeoutMs?: number;
    /** The same for "load", whose plugin may take long to open (the host gives it 45 s in its scan, then opens it again). Default 120000 ms. */
    loadTimeoutMs?: number;
    /** Ends start(): the host being started is ended and start rejects with the signal's reason. Not used after start. */
    signal?: AbortSignal;
    /** The output device to play on (a choice the application stored): start() resolves once the host plays there, and rejects with HostError ("device") when it cannot. Remembered like setDevice's. */
    device?: DeviceChoice;
}

export interface LoadOptions extends CallOptions
{
    /** Which plugin type of the file: its "id" in the plugin list (scanPlugins). The file's first type when absent. */
    id?: string;
    /** Folder where the host keeps this plugin's state file. */
    stateDirectory?: string;
    /** State text (from an earlier "state" reply) to give the plugin. */
    state?: string;
}

// After a program or parameter change, with recovery on, the state is asked
// for once changes have paused this long, so that a new host needs few of them
// given again on top of it (a knob dragged sends dozens a second).
const controlsSettleMs = 500;

// A plugin's own changes (events) are taken into the state at most this often,
// and looked at again this soon while the host owes a reply.
const changesStateIntervalMs = 2000;
const changesRetryMs = 100;

// "midi" is dropped while the host leaves this much of its input unread, or this many commands are held back.
const maxUnreadBytes = 64 * 1024;
const maxHeld = 1024;

/**
    Drives one Orvane VST Host process for a parent application and, with
    recovery on, replaces it when it crashes or hangs. The commands go through
    a sequencer to the current host; a session model keeps what its replies
    confirmed, which a new host gets back; the lifecycle runs the processes.

    Events are typed by OrvaneHostEvents. Runs on Node's event loop.
*/
export class OrvaneHost extends TypedEmitter
{
    private readonly session = new SessionModel();
    private readonly sequencer: CommandSequencer;
    private readonly lifecycle: HostLifecycle;
    private readonly recovery: Required<RecoveryOptions> | null;
    private stateTimer: NodeJS.Timeout | null = null;
    private controlsTimer: NodeJS.Timeout | null = null;
    private changesTimer: NodeJS.Timeout | null = null;
    /** A parameter or program event came since the state was last asked for. */
    private changedItself = false;
    private stateAskedAt = -Infinity;
    private readonly processOptions: ProcessOptions;

    private constructor(options: HostOptions)
    {
        super();
        this.processOptions = { executable: options.executable, args: options.args, cwd: options.cwd, env: options.env };
        const recovery = options.recovery ?? true;
        const health = options.health ?? true;
        const given = recovery === true ? {} : recovery === false ? null : recovery;
        this.recovery = given === null ? null : { maxCrashes: given.maxCrashes ?? 3, windowMs: given.windowMs ?? 60000,
                                                   stateIntervalMs: given.stateIntervalMs ?? 0 };
        const commandTimeoutMs = options.commandTimeoutMs ?? 30000;
        const loadTimeoutMs = options.loadTimeoutMs ?? 120000;
        this.sequencer = new CommandSequencer({ commandTimeoutMs, loadTimeoutMs, maxUnreadBytes, maxHeld });
        const healthGiven = health === true ? {} : health === false ? null : health;
        this.lifecycle = new HostLifecycle({
            process: this.processOptions,
            startTimeoutMs: options.startTimeoutMs ?? 15000,
            loadTimeoutMs,
            recovery: this.recovery === null ? null : new RecoveryPolicy(this.recovery),
            health: healthGiven === null ? null : { intervalMs: healthGiven.intervalMs ?? 2000,
                                                    timeoutMs: healthGiven.timeoutMs ?? 10000 },
            spareHost: options.spareHost ?? false,
        }, this.sequencer, this.session, (event, arg) => this.tell(event, arg));
    }

    /**
        The plugins installed on this machine (or in `options.folders`), from a
        scan by this client's host executable: see scanPlugins. Runs beside
        the host playing, which it does not disturb.
    */
    scanPlugins(options: Omit<ScanOptions, keyof ProcessOptions> = {}): Promise<PluginList>
    {
        return scanPlugins({ ...this.processOptions, ...options });
    }

    /**
        Renders music into a WAV file with the live session's plugin (its
        file and type), its current state (asked for with "state", so the
        file sounds as the user hears it now) and the mix last sent, or
        `options.mix` over it: see renderMidi. Runs beside the host playing,
        which it does not disturb. Rejects with NoPluginError while no plugin
        is loaded, with RenderError when the render fails.
    */
    async render(options: RenderSettings & RenderMusic): Promise<RenderResult>
    {
        const plugin = this.session.plugin;

        if (plugin === null)
            throw new NoPluginError("render");

        const state = await this.state();
        return renderMidi({ ...this.processOptions, ...options, plugin: plugin.path, id: plugin.id, state,
                            mix: { ...(this.session.mix ?? defaultMix), ...options.mix } });
    }

    /**
        Starts a host; resolves when it is ready, rejects with HostStartError
        (nothing left running) when it is not, and with the reason of
        `options.signal` (nothing left running) when that aborts first.
    */
    static async start(options: HostOptions): Promise<OrvaneHost>
    {
        const client = new OrvaneHost(options);
        await client.lifecycle.start(options.signal);

        if (options.device !== undefined)
        {
            try
            {
                await client.setDevice(options.device);
            }
            catch (e)
            {
                await client.dispose();
                throw e;
            }
        }

        const interval = client.recovery?.stateIntervalMs ?? 0;

        if (interval > 0)
        {
            client.stateTimer = setInterval(() => client.saveStateNow(), interval);
            client.stateTimer.unref();
        }

        return client;
    }

    /** Process id of the current host; undefined while none runs (restarting, closed). */
    get pid(): number | undefined { return this.lifecycle.pid; }

    /** "running", "restarting" (after a crash) or "closed". */
    get status(): ClientStatus { return this.lifecycle.status; }

    /** The path of the loaded plugin, as the last "load" answered "ok" gave it. */
    get pluginPath(): string | null { return this.session.plugin?.path ?? null; }

    /** The newest state text the client holds for the loaded plugin (the one a recovery would give it). */
    get lastState(): string | null { return this.session.stateText; }

    /** Programs and parameter values set since the newest state: a recovery gives them to the new host after that state. */
    get controlsSinceState(): readonly PluginControl[] { return this.session.controls; }

    /** The mix a recovery would put back, or null if no "mix" was sent. */
    get mixSettingsSent(): Readonly<MixSettings> | null { return this.session.mix; }

    /** The path of the recording in progress, as the host's replies tell, or null. */
    get recording(): string | null { return this.session.recording; }

    /** "midi" messages dropped because no host could take them (restarting, or a host that reads nothing). */
    get droppedMidi(): number { return this.sequencer.droppedMidi; }

    /** Whether a host runs: every host this client starts answers "status" and is watched for hangs. */
    get answersStatus(): boolean { return this.lifecycle.answersStatus; }

    /** Resolves when a host takes commands: at once while running, after the restart while restarting. Rejects once closed. */
    whenReady(): Promise<void> { return this.lifecycle.whenReady(); }

    //==============================================================================
    /** "load": resolves with the plugin's name; rejects with HostError holding the host's text. */
    async load(path: string, options: LoadOptions = {}): Promise<string>
    {
        const command: Command = { type: "load", path };
        const mark = this.session.mark();

        if (options.id !== undefined)
            command.id = options.id;

        if (options.stateDirectory !== undefined)
            command.stateDirectory = options.stateDirectory;

        if (options.state !== undefined)
            command.state = options.state;

        return nameOf("load", await this.sequencer.call({
            command: command as Command & { type: "load" }, answered: "reply",
            onReply: r => { if (r.ok) this.session.confirmLoad(path, options.stateDirectory, options.state, mark, options.id); },
        }, options));
    }

    /** "state": resolves with the plugin's state text. Rejects with NoPluginError when no plugin is loaded. */
    async state(options: CallOptions = {}): Promise<string>
    {
        const mark = this.session.mark();
        this.changedItself = false;
        this.stateAskedAt = performance.now();
        const reply = await this.sequencer.call({
            command: { type: "state" }, answered: "reply",
            onReply: r => { if (r.ok) this.session.confirmState(r.state as string, mark); },
        }, options);
        return reply.state as string;
    }

    /** "programs": the plugin's program names and the current program. Rejects with NoPluginError when no plugin is loaded. */
    async programs(options: CallOptions = {}): Promise<PluginPrograms>
    {
        const reply = await this.sequencer.call({ command: { type: "programs" }, answered: "reply" }, options);
        return { programs: reply.programs as string[], current: reply.current as number | null };
    }

    /**
        "program": selects the plugin's program `index` and resolves with its
        name; rejects with HostError ("Programa inexistente.", NO_SUCH_PROGRAM) for an index the
        plugin has no program for, and NoPluginError when no plugin is loaded.
        A recovery gives it to the new host again (see controlsSinceState).
    */
    async selectProgram(index: number, options: CallOptions = {}): Promise<string>
    {
        if (! Number.isInteger(index) || index < 0)
            throw new RangeError(`a program index is a whole number from 0: ${index}`);

        this.sequencer.checkOpen();
        const entry = this.session.plugin !== null ? this.session.controlWritten({ type: "program", index }) : null;
        this.controlsChanged();

        return nameOf("program", await this.sequencer.call({
            command: { type: "program", index }, answered: "reply",
            onReply: r => {
                if (r.ok)
                    this.session.programIs(index);
                else if (entry !== null)
                    this.session.controlRefused(entry);
            },
        }, options));
    }

    /** "parameters": every parameter of the plugin with its value. Rejects with NoPluginError when no plugin is loaded. */
    async parameters(options: CallOptions = {}): Promise<PluginParameter[]>
    {
        const reply = await this.sequencer.call({ command: { type: "parameters" }, answered: "reply" }, options);
        return reply.parameters as PluginParameter[];
    }

    /**
        "set-parameter": sets a parameter's normalised value (the host clamps
        it to 0..1), named by its "id" (a string, as parameters() gives it)
        or its index (a number). No reply: read back with parameters(). A
        parameter the plugin does not have is ignored by the host. A recovery
        gives it to the new host again (see controlsSinceState). Returns
        false, and does nothing, once the client is closed.
    */
    setParameter(indexOrId: number | string, value: number): boolean
    {
        if (typeof indexOrId === "number" && (! Number.isInteger(indexOrId) || indexOrId < 0))
            throw new RangeError(`a parameter index is a whole number from 0: ${indexOrId}`);

        if (typeof indexOrId !== "number" && typeof indexOrId !== "string")
            throw new TypeError(`a parameter is named by its index (a number) or its id (a string): ${JSON.stringify(indexOrId)}`);

        if (! Number.isFinite(value))
            throw new RangeError(`a parameter value is a finite number: ${value}`);

        if (this.sequencer.closed)
            return false;

        const control: PluginControl = typeof indexOrId === "number" ? { type: "set-parameter", index: indexOrId, value }
                                                                     : { type: "set-parameter", id: indexOrId, value };

        if (this.session.plugin !== null)
            this.session.controlWritten(control);

        this.controlsChanged();

        // A host being started gets it, after the plugin's state, once it is up.
        if (this.sequencer.attached)
            this.sequencer.submit({ command: { ...control }, answered: "none" });

        return true;
    }

    /** "record-start": resolves with the host's text ("Gravacao VST"), rejects with HostError when it did not start. */
    async recordStart(path: string, options: CallOptions = {}): Promise<string>
    {
        return nameOf("record-start", await this.sequencer.call({
            command: { type: "record-start", path }, answered: "reply",
            onReply: r => { if (r.ok) this.session.confirmRecordStart(path); },
        }, options));
    }

    /**
        "record-stop": resolves with "Gravacao VST finalizada", rejects with
        HostError when writing failed, and with RecordingInterruptedError when
        the host that was recording ended (a crash) before it: the take is
        whatever that end left in the file.
    */
    async recordStop(options: CallOptions = {}): Promise<string>
    {
        this.sequencer.checkOpen();
        const interrupted = this.session.takeInterruptedRecording();

        if (interrupted !== null)
            throw new RecordingInterruptedError(interrupted);

        return nameOf("record-stop", await this.sequencer.call({
            command: { type: "record-stop" }, answered: "reply",
            onReply: () => this.session.confirmRecordStop(),
        }, options));
    }

    /**
        "status": what the host has loaded, whether it records, its audio
        device and the one chosen. A device chosen in the settings dialog is
        remembered from here (see chosenDevice). UnsupportedCommandError from
        a host that does not know it.
    */
    async hostStatus(options: CallOptions = {}): Promise<HostStatus>
    {
        return readStatus(await this.sequencer.call({
            command: { type: "status" }, answered: "reply",
            onReply: r => { if (r.ok) this.rememberDevice(r.chosenDevice); },
        }, options));
    }

    /** "devices": every output the host can play on, the one playing and the one chosen. Changes nothing. */
    async devices(options: CallOptions = {}): Promise<DeviceList>
    {
        const reply = await this.sequencer.call({
            command: { type: "devices" }, answered: "reply",
            onReply: r => { if (r.ok) this.rememberDevice(r.chosen); },
        }, options);
        return { devices: reply.devices as DeviceList["devices"], current: reply.current as AudioDevice | null,
                 chosen: reply.chosen as AudioDevice | null };
    }

    /**
        "device": plays on that output, at its rate and block size when given;
        resolves with the device as it plays. Rejects with HostError
        (NO_SUCH_DEVICE, DEVICE_SETTINGS_REFUSED, RECORDING_RUNS, DEVICE_OPEN_FAILED)
        when the host refused it and plays on where it played. The device is
        remembered: after a crash the new host is asked for it before the
        plugin is loaded again.
    */
    async setDevice(choice: DeviceChoice, options: CallOptions = {}): Promise<AudioDevice>
    {
        if (typeof choice?.type !== "string" || typeof choice.name !== "string")
            throw new TypeError(`a device is named by its type and name, as devices() lists them: ${JSON.stringify(choice)}`);

        const reply = await this.sequencer.call({
            command: deviceCommand(choice), answered: "reply",
            onReply: r => { if (r.ok) this.rememberDevice(r.device); },
        }, options);

        if (! reply.ok)
            throw new HostError("device", reply.error as string);

        return reply.device as AudioDevice;
    }

    /** The device a new host is asked for after a crash: the last one chosen, as the host played it; null for the default. */
    get chosenDevice(): DeviceChoice | null { return this.session.chosenDevice; }

    /**
        "midi": a three-byte message, e.g. [0x90, 60, 100]. Returns false when
        it was dropped (counted in droppedMidi): while a crashed host is being
        replaced, while the host leaves a bounded amount of input unread, or
        once the client is closed. Never throws for that: MIDI arriving during
        shutdown is dropped like any other. A burst can wait for midiRoom().
    */
    midi(data: ArrayLike<number>): boolean
    {
        if (data.length < 3)
            throw new RangeError(`a MIDI message has three bytes, not ${data.length}`);

        const bytes = [data[0], data[1], data[2]];

        if (! bytes.every(b => Number.isInteger(b) && b >= 0 && b <= 255))
            throw new RangeError(`MIDI bytes are whole numbers from 0 to 255: ${JSON.stringify(bytes)}`);

        return this.sequencer.midi(bytes);
    }

    /**
        Resolves when midi() would take a message: at once if it would now,
        else once the host has read its input down, or a new host is ready
        after a crash. Rejects with ClientClosedError once the client is
        closed, or with the signal's reason when it aborts.
    */
    midiRoom(options: { signal?: AbortSignal } = {}): Promise<void>
    {
        return this.sequencer.midiRoom(options.signal);
    }

    /**
        "mix": keys not given keep their last value (the host's defaults at
        first). Put back after a crash. Returns false, and does nothing, once
        the client is closed.
    */
    mix(settings: Partial<MixSettings>): boolean
    {
        const next = { ...(this.session.mix ?? defaultMix), ...settings };

        if (! Number.isFinite(next.volume) || ! Number.isFinite(next.pan) || typeof next.weight !== "boolean")
            throw new TypeError(`mix settings: volume and pan are numbers, weight a boolean: ${JSON.stringify(settings)}`);

        if (this.sequencer.closed)
            return false;

        const mix = { volume: next.volume, pan: next.pan, weight: next.weight };
        this.session.mixWritten(mix);

        // A host being started gets the newest settings once it is up.
        if (this.sequencer.attached)
            this.sequencer.submit({ command: { type: "mix", ...mix }, answered: "none" });

        return true;
    }

    /**
        "editor": shows the plugin's editor as an owned window of `owner` (see
        ownerWindowText). Returns false, and does nothing, once the client is closed.
    */
    showEditor(owner?: OwnerWindow): boolean
    {
        return this.submitUnanswered(withOwner("editor", owner));
    }

    /**
        "audio": shows the audio-settings dialog as an owned window of
        `owner`. Returns false, and does nothing, once the client is closed.
    */
    showAudioSettings(owner?: OwnerWindow): boolean
    {
        return this.submitUnanswered(withOwner("audio", owner));
    }

    /**
        Sends "quit" to every host the client runs, ends their input and waits up
        to `timeoutMs` for them to exit (the host saves the plugin's state first);
        then kills what is left and resolves at once. Resolves with the current
        host's exit code (null when it had to be killed or none ran). Commands
        still waiting reject; no event is emitted once it has resolved.
    */
    async dispose(options: { timeoutMs?: number } = {}): Promise<number | null>
    {
        if (this.stateTimer !== null)
            clearInterval(this.stateTimer);

        if (this.controlsTimer !== null)
            clearTimeout(this.controlsTimer);

        if (this.changesTimer !== null)
            clearTimeout(this.changesTimer);

        const code = await this.lifecycle.dispose(options.timeoutMs ?? 5000);
        this.silenced = true;
        return code;
    }

    //==============================================================================
    /** A device a host told of as played or chosen, remembered for a new host. */
    private rememberDevice(device: unknown): void
    {
        if (typeof device === "object" && device !== null)
        {
            const d = device as AudioDevice;
            this.session.deviceChosen({ type: d.type, name: d.name, sampleRate: d.sampleRate, blockSize: d.blockSize });
        }
    }

    /** A command without a reply, held while a host is being started; false once the client is closed. */
    private submitUnanswered(command: Command): boolean
    {
        if (this.sequencer.closed)
            return false;

        this.sequencer.submit({ command, answered: "none" });
        return true;
    }

    private tell<K extends EventName>(event: K, arg: OrvaneHostEvents[K]): void
    {
        // Given to a new host again, they are still not in a state the client holds.
        if (event === "restart" && (arg as OrvaneHostEvents["restart"]).controlsRestored > 0)
            this.controlsChanged();

        if (event === "program")
            this.session.programIs((arg as OrvaneHostEvents["program"]).index);

        if (event === "parameter" || event === "program")
            this.pluginChangedItself();

        if (! this.silenced)
            this.emit(event, arg);
    }

    /** With recovery on: asks for the state once programs and values have stopped changing for a while. */
    private controlsChanged(): void
    {
        if (this.recovery === null)
            return;

        if (this.controlsTimer !== null)
            clearTimeout(this.controlsTimer);

        this.controlsTimer = setTimeout(() => { this.controlsTimer = null; this.saveStateNow(); }, controlsSettleMs);
        this.controlsTimer.unref();
    }

    /**
        With recovery on: the plugin changed itself (its editor, MIDI), which
        only its state holds. The state is asked for again, at most every
        changesStateIntervalMs and only while the host owes no other reply,
        so that a crash loses about that much of what the user did.
    */
    private pluginChangedItself(): void
    {
        if (this.recovery === null)
            return;

        this.changedItself = true;

        if (this.changesTimer === null)
            this.takeStateForChangesIn(Math.max(0, this.stateAskedAt + changesStateIntervalMs - performance.now()));
    }

    private takeStateForChangesIn(ms: number): void
    {
        this.changesTimer = setTimeout(() => {
            this.changesTimer = null;

            if (! this.changedItself || this.status === "closed")
                return;

            if (this.status !== "running" || ! this.sequencer.idle)
                return this.takeStateForChangesIn(changesRetryMs);

            if (performance.now() - this.stateAskedAt < changesStateIntervalMs)
                return this.takeStateForChangesIn(this.stateAskedAt + changesStateIntervalMs - performance.now());

            this.saveStateNow();
        }, ms);
        this.changesTimer.unref();
    }

    private saveStateNow(): void
    {
        if (this.status === "running" && this.session.plugin !== null)
            this.state().catch(() => {});
    }
}

function nameOf(command: FailingCommand, reply: Reply): string
{
    if (! reply.ok)
        throw new HostError(command, reply.error as string);

    return reply.name as string;
}

function withOwner(type: "editor" | "audio", owner: OwnerWindow | undefined): Command
{
    return owner === undefined ? { type } : { type, ownerWindow: ownerWindowText(owner) };
}
