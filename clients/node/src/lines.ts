/**
    Cuts decoded text into lines as it arrives. A line ends at a line feed; a
    carriage return before it (the Windows build writes CR LF) is dropped.
*/
export class LineSplitter
{
    private partial = "";

    /** The complete lines in `text` and what came before it. */
    push(text: string): string[]
    {
        const parts = (this.partial + text).split("\n");
        this.partial = parts.pop() ?? "";
        return parts.map(stripCarriageReturn);
    }

    /** At the end of the stream: a last line without a line feed, if any. */
    end(): string[]
    {
        const last = this.partial;
        this.partial = "";
        return last === "" ? [] : [stripCarriageReturn(last)];
    }
}

function stripCarriageReturn(line: string): string
{
    return line.endsWith("\r") ? line.slice(0, -1) : line;
}
