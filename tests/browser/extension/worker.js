// Runs the steps that the road test hands out over loopback, one at a time: ask for the next step,
// carry it out on the native-messaging port, post what happened, repeat until told to stop.
importScripts("control.js");

let port = null;
let received = [];
// The host's log lines ({"op": "log"}) travel beside the values; they are kept apart so that steps count values.
let logs = [];
let disconnected = null;
let wake = null;

function notify() {
    if (wake) {
        const w = wake;
        wake = null;
        w();
    }
}

// Resolves once `ready()` holds, or with false after `timeoutMs`.
async function waitFor(ready, timeoutMs) {
    const end = Date.now() + timeoutMs;
    while (!ready()) {
        const left = end - Date.now();
        if (left <= 0)
            return false;
        await new Promise((resolve) => {
            wake = resolve;
            setTimeout(resolve, Math.min(left, 200));
        });
    }
    return true;
}

function connect(host) {
    received = [];
    logs = [];
    disconnected = null;
    port = chrome.runtime.connectNative(host);
    port.onMessage.addListener((message) => {
        if (message.op === "log")
            logs.push(message);
        else
            received.push(message);
        notify();
    });
    port.onDisconnect.addListener(() => {
        const error = chrome.runtime.lastError;
        disconnected = { error: error ? String(error.message) : "" };
        port = null;
        notify();
    });
}

async function run(step) {
    switch (step.do) {
    case "connect":
        connect(step.host);
        return { connected: true };
    case "send":
        if (!port)
            return { error: "not connected", disconnected };
        for (const message of step.messages || [step.message])
            port.postMessage(message);
        return { sent: true };
    case "expect": {
        const ok = await waitFor(() => received.length >= step.count || disconnected, step.timeoutMs);
        const taken = received.splice(0, step.count);
        return { received: taken, timedOut: !ok, disconnected, logs: logs.splice(0) };
    }
    case "awaitDisconnect": {
        const ok = await waitFor(() => disconnected, step.timeoutMs);
        return { disconnected, timedOut: !ok, received: received.splice(0), logs: logs.splice(0) };
    }
    case "disconnect":
        if (port)
            port.disconnect();
        port = null;
        return { closed: true };
    case "rounds": {
        // Sequential round trips: each message waits for its answer before the next goes out.
        const start = performance.now();
        for (let i = 0; i < step.count; ++i) {
            if (!port)
                return { error: "disconnected during rounds", disconnected, done: i };
            const message = Object.assign({}, step.message);
            for (const key of step.counters || [])
                message[key] = step.message[key] + i;
            const wanted = received.length + 1;
            port.postMessage(message);
            if (!(await waitFor(() => received.length >= wanted || disconnected, step.timeoutMs)))
                return { error: "round timed out", done: i };
        }
        const elapsedMs = performance.now() - start;
        const answers = received.splice(0);
        return { rounds: step.count, elapsedMs, last: answers[answers.length - 1], answered: answers.length };
    }
    default:
        return { error: "unknown step " + JSON.stringify(step) };
    }
}

async function loop() {
    for (;;) {
        let step;
        try {
            const response = await fetch(CONTROL_URL + "/next", { cache: "no-store" });
            step = await response.json();
        } catch (e) {
            return; // the test has gone
        }
        if (step.do === "stop")
            return;
        let result;
        try {
            result = await run(step);
        } catch (e) {
            result = { error: String(e) };
        }
        try {
            await fetch(CONTROL_URL + "/result", { method: "POST", body: JSON.stringify(result) });
        } catch (e) {
            return;
        }
    }
}

// A service worker that waits on a fetch alone counts as idle and is stopped after 30 s; a call into the
// extension API now and then keeps it running while the test waits for a slow step (a launch, say).
setInterval(() => chrome.runtime.getPlatformInfo(() => {}), 20000);

loop();
