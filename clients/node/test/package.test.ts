// The package as an application gets it: packed with npm or installed from
// its folder, without building it by hand first; only its entry point can be
// required and only the public API is exported from it, its licence text
// travels with it, its source and declaration maps resolve, and its event and
// error types catch mistakes.

import * as assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import * as ts from "typescript";

import { tempDir } from "./rig";

const packageDir = resolve(__dirname, "..", "..");
const repositoryLicense = resolve(packageDir, "..", "..", "LICENSE");
const name = "orvane-vst-host-client";

/** A copy of the package's sources, as a fresh checkout has them (no dist), with its development packages. */
function freshCopy(into: string): string
{
    const copy = join(into, "package");
    mkdirSync(copy, { recursive: true });

    for (const file of ["package.json", "package-lock.json", "tsconfig.json", "LICENSE", "src"])
        cpSync(join(packageDir, file), join(copy, file), { recursive: true });

    symlinkSync(join(packageDir, "node_modules"), join(copy, "node_modules"));
    return copy;
}

function npm(cwd: string, ...args: string[]): string
{
    return execFileSync("npm", [...args, "--offline", "--no-audit", "--no-fund"], { cwd, encoding: "utf8", stdio: "pipe" });
}

function application(dir: string, from: string): string
{
    const app = join(dir, "app-" + readdirSync(dir).length);
    mkdirSync(app);
    writeFileSync(join(app, "package.json"), JSON.stringify({ name: "app", version: "1.0.0", private: true }));
    npm(app, "install", from);
    return app;
}

/** The type of `require(what)[member]` in the application, or the error's code when it cannot be required. */
function requireIn(app: string, what: string, member = "OrvaneHost"): string
{
    try
    {
        return execFileSync(process.execPath, ["-e", `console.log(typeof require(${JSON.stringify(what)})[${JSON.stringify(member)}])`],
                            { cwd: app, encoding: "utf8", stdio: "pipe" }).trim();
    }
    catch (e)
    {
        return String((e as { stderr?: string }).stderr ?? e).match(/ERR_[A-Z_]+|Cannot find module/)?.[0] ?? "failed";
    }
}

describe("the package as an application installs it", () => {
    const dir = tempDir();
    let packed: string;

    before(() => {
        const copy = freshCopy(dir.path);
        npm(copy, "pack", "--pack-destination", dir.path);
        packed = join(dir.path, readdirSync(dir.path).find(f => f.endsWith(".tgz"))!);
    });
    after(() => dir.remove());

    it("can be required from npm pack's tarball and from its folder", () => {
        assert.equal(requireIn(application(dir.path, packed), name), "function");
        assert.equal(requireIn(application(dir.path, freshCopy(join(dir.path, "second"))), name), "function");
    });

    it("keeps its internals out of reach", () => {
        const app = application(dir.path, packed);
        assert.equal(requireIn(app, `${name}/dist/sequencer`), "ERR_PACKAGE_PATH_NOT_EXPORTED");
        assert.equal(requireIn(app, `${name}/dist/OrvaneHost.js`), "ERR_PACKAGE_PATH_NOT_EXPORTED");
        assert.equal(requireIn(app, name, "CrashWindow"), "undefined");
        assert.doesNotMatch(readFileSync(join(app, "node_modules", name, "dist", "index.d.ts"), "utf8"), /CrashWindow/);
    });

    it("ships the repository's licence text", () => {
        const installed = join(application(dir.path, packed), "node_modules", name);
        assert.equal(readFileSync(join(installed, "LICENSE"), "utf8"), readFileSync(repositoryLicense, "utf8"));
        assert.equal(JSON.parse(readFileSync(join(installed, "package.json"), "utf8")).license, "GPL-3.0-only");
    });

    // Declaration maps let an editor's "go to definition" open the TypeScript source instead of the .d.ts.
    for (const [kind, suffix] of [["source", ".js.map"], ["declaration", ".d.ts.map"]] as const)
        it(`ships ${kind} maps, one for each module, whose sources are in the package`, () => {
            const dist = join(application(dir.path, packed), "node_modules", name, "dist");
            const maps = readdirSync(dist).filter(f => f.endsWith(suffix));
            assert.equal(maps.length, readdirSync(join(packageDir, "src")).filter(f => f.endsWith(".ts")).length, `maps: ${maps}`);

            for (const map of maps)
                for (const source of JSON.parse(readFileSync(join(dist, map), "utf8")).sources as string[])
                    assert.ok(existsSync(resolve(dist, source)), `${map}: ${source} is missing`);
        });

    describe("its event and error types", () => {
        let app: string;
        before(() => { app = application(dir.path, packed); });

        /** The compiler's messages for `body`, written in a consumer's file in the application. */
        function compile(body: string): string[]
        {
            const file = join(app, "consumer.ts");
            writeFileSync(file, `import { once } from "node:events";\n`
                                + `import { HostError, HostStartError, OrvaneHost, type ErrorCode } from "${name}";\n`
                                + `export async function use(host: OrvaneHost) {\n${body}\n}\n`);
            const program = ts.createProgram([file], {
                strict: true, noEmit: true, module: ts.ModuleKind.Node16, moduleResolution: ts.ModuleResolutionKind.Node16,
                target: ts.ScriptTarget.ES2022, types: ["node"], typeRoots: [join(packageDir, "node_modules", "@types")],
            });
            return ts.getPreEmitDiagnostics(program).map(d => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
        }

        it("accept what a consumer writes", () => {
            assert.deepEqual(compile(`
                host.on("crash", e => { const s: string | null = e.signal; const c: "watchdog" | string = e.cause; void s; void c; });
                host.on("restart", e => console.log(e.name?.length, e.spare, e.pid));
                host.once("gave-up", e => console.log(e.plugin.length, e.crashes));
                host.on("stderr", line => console.log(line.trim()));
                const [restart] = await once(host, "restart");
                const name: string = await host.load("x.vst3");
                const status: "running" | "restarting" | "closed" = host.status;
                void restart; void name; void status;
                const known: ErrorCode[] = ["NO_SUCH_PROGRAM", "SPAWN_FAILED", "CLIENT_CLOSED"];
                await host.selectProgram(9).catch((e: unknown) => {
                    if (e instanceof HostError && e.code === "NO_SUCH_PROGRAM") return known;
                    throw e;
                });
                await OrvaneHost.start({ executable: "x", signal: AbortSignal.timeout(1000) })
                    .catch((e: unknown) => e instanceof HostStartError && e.code === "SPAWN_FAILED" ? e.systemCode : null);
            `), []);
        });

        const mistakes: [string, string, RegExp][] = [
            ["a misspelt event name", `host.on("restrat", () => {});`, /"restrat"/],
            ["a nullable signal used as text", `host.on("crash", e => e.signal.toUpperCase());`, /possibly 'null'/],
            ["a key the event does not have", `host.on("restart", e => e.cause);`, /'cause' does not exist/],
            ["the wrong listener argument", `host.on("gave-up", (e: Error) => e.message);`, /not assignable/],
            ["a load's name taken as a number", `const n: number = await host.load("x.vst3"); void n;`, /not assignable/],
            ["a misspelt error code", `host.load("x").catch((e: unknown) => e instanceof HostError && e.code === "PLUGIN_NOT_FOUN");`,
             /no overlap/],
            ["a system's code taken for a start failure", `OrvaneHost.start({ executable: "x" }).catch((e: HostStartError) => e.code === "ENOENT");`,
             /no overlap/],
            ["an error code that is not one", `const code: ErrorCode = "HOST_ERROR"; void code;`, /not assignable/],
        ];

        for (const [what, body, message] of mistakes)
            it(`refuse ${what}`, () => {
                const messages = compile(body);
                assert.ok(messages.some(m => message.test(m)), `compiled with: ${JSON.stringify(messages)}`);
            });
    });
});
