// The demo story of scripts/demo, told through quillmere-mcp and the official
// MCP TypeScript SDK's v2 client on protocol revision 2026-07-28: an agent
// reads the mail window, fills it in, is refused Send until the person
// answers (no, then yes, once), is stopped by the person's key and asks for
// the keyboard back, captures the window, and opens an app with the person's
// leave. Prints each question put to the person and their answer.
//
//   node demo.mjs MCP_BINARY SIM_BINARY [OUT_DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';

const [mcp, sim, outArg] = process.argv.slice(2);
if (!mcp || !sim) {
    console.error('usage: node demo.mjs MCP_BINARY SIM_BINARY [OUT_DIR]');
    process.exit(2);
}
const outDir = outArg ?? fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-mcp-demo-'));
fs.mkdirSync(outDir, { recursive: true });
// The server's log and the helper's (their standard error), shown when a step fails.
const serverLogPath = path.join(outDir, 'server.log');
const serverLog = fs.openSync(serverLogPath, 'w');
console.log(`the server's log: ${serverLogPath}`);

let step = '0 (start the server)';
const begin = (number, what) => {
    step = `${number} (${what})`;
    console.log(`${`${number}.`.padEnd(3)} ${what}`);
};
const say = line => console.log(`    ${line}`);
const expect = (condition, what) => {
    if (!condition) throw new Error(`step ${step}: expected ${what}`);
};
const textOf = result => (result.content ?? []).filter(b => b.type === 'text').map(b => b.text).join('\n');

// The person: each question gets the next answer, and both are printed.
const answers = [];
const client = new Client({ name: 'quillmere-demo', version: '1.0.0' }, {
    capabilities: { elicitation: { form: {} } },
    versionNegotiation: { mode: { pin: '2026-07-28' } }
});
client.setRequestHandler('elicitation/create', async request => {
    const [question, ...reason] = request.params.message.split('\n');
    say(`the person is asked: ${question}`);
    for (const line of reason) say(`                     ${line}`);
    const answer = answers.shift() ?? { label: 'decline', value: { action: 'decline' } };
    say(`the person answers:  ${answer.label}`);
    return answer.value;
});
const allowOnce = { label: 'allow once', value: { action: 'accept', content: { decision: 'allow_once' } } };
const decline = { label: 'decline', value: { action: 'decline' } };
const giveBack = { label: 'give them back', value: { action: 'accept', content: { decision: 'allow' } } };

// A tool error is the server's own account of what went wrong (a helper that
// cannot start, say): a call that must succeed stops the story with it. Calls
// whose refusal is part of the story pass mayFail and judge the result.
async function call(name, args = {}, { mayFail = false } = {}) {
    const result = await client.callTool({ name, arguments: args });
    if (result.isError && !mayFail) throw new Error(`step ${step}: ${name} failed: ${textOf(result) || JSON.stringify(result)}`);
    return result;
}
function find(observation, role, name) {
    const stack = [observation.root];
    while (stack.length) {
        const node = stack.pop();
        if (node.role === role && node.name === name) return node;
        stack.push(...(node.children ?? []));
    }
    throw new Error(`step ${step}: no ${role} named ${name}`);
}

async function story() {
    begin(1, 'connect, list the tools');
    await client.connect(new StdioClientTransport({ command: mcp, args: ['--sim', '--helper', sim], stderr: serverLog }));
    const { tools } = await client.listTools();
    say(`protocol ${client.getNegotiatedProtocolVersion()}, tools: ${tools.map(t => t.name).join(', ')}`);

    begin(2, 'list_windows, observe the mail window');
    const listing = (await call('list_windows')).structuredContent;
    const mail = listing.windows.find(w => w.title === 'New Message');
    expect(mail, 'a window titled "New Message"');
    let seen = await call('observe', { windowId: mail.windowId });
    const lines = textOf(seen).split('\n');
    say(`${listing.windows.length} windows; ${lines[0]}`);
    for (const line of lines.slice(2, 6)) say(`  ${line}`);
    seen = seen.structuredContent;

    begin(3, 'set "To:" (changes nothing outside the window: no question)');
    const to = find(seen, 'textfield', 'To:');
    let result = await call('act', { windowId: mail.windowId, observationVersion: seen.observationVersion, action: { type: 'set_value', elementId: to.id, value: 'ana@example.com' } }, { mayFail: true });
    expect(result.structuredContent?.status === 'executed', `executed, got ${textOf(result)}`);
    say(`set_value: executed, readback ${JSON.stringify(result.structuredContent.readback.value)}`);

    begin(4, 'press "Send": the person is asked, and says no');
    const pressSend = async () => {
        const now = (await call('observe', { windowId: mail.windowId })).structuredContent;
        const send = find(now, 'button', 'Send');
        return call('act', { windowId: mail.windowId, observationVersion: now.observationVersion, action: { type: 'press', elementId: send.id } }, { mayFail: true });
    };
    answers.push(decline);
    result = await pressSend();
    expect(result.isError === true, 'a refusal');
    say(`the model reads: ${textOf(result).split('\n')[0]}`);

    begin(5, 'press "Send" again: the person allows it, once');
    answers.push(allowOnce);
    result = await pressSend();
    expect(result.structuredContent?.status === 'executed', `executed, got ${textOf(result)}`);
    const title = (await call('observe', { windowId: mail.windowId })).structuredContent.root.name;
    expect(title === 'Message Sent', `the title "Message Sent", got ${title}`);
    say(`executed once; the window is now ${JSON.stringify(title)}`);

    begin(6, 'type the body: the person presses a key, and is asked for the keyboard back');
    seen = (await call('observe', { windowId: mail.windowId })).structuredContent;
    const body = find(seen, 'textarea', 'Message body');
    await call('act', { windowId: mail.windowId, observationVersion: seen.observationVersion, action: { type: 'focus', elementId: body.id } });
    seen = (await call('observe', { windowId: mail.windowId })).structuredContent;
    result = await call('act', { windowId: mail.windowId, observationVersion: seen.observationVersion, action: { type: 'type_text', text: 'Hi Ana, the quarterly numbers are attached below.' } }, { mayFail: true });
    const error = result.structuredContent?.error ?? {};
    expect(result.structuredContent?.status === 'interrupted' && error.code === 'human_takeover', `interrupted human_takeover, got ${textOf(result)}`);
    say(`type_text: interrupted, sent ${error.details.sent} of ${error.details.of} characters`);
    answers.push(giveBack);
    result = await call('resume', {}, { mayFail: true });
    expect(!result.isError, `resume accepted, got ${textOf(result)}`);
    say(`resume: ${textOf(result).split('\n')[0]}`);

    begin(7, 'screenshot of the mail window');
    const shot = await call('screenshot', { windowId: mail.windowId });
    const image = shot.content.find(b => b.type === 'image');
    expect(image?.mimeType === 'image/png', 'a PNG image');
    const file = path.join(outDir, 'mail-window.png');
    fs.writeFileSync(file, Buffer.from(image.data, 'base64'));
    say(`${file}, ${shot.structuredContent.width}x${shot.structuredContent.height}`);

    begin(8, 'open_app com.apple.Terminal (never: no question), then com.apple.Notes');
    result = await call('open_app', { bundleId: 'com.apple.Terminal' }, { mayFail: true });
    expect(result.isError && /app_blocked/.test(textOf(result)), `app_blocked, got ${textOf(result)}`);
    say(`Terminal: ${textOf(result).split('\n')[1]}`);
    answers.push(allowOnce);
    result = await call('open_app', { bundleId: 'com.apple.Notes' }, { mayFail: true });
    expect(result.structuredContent?.status === 'executed', `executed, got ${textOf(result)}`);
    say(`Notes: executed, ${result.structuredContent.windows.length} window(s)`);
}

try {
    await story();
    await client.close();
    console.log('demo: every step answered as expected');
} catch (failure) {
    console.log(`demo FAILED at ${failure.message.startsWith('step') ? failure.message : `step ${step}: ${failure.message}`}`);
    await client.close().catch(() => {});
    const tail = fs.readFileSync(serverLogPath, 'utf8').trimEnd().split('\n').slice(-10).join('\n');
    if (tail) console.log(`the end of the server's log (${serverLogPath}):\n${tail}`);
    process.exit(1);
}
