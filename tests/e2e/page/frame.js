// A page from another origin embedded in the app page, acting as an attacker would: it posts
// straight to the web view's message handler, which WebKit gives to every frame, and picks its own
// result ids. It tells the embedding page what it did through window.postMessage.

const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__JUCE__;

const invokeMessage = (name, params, resultId) =>
    JSON.stringify ({ eventId: "__juce__invoke", payload: { name, params, resultId } });

function attack()
{
    const posted = [];
    const send = (what, message) =>
    {
        handler.postMessage (message);
        posted.push (what);
    };

    send ("ping", invokeMessage ("tovrinPing", ["from-iframe"], 9001));
    send ("openExternal", invokeMessage ("tovrinOpenExternal", [`${location.origin}/opened`], 9002));
    send ("screenMove", invokeMessage ("tovrinScreenControlMove", [5, 5], 9003));
    // A guessed token in front of the message is no better than none.
    send ("guessedToken", "0".repeat (32) + invokeMessage ("tovrinPing", ["guessed"], 9004));
    return posted;
}

addEventListener ("message", (event) =>
{
    if (event.source !== parent)
        return;

    if (event.data.attack)
        parent.postMessage ({ posted: attack() }, "*");

    // A forged answer to a call the embedding page is still waiting on: any function answering
    // under that result id would settle the page's call.
    if (event.data.forgeResultId !== undefined)
    {
        handler.postMessage (invokeMessage ("tovrinPing", ["forged"], event.data.forgeResultId));
        parent.postMessage ({ posted: ["forgedAnswer"] }, "*");
    }
});

parent.postMessage ({ ready: true, hasHandler: !! handler, hasBridge: typeof window.__JUCE__ !== "undefined" }, "*");
