import { accessSync, constants, statSync } from "node:fs";
import { delimiter, isAbsolute, join, resolve } from "node:path";

/**
    The absolute path of the host executable. A bare name is looked up in the
    PATH of the host's environment, as the shell would, with PATHEXT's
    extensions on Windows; a relative path resolves against `cwd`.

    The host starts its plugin-scanning child from the path it was started
    with, so it must be given a path that still names it from its own working
    directory. Returns `executable` unchanged when nothing is found, so the
    start fails with the system's own error.
*/
export function resolveExecutable(executable: string, cwd: string | undefined, env: NodeJS.ProcessEnv,
                                  platform: NodeJS.Platform = process.platform): string
{
    const base = cwd !== undefined ? resolve(cwd) : process.cwd();

    if (isAbsolute(executable))
        return executable;

    if (/[\\/]/.test(executable))
        return resolve(base, executable);

    const pathKey = Object.keys(env).find(k => k.toUpperCase() === "PATH") ?? "PATH";
    const folders = (env[pathKey] ?? "").split(platform === "win32" ? ";" : delimiter).filter(f => f !== "");
    const extensions = platform === "win32" ? ["", ...(env.PATHEXT ?? ".EXE").split(";").filter(e => e !== "")] : [""];

    for (const folder of folders)
        for (const extension of extensions)
        {
            const candidate = resolve(base, join(folder, executable + extension));

            if (isRunnableFile(candidate, platform))
                return candidate;
        }

    return executable;
}

function isRunnableFile(path: string, platform: NodeJS.Platform): boolean
{
    try
    {
        if (! statSync(path).isFile())
            return false;

        if (platform !== "win32")
            accessSync(path, constants.X_OK);

        return true;
    }
    catch
    {
        return false;
    }
}
