/**
    Calls `onAbort` when `signal` aborts; returns the function that stops
    watching. However many calls share one signal, the signal carries one
    listener of ours: an application may pass one AbortSignal to hundreds of
    calls, and Node warns (MaxListenersExceededWarning) past ten listeners.
*/
export function watchAbort(signal: AbortSignal, onAbort: () => void): () => void
{
    let watchers = watched.get(signal);

    if (watchers === undefined)
    {
        const set = new Set<() => void>();
        const listener = () => {
            watched.delete(signal);

            for (const watcher of set)
                watcher();
        };
        watchers = { set, listener };
        watched.set(signal, watchers);
        signal.addEventListener("abort", listener, { once: true });
    }

    const { set, listener } = watchers;
    set.add(onAbort);

    return () => {
        set.delete(onAbort);

        if (set.size === 0 && watched.get(signal)?.set === set)
        {
            watched.delete(signal);
            signal.removeEventListener("abort", listener);
        }
    };
}

const watched = new WeakMap<AbortSignal, { set: Set<() => void>; listener: () => void }>();
