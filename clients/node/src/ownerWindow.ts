import { endianness } from "node:os";

/**
    What parents hold for a native window: the Buffer from Electron's
    `BrowserWindow.getNativeWindowHandle()`, a number or bigint, or hex text.
*/
export type OwnerWindow = Buffer | Uint8Array | number | bigint | string;

const maxHandle = (1n << 64n) - 1n;

/**
    The "ownerWindow" text the host reads: lower-case hexadecimal digits, no prefix.

    A Buffer holds the handle in the machine's byte order (`os.endianness()`,
    or `byteOrder` when given): 8 bytes for a Windows x64 HWND and on builds
    where an X window id is an unsigned long, 4 bytes where it is 32 bits.
    Throws a TypeError or RangeError for anything that is not a window handle.
*/
export function ownerWindowText(owner: OwnerWindow, byteOrder: "LE" | "BE" = endianness()): string
{
    if (typeof owner === "string")
    {
        const digits = owner.trim().replace(/^0x/i, "");

        if (! /^[0-9a-f]{1,16}$/i.test(digits))
            throw new RangeError(`not a window handle in hex (at most 16 digits): ${JSON.stringify(owner)}`);

        return BigInt("0x" + digits).toString(16);
    }

    if (typeof owner === "number")
    {
        if (! Number.isSafeInteger(owner) || owner < 0)
            throw new RangeError(`not a window handle: ${owner}`);

        return owner.toString(16);
    }

    if (typeof owner === "bigint")
    {
        if (owner < 0n || owner > maxHandle)
            throw new RangeError(`not a 64-bit window handle: ${owner}`);

        return owner.toString(16);
    }

    if (owner instanceof Uint8Array)
    {
        const bytes = Buffer.from(owner.buffer, owner.byteOffset, owner.byteLength);

        if (bytes.length === 8)
            return (byteOrder === "LE" ? bytes.readBigUInt64LE(0) : bytes.readBigUInt64BE(0)).toString(16);

        if (bytes.length === 4)
            return (byteOrder === "LE" ? bytes.readUInt32LE(0) : bytes.readUInt32BE(0)).toString(16);

        throw new RangeError(`a native window handle is 4 or 8 bytes, not ${bytes.length}`);
    }

    throw new TypeError(`not a window handle: ${typeof owner}`);
}
