export { OrvaneHost, defaultMix } from "./OrvaneHost";
export type { HostOptions, RecoveryOptions, CallOptions, LoadOptions, MixSettings,
              CrashEvent, RestartEvent, GaveUpEvent, ExitEvent } from "./OrvaneHost";
export { ownerWindowText } from "./ownerWindow";
export type { OwnerWindow } from "./ownerWindow";
export { HostError, HostStartError, HostExitedError, CommandTimeoutError, NoPluginError, ClientClosedError } from "./errors";
export { CrashWindow } from "./crashWindow";
