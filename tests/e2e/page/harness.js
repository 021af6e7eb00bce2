// The page side of the end-to-end harness: stands in for the web app. It tells the driver about
// every load, asks it which checks to run on this load, runs them against the real bridge and posts
// what it observes; the driver judges. Every bridge call has a time-out, because a call to a name
// the plug-in never registered is never answered.

const hookLog = [];

export const sleep = (ms) => new Promise ((resolve) => setTimeout (resolve, ms));

async function post (path, body)
{
    const response = await fetch (path, { method: "POST", headers: { "Content-Type": "application/json" },
                                          body: JSON.stringify (body) });
    return response.json();
}

export const report = (check, value) => post ("/report", { check, value });

/** What the driver set up for this run (other origins, addresses to visit). */
export const config = async () => (await fetch ("/config")).json();

/** Runs one host command (a line on the host's stdin) and resolves with the host's answer line. */
export async function host (cmd)
{
    const { answer } = await post ("/host", { cmd });
    if (! answer.startsWith ("ok"))
        throw new Error (`host command '${cmd}' failed: ${answer}`);
    return answer;
}

/** Asks the driver itself (the X server's view, the files it prepared) and resolves with its answer. */
export async function driver (cmd, args = {})
{
    const reply = await post ("/driver", { cmd, ...args });
    if (reply.error)
        throw new Error (`driver command '${cmd}' failed: ${reply.error}`);
    return reply.answer;
}

export function withTimeout (promise, ms, what)
{
    let timer;
    const timeout = new Promise ((_, reject) => { timer = setTimeout (() => reject (new Error (`${what}: no answer within ${ms} ms`)), ms); });
    return Promise.race ([promise, timeout]).finally (() => clearTimeout (timer));
}

/** Resolves once a hook named `name` has run after `since` (an index into the hook log). */
export async function waitForHook (name, since, ms)
{
    const started = performance.now();
    while (performance.now() - started < ms)
    {
        const hit = hookLog.slice (since).find ((h) => h.name === name);
        if (hit)
            return hit;
        await sleep (20);
    }
    throw new Error (`hook ${name} did not run within ${ms} ms`);
}

async function waitForBackend (ms)
{
    const started = performance.now();
    while (! (window.__JUCE__ && window.__JUCE__.backend))
    {
        if (performance.now() - started > ms)
            throw new Error (`window.__JUCE__.backend missing after ${ms} ms`);
        await sleep (20);
    }
}

// The editor calls these on its 500 ms tick; they are defined before anything else so no call is missed.
for (const name of ["tovrinSignalBypassed", "tovrinSignalUnbypassed"])
{
    window[name] = () =>
    {
        hookLog.push ({ name, t: performance.now() });
        report ("hook", { name, t: performance.now() });
    };
}

addEventListener ("pagehide", () =>
    navigator.sendBeacon ("/report", JSON.stringify ({ check: "pagehide", value: { href: location.href } })));

export async function start (checks)
{
    const { run } = await report ("loaded", { href: location.href, userAgent: navigator.userAgent });
    document.getElementById ("status").textContent = `e2e page: ${run.join (", ") || "idle"}`;

    let juce = null;
    try
    {
        await waitForBackend (5000);
        juce = await import ("/juce/index.js");
    }
    catch (e)
    {
        await report ("error", { message: String (e) });
        return;
    }

    const context = {
        juce,
        report,
        config,
        host,
        driver,
        sleep,
        hookCount: () => hookLog.length,
        waitForHook,
        call: (name, ...args) => withTimeout (juce.getNativeFunction (name) (...args), 3000, name),
    };

    for (const name of run)
    {
        try
        {
            if (! (name in checks))
                throw new Error (`no page check named ${name}`);
            await report (name, await checks[name] (context));
        }
        catch (e)
        {
            await report (name, { error: String (e && e.message || e) });
        }
    }
    await report ("done", {});
}
