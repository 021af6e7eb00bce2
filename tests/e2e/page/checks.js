// The page checks, by name. Each one observes and returns what it saw; the driver holds the
// expectations. A check that throws is reported with its error.
import { sleep, withTimeout } from "./harness.js";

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

    // A page from a second origin, embedded here, posts crafted calls straight to the message
    // handler. None may run (a call that ran would answer here, under the frame's result id), a
    // forged answer must not settle this page's pending call, and this page's own calls must work.
    iframe: async ({ call }) =>
    {
        const { frameOrigin } = await (await fetch ("/config")).json();
        const answers = [];
        window.__JUCE__.backend.addEventListener ("__juce__complete", (answer) => answers.push (answer));

        const fromFrame = (wanted, what) => withTimeout (new Promise ((resolve) =>
        {
            const listener = (event) =>
            {
                if (event.origin === frameOrigin && event.data[wanted])
                {
                    removeEventListener ("message", listener);
                    resolve (event.data);
                }
            };
            addEventListener ("message", listener);
        }), 10000, what);

        const frame = document.createElement ("iframe");
        const ready = fromFrame ("ready", "the embedded page");
        frame.src = `${frameOrigin}/page/frame.html`;
        document.body.appendChild (frame);
        const seen = await ready;

        const attacked = fromFrame ("posted", "the embedded page's crafted calls");
        frame.contentWindow.postMessage ({ attack: true }, frameOrigin);
        const { posted } = await attacked;

        // The result ids run on from the probe's. The DAW link answers the query only at its capture
        // deadline (no DAW here), so a forged answer posted meanwhile would come first.
        const probe = `probe ${Math.random()}`;
        await call ("tovrinPing", probe);
        const pendingId = answers.find ((a) => a.result && a.result.echo === probe).promiseId + 1;
        const pending = call ("tovrinOscQuery", "song.tempo");
        const forged = fromFrame ("posted", "the embedded page's forged answer");
        frame.contentWindow.postMessage ({ forgeResultId: pendingId }, frameOrigin);
        await forged;
        const pendingAnswer = await pending;

        const after = await call ("tovrinPing", "after é");
        await sleep (1000); // any answer to a crafted call would be here by now
        return {
            seen,
            posted,
            pendingAnswer,
            answersForPending: answers.filter ((a) => a.promiseId === pendingId).length,
            foreignAnswers: answers.filter ((a) => a.promiseId >= 9000),
            afterEcho: after.echo,
        };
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
