#!/usr/bin/env node
// A stand-in for the host that speaks its protocol and misbehaves on demand,
// for faults the real host cannot be made to show at will. Started as an
// executable (this file, made executable by the tests), configured by the
// environment variable FAKE_HOST (JSON, see FakeHostConfig).
//
// Plugin paths steer "load": containing "missing" it fails, "crash-on-load"
// ends the process by SIGKILL before replying, "no-reply" gets no reply (the
// lost line), "hang" stops it answering anything (a stopped host),
// "slow-with-state" answers a minute late when the load carries a state (as a
// reload after a crash does), "half-second" takes half a second, one after
// another as the host works through its commands. "midi"
// [176, cc, v] (with or without a plugin): cc 119 ends it by SIGKILL, cc 70 exits with code 70 (the
// watchdog's code), cc 100 stops it answering, cc 101 writes a line that is no
// reply (a reply without an id).
//
// Like the host, it answers every command that carries a reply id ("replyId"
// for "load" and "set-parameter", "id" otherwise) once, the id first, and
// those without one only where the host does.
//
// Its plugin has the programs "A", "B", "C" and two parameters (ids "10" and
// "11"). Its state is the "state" the load carried (or "fake-state") as it
// came until a program or value is set or comes with the state; from then on
// JSON of that tag, its program and its values, which a load puts back.

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

export interface FakeHostConfig
{
    /** Answer as hosts before reply ids did: no id in any reply, nothing for the commands that give no reply of their own. */
    noIds?: boolean;
    /** A folder where each fake host started leaves a file named by its pid. */
    pidDir?: string;
    /** Lines written to standard error at start. */
    stderr?: string[];
    /** Write this start-up error line (as a host whose audio output failed) and exit. */
    startError?: string;
    /** Lines written to standard output at start, as a program that is not the host would. */
    banner?: string[];
    /** Read the input and answer nothing, as a host still opening its audio output. */
    silent?: boolean;
}

const config: FakeHostConfig = JSON.parse(process.env.FAKE_HOST ?? "{}");
let plugin: { name: string; path: string } | null = null;
const programNames = ["A", "B", "C"];
interface FakeSettings { tag: string; program: number; values: number[]; set?: boolean }
let settings: FakeSettings = { tag: "fake-state", program: 0, values: [0, 0] };

/** A load's state: ours puts back what it holds, any other text is only a tag. */
function settingsFrom(state: string | undefined): FakeSettings
{
    try
    {
        const parsed = JSON.parse(state ?? "");

        if (typeof parsed?.tag === "string")
            return parsed;
    }
    catch
    {
        // not ours
    }

    return { tag: state ?? "fake-state", program: 0, values: [0, 0] };
}
let recording = false;
let hung = false;
let busyUntil = 0;   // when the slow loads already taken are done

/** How long a load of this path takes to answer. */
function loadTime(path: string, withState: boolean): number
{
    if (path.includes("slow-with-state") && withState)
        return 60000;

    if (! path.includes("half-second"))
        return 0;

    busyUntil = Math.max(Date.now(), busyUntil) + 500;
    return busyUntil - Date.now();
}

function write(value: object): void
{
    process.stdout.write(JSON.stringify(value) + "\n");
}

/** The reply id of the command being handled, or undefined. */
let replyId: unknown;

function reply(value: object): void
{
    write(replyId === undefined || config.noIds ? value : { id: replyId, ...value });
}

/** A command that gives no reply of its own: answered only when it carries an id. */
function done(ok = true, error?: string): void
{
    if (replyId !== undefined && ! config.noIds)
        write(ok ? { id: replyId, ok } : { id: replyId, ok, error });
}

if (config.pidDir !== undefined)
    writeFileSync(join(config.pidDir, String(process.pid)), "");

for (const line of config.stderr ?? [])
    process.stderr.write(line + "\n");

for (const line of config.banner ?? [])
    process.stdout.write(line + "\n");

if (config.startError !== undefined)
{
    write({ ok: false, error: config.startError });
    process.exit(0);
}

const input = createInterface({ input: process.stdin });
input.on("close", () => process.exit(0));
input.on("line", line => {
    if (hung || config.silent)
        return;

    let command: { type?: string; path?: string; state?: string; data?: number[]; index?: unknown; id?: unknown;
                   replyId?: unknown; value?: unknown };

    try
    {
        command = JSON.parse(line);
    }
    catch
    {
        return;
    }

    // Each command's own id: a "load" that answers later answers with it.
    const id = command.type === "load" || command.type === "set-parameter" ? command.replyId : command.id;
    replyId = typeof id === "string" || Number.isInteger(id) ? id : undefined;

    if (plugin === null && ["state", "programs", "program", "parameters", "set-parameter", "editor"].includes(String(command.type)))
        return done(false, "Nenhum instrumento carregado.");

    switch (command.type)
    {
        case "status":
            reply({ ok: true, plugin, recording, device: { type: "Fake", name: "fake", sampleRate: 48000, blockSize: 512 } });
            break;

        case "load":
        {
            const path = String(command.path);

            if (path.includes("crash-on-load"))
                process.kill(process.pid, "SIGKILL");
            else if (path.includes("hang"))
                hung = true;
            else if (path.includes("no-reply"))
                break;
            else
            {
                const loadId = replyId;
                setTimeout(() => {
                    replyId = loadId;

                    if (path.includes("missing"))
                        return reply({ ok: false, error: "Nenhum instrumento VST encontrado neste arquivo." });

                    plugin = { name: "Fake Synth", path };
                    settings = settingsFrom(command.state);
                    reply({ ok: true, name: "Fake Synth" });
                }, loadTime(path, command.state !== undefined));
            }
            break;
        }

        case "state":
            reply({ ok: true, state: settings.set ? JSON.stringify(settings) : settings.tag });
            break;

        case "programs":
            reply({ ok: true, programs: programNames, current: settings.program });
            break;

        case "program":
            if (typeof command.index === "number" && command.index in programNames)
            {
                settings.program = command.index;
                settings.set = true;
                reply({ ok: true, name: programNames[command.index] });
            }
            else
            {
                reply({ ok: false, error: "Programa inexistente." });
            }
            break;

        case "parameters":
            reply({ ok: true, parameters: settings.values.map((value, index) => ({
                index, id: String(10 + index), name: `P${index}`, value, text: String(value), label: "",
                steps: 0, automatable: true, program: false, bypass: false })) });
            break;

        case "set-parameter":
        {
            const index = command.id !== undefined ? Number(command.id) - 10 : Number(command.index);

            if (index in settings.values && typeof command.value === "number")
            {
                settings.values[index] = Math.min(1, Math.max(0, command.value));
                settings.set = true;
                done();
            }
            else
            {
                done(false, "Parâmetro ou valor inválido.");
            }
            break;
        }

        case "record-start":
            recording = true;
            reply({ ok: true, name: "Gravacao VST" });
            break;

        case "record-stop":
            recording = false;
            reply({ ok: true, name: "Gravacao VST finalizada" });
            break;

        case "midi":
        {
            const [status, cc] = command.data ?? [];

            if (status === 0xb0 && cc === 119)
                process.kill(process.pid, "SIGKILL");
            else if (status === 0xb0 && cc === 70)
                process.exit(70);
            else if (status === 0xb0 && cc === 100)
            {
                // As a stopped host: it answers nothing and reads nothing more.
                hung = true;
                input.pause();
                process.stdin.pause();
                setInterval(() => {}, 1000);   // stays, as a stopped process does
            }
            else if (status === 0xb0 && cc === 101)
                write({ ok: true, name: "Gravacao VST" });

            done(plugin !== null, "Nenhum instrumento carregado.");
            break;
        }

        case "mix":
        case "editor":
        case "audio":
            done();
            break;

        case "quit":
            done();
            process.exit(0);
            break;

        default:
            done(false, "Comando desconhecido.");
    }
});
