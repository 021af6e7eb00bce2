// Audio as the web app handles it on the bridge: little-endian 32-bit floats, interleaved by
// channel, in standard Base64; and a listener that rebuilds the plug-in's output from the
// "tovrinAudioChunk" events.

export function floatsToBase64 (floats)
{
    const bytes = new Uint8Array (floats.length * 4);
    const view = new DataView (bytes.buffer);
    floats.forEach ((x, i) => view.setFloat32 (4 * i, x, true));

    // btoa takes a binary string; build it in slices small enough for one call's arguments.
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x2000)
        binary += String.fromCharCode (...bytes.subarray (i, i + 0x2000));
    return btoa (binary);
}

export function base64ToFloats (text)
{
    const binary = atob (text);
    if (binary.length % 4 !== 0)
        throw new Error (`${binary.length} bytes is not a whole number of floats`);
    const view = new DataView (new ArrayBuffer (binary.length));
    for (let i = 0; i < binary.length; ++i)
        view.setUint8 (i, binary.charCodeAt (i));
    const floats = new Float32Array (binary.length / 4);
    for (let i = 0; i < floats.length; ++i)
        floats[i] = view.getFloat32 (4 * i, true);
    return floats;
}

/** Channel `channel` of interleaved samples. */
export function channelOf (interleaved, channels, channel)
{
    const out = new Float32Array (Math.floor (interleaved.length / channels));
    for (let i = 0; i < out.length; ++i)
        out[i] = interleaved[i * channels + channel];
    return out;
}

/** A sine's frequency from its rising zero crossings, each placed between its two samples. */
export function zeroCrossingFrequency (x, sampleRate)
{
    const crossings = [];
    for (let i = 1; i < x.length; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push (i - 1 - x[i - 1] / (x[i] - x[i - 1]));
    if (crossings.length < 2)
        return { hz: 0, crossings: crossings.length };
    return { hz: (crossings.length - 1) * sampleRate / (crossings[crossings.length - 1] - crossings[0]),
             crossings: crossings.length };
}

export const peakOf = (x) => x.reduce ((m, v) => Math.max (m, Math.abs (v)), 0);

export const chunkKeys = ["samplesBase64", "sampleCount", "sampleRate", "framesAvailable", "droppedSinceLast", "channels"];

/** Collects every "tovrinAudioChunk" event from now on: arrival times, the chunks' own figures,
    and the decoded stereo stream in arrival order. */
export function listenToStream()
{
    const events = [];
    const left = [], right = [];
    const problems = [];

    const token = window.__JUCE__.backend.addEventListener ("tovrinAudioChunk", (chunk) =>
    {
        const t = performance.now();
        const keys = Object.keys (chunk);
        if (keys.join() !== chunkKeys.join())
            problems.push (`keys ${keys.join()}`);
        const samples = base64ToFloats (chunk.samplesBase64);
        if (samples.length !== chunk.sampleCount || chunk.sampleCount % 2 !== 0 || chunk.channels !== 2)
            problems.push (`${samples.length} samples decoded, sampleCount ${chunk.sampleCount}, channels ${chunk.channels}`);
        for (let i = 0; i + 1 < samples.length; i += 2)
        {
            left.push (samples[i]);
            right.push (samples[i + 1]);
        }
        events.push ({ t, frames: samples.length / 2, dropped: chunk.droppedSinceLast, rate: chunk.sampleRate });
    });

    return {
        events,
        left,
        right,
        problems,
        stop: () => window.__JUCE__.backend.removeEventListener (token),
        /** Forgets the audio received so far (the event log stays). */
        clearAudio: () => { left.length = 0; right.length = 0; },
    };
}

/** Where `expected` (one channel of a sample) starts in `stream`: the first sample that is not
    silent; then how many of the next `expected.length` samples differ and by how much at most. */
export function findSample (stream, expected)
{
    const start = stream.findIndex ((v) => v !== 0);
    if (start < 0)
        return { found: false, streamLength: stream.length };
    let mismatches = 0, maxError = 0;
    const compared = Math.min (expected.length, stream.length - start);
    for (let i = 0; i < compared; ++i)
    {
        const error = Math.abs (stream[start + i] - expected[i]);
        if (error !== 0)
            ++mismatches;
        maxError = Math.max (maxError, error);
    }
    return { found: true, start, compared, mismatches, maxError };
}
