// The page checks, by name. Each one observes and returns what it saw; the driver holds the
// expectations. A check that throws is reported with its error.
import { sleep, withTimeout } from "./harness.js";
import { base64ToFloats, channelOf, findSample, floatsToBase64, listenToStream, peakOf, zeroCrossingFrequency } from "./audio.js";

// Text through the bridge in both directions: Latin-1, the BMP beyond it, and the astral plane.
export const unicodeSamples = ["é", "ü ß ñ ø", "€ Ж 漢字 ✓", "🎹🎧", "mixed: é € 🎹 end"];

export const checks = {
    // What the page sees of the bridge and the browser before any call.
    bridge: async () => ({
        functions: window.__JUCE__.initialisationData.__juce__functions,
        userAgent: navigator.userAgent,
    }),

    // The bridge works here; then, with the stream's events flowing, the page hands the whole
    // window to a trusted media host's page (the driver's probe, reached through its proxy),
    // which reports what it was given and comes back.
    mediahost: async ({ call, report, config }) =>
    {
        const { probeUrl } = await config();
        const echo = await call ("tovrinPing", "before");
        const stream = listenToStream();
        const start = await call ("tovrinStreamingStart");
        const started = performance.now();
        while (stream.events.length === 0 && performance.now() - started < 3000)
            await sleep (20);
        await report ("mediahostLeaving", { echo, start, eventsBefore: stream.events.length });
        location.href = `${probeUrl}?back=${encodeURIComponent (location.href)}`;
        await sleep (60000); // the navigation ends this page
    },

    // Web storage that must outlive the editor: written here, read by the next editor's page.
    storeValue: async () =>
    {
        const stored = `kept ${Math.random()}`;
        localStorage.setItem ("tovrin-e2e", stored);
        return { stored };
    },

    readValue: async () => ({ read: localStorage.getItem ("tovrin-e2e") }),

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

    // A drop from the page's own server into the saved folder, and a local file the page may not copy;
    // then drag-out and the folder panel with the window there. The answers keep their key order.
    drops: async ({ call }) =>
    {
        const seen = {
            saved: await call ("tovrinStageDrop", `${location.origin}/drop/kick.wav`, "kick.wav"),
            local: await call ("tovrinStageDrop", "file:///etc/hostname", "hostname.txt"),
        };
        seen.savedKeys = Object.keys (seen.saved);
        const folder = seen.saved.path.substring (0, seen.saved.path.lastIndexOf ("/"));
        seen.dragFile = await call ("tovrinBeginFileDrag", seen.saved.path);
        seen.dragFolder = await call ("tovrinBeginFileDrag", folder);
        seen.dragMissing = await call ("tovrinBeginFileDrag", folder + "/missing.wav");
        // A second panel request closes the first panel, which answers as a cancel; the second
        // stays open until the window goes.
        const first = call ("tovrinChooseDownloadFolder");
        call ("tovrinChooseDownloadFolder").catch (() => {});
        seen.replacedPanel = await first;
        seen.replacedPanelKeys = Object.keys (seen.replacedPanel);
        return seen;
    },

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
    gateTrusted: async ({ report, config }) =>
    {
        const trusted = await config();
        await report ("navigating", { to: trusted.trustedSubdomainUrl });
        location.href = trusted.trustedSubdomainUrl;
        await sleep (4000);
        return { stayed: true, href: location.href };
    },

    // A page from a second origin, embedded here, posts crafted calls straight to the message
    // handler. None may run (a call that ran would answer here, under the frame's result id), a
    // forged answer must not settle this page's pending call, and this page's own calls must work.
    iframe: async ({ call, config }) =>
    {
        const { frameOrigin } = await config();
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

    // The analyzer before any audio, then on silence: the host holds its audio until asked.
    metricsSilence: async ({ call, host }) =>
    {
        const read = async () => ({ text: await call ("tovrinAudioMetrics"), record: await call ("tovrinAudioMetricsStructured") });
        const before = await read();
        const keyOrder = Object.keys (before.record);

        await host ("audio on");
        const audioOn = performance.now();
        // Every answer of the first 800 ms of audio: none may be live. The clock starts when the host
        // has answered, a little after its audio started, hence the margin below one second.
        const early = [];
        let first = null;
        while (performance.now() - audioOn < 5000)
        {
            const now = await read();
            const t = performance.now() - audioOn;
            if (t < 800)
                early.push ({ t, live: now.record.live || now.text.live, samplePeakDb: now.record.samplePeakDb });
            if (now.record.live && now.text.live)
            {
                first = { t, ...now };
                break;
            }
            await sleep (50);
        }
        return { before, keyOrder, early, first };
    },

    // The first live answers of a fresh plug-in that has played the host's sine from its first block.
    metricsSine: async ({ call }) =>
    {
        const started = performance.now();
        while (performance.now() - started < 6000)
        {
            const record = await call ("tovrinAudioMetricsStructured", "ignored", 7);
            if (record.live)
                return { record, text: await call ("tovrinAudioMetrics") };
            await sleep (100);
        }
        return { record: null };
    },

    // Pushed chunks while streaming is on, a pulled chunk decoded and measured, and quiet after stop.
    streaming: async ({ call }) =>
    {
        const stream = listenToStream();
        const start = await call ("tovrinStreamingStart");
        await sleep (300);

        // The rate from the events' own arrival times: the first 101 from here (about two seconds
        // of the push timer's), or what came within 5 s when they come slower.
        const countFrom = performance.now();
        const arrived = () => stream.events.filter ((e) => e.t >= countFrom);
        while (arrived().length < 101 && performance.now() - countFrom < 5000)
            await sleep (50);
        const counted = arrived().slice (0, 101);

        // The push timer drains the ring every 20 ms, and each pull drains it too, so a pull finds
        // whatever arrived since the last drain of either: often one host block. Keep the largest
        // chunk, with pauses of varying length so that some pulls land late in the timer's period;
        // stop early once one holds 10 ms.
        let pulled = null, pulls = 0;
        while (pulls < 200 && ! (pulled && pulled.sampleCount >= 2 * 441))
        {
            const chunk = await call ("tovrinStreamingPullChunk", 4800);
            ++pulls;
            if (! pulled || chunk.sampleCount > pulled.sampleCount)
                pulled = chunk;
            await sleep (3 + (pulls * 7) % 19);
        }
        const samples = base64ToFloats (pulled.samplesBase64);
        const left = channelOf (samples, 2, 0), right = channelOf (samples, 2, 1);

        const stop = await call ("tovrinStreamingStop");
        const eventsAtStop = stream.events.length;
        await sleep (600);
        const eventsAfterStop = stream.events.length - eventsAtStop;
        stream.stop();

        return {
            start,
            stop,
            // Each event carries the frames since the one before, so the first one's count as the start.
            counted: counted.length,
            countedSpanMs: counted.length > 1 ? counted[counted.length - 1].t - counted[0].t : 0,
            framesCounted: counted.slice (1).reduce ((n, e) => n + e.frames, 0),
            droppedInEvents: stream.events.reduce ((n, e) => n + e.dropped, 0),
            eventRates: [...new Set (stream.events.map ((e) => e.rate))],
            problems: stream.problems,
            pulls,
            pulled: {
                keys: Object.keys (pulled),
                sampleCount: pulled.sampleCount,
                decoded: samples.length,
                sampleRate: pulled.sampleRate,
                channels: pulled.channels,
                dropped: pulled.droppedSinceLast,
                left: { ...zeroCrossingFrequency (left, pulled.sampleRate), peak: peakOf (left) },
                right: { ...zeroCrossingFrequency (right, pulled.sampleRate), peak: peakOf (right) },
            },
            eventsAfterStop,
        };
    },

    // A sample built here, uploaded, triggered from the page and from the host's MIDI note 60, and
    // found sample for sample in the plug-in's output; then the thread text through a state save.
    pads: async ({ call, host }) =>
    {
        const frames = 4410, rate = 44100;
        const left = new Float32Array (frames), right = new Float32Array (frames);
        for (let i = 0; i < frames; ++i)
        {
            left[i] = 0.25 + 0.2 * Math.sin (2 * Math.PI * 1500 * i / rate);
            right[i] = -0.5 * left[i];
        }
        const interleaved = new Float32Array (2 * frames);
        for (let i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        const upload = await call ("tovrinUploadSample", "e2e-pad", rate, 2, floatsToBase64 (interleaved));

        // The loader fades the last 15 ms: compare the frames before it.
        const unfaded = frames - Math.round (0.015 * rate);
        const stream = listenToStream();
        await call ("tovrinStreamingStart");
        const heard = async () =>
        {
            const until = performance.now() + 3000;
            // Whole, and followed by a little silence, so the faded tail is in and a clear drops all of it.
            const whole = (found) => found.found && found.compared === unfaded && stream.left.length > found.start + frames + 1024;
            let result;
            do
            {
                await sleep (50);
                result = { left: findSample (stream.left, left.subarray (0, unfaded)),
                           right: findSample (stream.right, right.subarray (0, unfaded)) };
            }
            while (performance.now() < until && ! (whole (result.left) && whole (result.right)));
            return result;
        };

        await sleep (200);
        const quietBefore = peakOf (stream.left) === 0 && stream.left.length > 0;
        const trigger = await call ("tovrinTriggerPad", "e2e-pad");
        const byPage = await heard();

        stream.clearAudio();
        const bindings = await call ("tovrinSetMidiBindings", ["e2e-pad"]);
        await host ("note 60");
        const byNote = await heard();
        await call ("tovrinStreamingStop");
        stream.stop();

        const threadText = JSON.stringify ({ messages: [{ role: "user", text: "Grüße — € 漢字 🎹" }] });
        const setThread = await call ("tovrinSetMerrowThread", threadText);
        const saved = await host ("save-state");
        await call ("tovrinSetMerrowThread", "overwritten before the restore");
        const restored = await host ("restore-state");
        const readBack = await call ("tovrinGetMerrowThread");

        return { upload, quietBefore, trigger, byPage, bindings, byNote, problems: stream.problems,
                 setThread, saved: saved.split (" ").slice (0, 3).join (" "), restored, threadText, readBack };
    },

    // The DAW link against the driver's stand-in DAW: a set with its capture, a query, the song.
    dawLink: async ({ call }) =>
    {
        // Once the names are in, one more poll cycle, so every reply of that poll is in too.
        const started = performance.now();
        while (performance.now() - started < 4000 && ! (await call ("tovrinProjectState")).projectState.includes ("  1. "))
            await sleep (100);
        await sleep (600);
        const state = await call ("tovrinProjectState");
        const set = await call ("tovrinOscSet", "track.2.volume", 0.5);
        const query = await call ("tovrinOscQuery", "track.2.volume");
        return { state, stateKeys: Object.keys (state), set, setKeys: Object.keys (set), query, queryKeys: Object.keys (query) };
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

    // The screen-control consent as a user at the keyboard and the mouse meets it: the driver types
    // into the dialog the check opens, holds a press on "Allow" across its first second in three
    // more, then clicks "Allow" in the last one.
    consent: async ({ call, driver }) =>
    {
        const seen = {};
        seen.first = await call ("tovrinScreenControlCheck");
        seen.typed = await driver ("typeIntoDialog");
        seen.held = [];
        for (const [pressAt, releaseAt] of [[0.9, 1.1], [0.05, 1.5], [0.8, 1.05]])
        {
            // The driver watches for the dialog before the check opens it, to time the press from
            // the moment it shows.
            const held = driver ("holdOnAllow", { pressAt, releaseAt });
            await sleep (300);
            const check = await call ("tovrinScreenControlCheck");
            seen.held.push ({ check, ...(await held) });
        }
        seen.afterKeys = await call ("tovrinScreenControlCheck");
        seen.clicked = await driver ("clickAllow");
        seen.afterClick = await call ("tovrinScreenControlCheck");
        return seen;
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
    // A slow page (its server answers after 4 s) and, before it answers, a second navigation: the
    // first load is cancelled, and the second page must stay (the driver judges the second page).
    slowLoad: async ({ report, config }) =>
    {
        const { sideOrigin } = await config();
        await report ("navigating", { to: "slow" });
        location.href = `${sideOrigin}/slow`;
        await sleep (600);
        location.href = "/app?second";
        await sleep (10000); // the second page ends this one
        return { stayed: true };
    },

    // Reached by the second page: it reports only if it is still there after a while.
    stay: async () =>
    {
        await sleep (6000);
        return { href: location.href };
    },

    // Navigations that are refused, not failed: a redirect out of the gate, and a page-started
    // top-level data: address (which the web view itself blocks). The page and its state stay.
    refusedLoads: async ({ report, config }) =>
    {
        const { sideOrigin } = await config();
        const kept = `kept ${Math.random()}`;
        window.tovrinE2eKept = kept;
        await report ("navigating", { to: "redirect" });
        location.href = `${sideOrigin}/redirect-out`;
        await sleep (3000);
        const afterRedirect = { kept: window.tovrinE2eKept === kept, href: location.href };
        location.href = "data:text/html,<p>a page-started data navigation</p>";
        await sleep (3000);
        return { afterRedirect, afterData: { kept: window.tovrinE2eKept === kept, href: location.href } };
    },

    // The bridge works here; then the page hands the window to a page on another port of the same
    // host (another origin), which reports what it was given and comes back.
    otherPort: async ({ call, report, config }) =>
    {
        const { sideOrigin } = await config();
        const before = await call ("tovrinPing", "before");
        await report ("otherPortLeaving", { before });
        location.href = `${sideOrigin}/probe-page?back=${encodeURIComponent (location.href)}`;
        await sleep (60000); // the navigation ends this page
    },

    // The analyzer's mode while the stand-in DAW's song position moves, and after it stops.
    transport: async ({ call, driver }) =>
    {
        const waitForMode = async (mode, ms) =>
        {
            const started = performance.now();
            while (performance.now() - started < ms)
            {
                const record = await call ("tovrinAudioMetricsStructured");
                if (record.mode === mode)
                    return { afterMs: performance.now() - started, live: record.live };
                await sleep (200);
            }
            return null;
        };
        const initial = (await call ("tovrinAudioMetricsStructured")).mode;
        const moving = await waitForMode ("accumulating", 8000);
        await driver ("stopTransport");
        const stopped = moving ? await waitForMode ("frozen", 8000) : null;
        return { initial, moving, stopped };
    },

    // The host hides its window and shows it again, on bare X and then under a window manager. The
    // page draws on every animation frame, as an animated page does, and notes what it is told of
    // its visibility; the driver measures what the web view's processes use meanwhile.
    hidden: async ({ host, driver }) =>
    {
        const canvas = document.createElement ("canvas");
        canvas.width = 360;
        canvas.height = 240;
        canvas.style.cssText = "position: fixed; left: 20px; top: 20px";
        document.body.appendChild (canvas);
        const g = canvas.getContext ("2d");
        let frames = 0;
        const draw = (t) =>
        {
            ++frames;
            g.fillStyle = "#1f4f8f";
            g.fillRect (0, 0, canvas.width, canvas.height);
            g.fillStyle = "#4be96c";
            for (let i = 0; i < 40; ++i)
            {
                g.beginPath();
                g.arc (180 + 140 * Math.sin (t / 500 + i), 120 + 90 * Math.cos (t / 700 + 1.3 * i), 6, 0, 2 * Math.PI);
                g.fill();
            }
            requestAnimationFrame (draw);
        };
        requestAnimationFrame (draw);

        const told = [];
        document.addEventListener ("visibilitychange", () => told.push ({ state: document.visibilityState, frames }));
        const toldSince = async (mark, state, ms) =>
        {
            const started = performance.now();
            while (! told.slice (mark).some ((change) => change.state === state) && performance.now() - started < ms)
                await sleep (50);
        };
        const framesOver = async (measure) =>
        {
            const before = frames;
            const result = await measure();
            return [frames - before, result];
        };

        const rounds = [];
        for (const desktop of ["bare X", "window manager"])
        {
            await driver ("desktop", { desktop });
            await sleep (1000);
            const before = document.visibilityState;
            const [framesShown, cpuShown] = await framesOver (() => driver ("webViewCpu", { seconds: 4 }));
            const mark = told.length;
            await host ("hide-window");
            await toldSince (mark, "hidden", 5000);
            const [framesHidden, cpuHidden] = await framesOver (() => driver ("webViewCpu", { seconds: 4 }));
            const stateWhileHidden = document.visibilityState;
            await host ("show-window");
            await toldSince (mark, "visible", 5000);
            const [framesAfterShow] = await framesOver (() => sleep (1000));
            rounds.push ({ desktop, before, framesShown, cpuShown, told: told.slice (mark), stateWhileHidden, framesHidden,
                           cpuHidden, framesAfterShow });
        }
        return { rounds };
    },

    // Two text fields; the driver clicks into the first and types through the X server, selects
    // all, copies, clicks into the second and pastes.
    keys: async ({ driver }) =>
    {
        const field = (id, top) =>
        {
            const input = document.createElement ("input");
            input.id = id;
            input.style.cssText = `position: fixed; left: 40px; top: ${top}px; width: 260px; height: 34px; font-size: 18px`;
            document.body.appendChild (input);
            const r = input.getBoundingClientRect();
            return { input, centre: { x: Math.round (r.left + r.width / 2), y: Math.round (r.top + r.height / 2) } };
        };
        const first = field ("first", 40), second = field ("second", 110);
        const keys = [];
        addEventListener ("keydown", (e) => keys.push ({ key: e.key, ctrl: e.ctrlKey, target: e.target.id || e.target.tagName }), true);
        await sleep (300);
        const posted = await driver ("typeKeys", { first: first.centre, second: second.centre, text: "tovrin keys" });
        await sleep (500);
        return {
            posted,
            first: first.input.value,
            second: second.input.value,
            keys,
        };
    },

    // The driver clicks into the page and hides the window before the web view's helper has taken
    // the keyboard for the click; the page and its bridge must still be there afterwards.
    clickUnviewable: async ({ call, driver }) =>
    {
        let pressed = 0;
        addEventListener ("mousedown", () => ++pressed, true);
        const posted = await driver ("clickUnviewable");
        const echo = await call ("tovrinPing", "after the click");
        return { posted, pressed, echo: echo.echo };
    },
};
