export { OrvaneHost } from "./OrvaneHost";
export type { HostOptions, LoadOptions } from "./OrvaneHost";
export type { CallOptions } from "./sequencer";
export type { RecoveryOptions } from "./recoveryPolicy";
export type { HealthOptions } from "./healthMonitor";
export type { ClientStatus } from "./hostLifecycle";
export type { ExitStatus, ProcessOptions } from "./hostProcess";
export type { AudioDevice, DeviceChoice, DeviceList, DeviceOffer, HostStatus, PluginParameter, PluginPrograms } from "./protocol";
export { defaultMix } from "./session";
export type { MixSettings, PluginControl } from "./session";
export type { CrashCause, CrashEvent, DeviceEvent, ExitEvent, GaveUpEvent, ListenerErrorEvent, OrvaneHostEvents,
              ParameterEvent, ProgramEvent, RestartEvent, UnresponsiveEvent } from "./events";
export { ownerWindowText } from "./ownerWindow";
export type { OwnerWindow } from "./ownerWindow";
export { ClientClosedError, CommandTimeoutError, HostError, HostExitedError, HostStartError, NoPluginError,
         PairingLostError, RecordingInterruptedError, UnsupportedCommandError } from "./errors";
export type { ErrorCode, FailingCommand, HostErrorCode, RenderFailure, StartFailure } from "./errors";
export { PluginScanError, scanPlugins } from "./pluginScan";
export type { PluginFailure, PluginList, PluginType, ScanFailureReason, ScanOptions, ScanProgress, ScanTotals } from "./pluginScan";
export { RenderError, renderMidi } from "./render";
export type { RenderErrorCode, RenderEvent, RenderMusic, RenderOptions, RenderProgress, RenderResult, RenderSettings } from "./render";
