// The page checks, by name. Each one observes and returns what it saw; the driver holds the
// expectations. A check that throws is reported with its error.
import { sleep } from "./harness.js";

// Text through the bridge in both directions: Latin-1, the BMP beyond it, and the astral plane.
export const unicodeSamples = ["é", "ü ß ñ ø", "€ Ж 漢字 ✓", "🎹🎧", "mixed: é € 🎹 end"];

export const checks = {
    // What the page sees of the bridge and the browser before any call.
    bridge: async () => ({
        functions: window.__JUCE__.initialisationData.__juce__functions,
        userAgent: navigator.userAgent,
    }),

    ping: async ({ call }) =>
    {
        const answers = {};
        const inputs = { none: undefined, string: "hello", number: 42.5, array: [1, "two", [3]], object: { a: 1, b: [true, null], c: "x" } };
        for (const [kind, value] of Object.entries (inputs))
            answers[kind] = kind === "none" ? await call ("tovrinPing") : await call ("tovrinPing", value);
        return { answers, keyOrder: Object.keys (answers.string) };
    },

    hostInfo: async ({ call }) =>
    {
        const answer = await call ("tovrinHostInfo");
        return { answer, keyOrder: Object.keys (answer) };
    },

    appVersion: async ({ call }) => ({ answer: await call ("tovrinAppVersion", "ignored", 1) }),

    updateDone: async ({ call }) => ({ answer: await call ("tovrinUpdateDone") }),

    // A drop from the page's own server into the saved folder, and a local file the page may not copy.
    drops: async ({ call }) => ({
        saved: await call ("tovrinStageDrop", `${location.origin}/drop/kick.wav`, "kick.wav"),
        local: await call ("tovrinStageDrop", "file:///etc/hostname", "hostname.txt"),
    }),

    text: async ({ call }) =>
    {
        const echoes = [];
        for (const sample of unicodeSamples)
        {
            try
            {
                echoes.push ((await call ("tovrinPing", sample)).echo);
            }
            catch (e)
            {
                echoes.push ({ error: String (e.message) });
            }
        }
        return { sent: unicodeSamples, echoes };
    },

    // A foreign host must be refused: the page stays and keeps running. "localhost" is not the
    // app's host (127.0.0.1) but reaches the same server, so a wrongly allowed navigation shows up.
    gateForeign: async ({ report }) =>
    {
        await report ("navigating", { to: "foreign" });
        location.href = `http://localhost:${location.port}/foreign`;
        await sleep (2500);
        return { stayed: true, href: location.href };
    },

    // A subdomain of a trusted host must be attempted: this page goes away (the driver sees it leave
    // and come back through the offline page). Reaching the return means it stayed.
    gateTrusted: async ({ report }) =>
    {
        const trusted = await (await fetch ("/config")).json();
        await report ("navigating", { to: trusted.trustedSubdomainUrl });
        location.href = trusted.trustedSubdomainUrl;
        await sleep (4000);
        return { stayed: true, href: location.href };
    },

    // The host toggles its bypass parameter; the editor's tick runs the two hooks.
    bypass: async ({ host, hookCount, waitForHook }) =>
    {
        await sleep (1200); // two ticks while active: nothing may be signalled
        const quietBefore = hookCount() === 0;
        let mark = hookCount();
        let t0 = performance.now();
        await host ("bypass on");
        const bypassedAfterMs = (await waitForHook ("tovrinSignalBypassed", mark, 3000)).t - t0;
        mark = hookCount();
        t0 = performance.now();
        await host ("bypass off");
        const unbypassedAfterMs = (await waitForHook ("tovrinSignalUnbypassed", mark, 6000)).t - t0;
        return { quietBefore, bypassedAfterMs, unbypassedAfterMs, hooks: hookCount() };
    },
};
