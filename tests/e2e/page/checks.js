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

    // A name outside the table answers "not available" until its own work lands.
    stub: async ({ call }) => ({ answer: await call ("tovrinUpdateDone") }),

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

    // The three window modes in the real window: after each step the driver reads the window back,
    // as the plug-in sees it and as the X server has it.
    windowModes: async ({ call, host, driver }) =>
    {
        const events = [];
        window.__JUCE__.backend.addEventListener ("tovrinDropsCompact", (payload) => events.push (payload));
        const steps = [];
        const step = async (name, action) =>
        {
            const answer = action ? await action() : null;
            steps.push ({ name, answer, geometry: await driver ("geometry"), eventsSoFar: events.length });
        };
        await step ("initial");
        await step ("maximize", () => call ("tovrinToggleMaximize"));
        await step ("restore", () => call ("tovrinToggleMaximize"));
        await step ("compactOn", () => call ("tovrinSetDropsCompact", true));
        await step ("compactOnAgain", () => call ("tovrinSetDropsCompact", true));
        await step ("userMoves", () => host ("move-window 50 60"));
        await step ("compactOff", () => call ("tovrinSetDropsCompact"));
        await step ("gateOn", () => call ("tovrinSetUpdateGate", true));
        await step ("gateOff", () => call ("tovrinSetUpdateGate", false));
        await sleep (300); // an event sent late would show here
        return { steps, events };
    },

    // Screen control and external links from the page; the driver reads the X pointer, holds the
    // user's grant in the host's home folder and the record of the stand-in opener.
    screen: async ({ call, driver }) =>
    {
        const seen = {};
        let clicks = [];
        document.addEventListener ("click", (e) => clicks.push ({ x: e.clientX, y: e.clientY }));

        await driver ("trust", { granted: false });
        const before = await driver ("pointer");
        seen.untrusted = {
            before,
            move: await call ("tovrinScreenControlMove", before.x + 101, before.y + 57),
            click: await call ("tovrinScreenControlClick", 40, 40),
            key: await call ("tovrinScreenControlKey", 0),
        };
        await sleep (300);
        seen.untrusted.after = await driver ("pointer");
        seen.untrusted.clicks = clicks.length;

        await driver ("trust", { granted: true });
        seen.check = await call ("tovrinScreenControlCheck");
        seen.move = await call ("tovrinScreenControlMove", 321, 234);
        seen.pointerAfterMove = await driver ("pointer");

        // A click at a point of the page on screen reaches the page there.
        const origin = (await driver ("geometry")).x11;
        clicks = [];
        seen.click = await call ("tovrinScreenControlClick", origin.x + 60, origin.y + 45);
        for (let i = 0; i < 50 && clicks.length === 0; ++i)
            await sleep (20);
        seen.clicks = clicks;

        seen.openHttp = await call ("tovrinOpenExternal", "http://127.0.0.1:9/e2e-open?x=1&y=two");
        seen.openScript = await call ("tovrinOpenExternal", "javascript:alert(1)");
        seen.opened = await driver ("opened", { atLeast: 1 });

        // Last, because it asks the user in a dialog of the host's.
        await driver ("trust", { granted: false });
        seen.checkRevoked = await call ("tovrinScreenControlCheck");
        return seen;
    },
};
