// Starting the fake host (fakeHost.ts) through the client, and watching the
// processes it started.

import { chmodSync, mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { HostOptions } from "../src";
import type { FakeHostConfig } from "./fakeHost";

const script = join(__dirname, "fakeHost.js");

/** Options that start the fake host; each one started writes its pid into `pids`. */
export function fakeHost(config: FakeHostConfig = {}, options: Partial<HostOptions> = {}):
    HostOptions & { pids: () => number[] }
{
    chmodSync(script, 0o755);
    const pidDir = mkdtempSync(join(tmpdir(), "orvane-fake-pids-"));
    return {
        executable: script,
        env: { ...process.env, FAKE_HOST: JSON.stringify({ ...config, pidDir }) },
        ...options,
        pids: () => readdirSync(pidDir).map(Number),
    };
}

/** Whether a process with this id runs. */
export function alive(pid: number): boolean
{
    try
    {
        process.kill(pid, 0);
        return true;
    }
    catch
    {
        return false;
    }
}
