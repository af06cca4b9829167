// quillmere-mcp --sim under the official SDK v1 client, in the situations
// where trust is easiest to lose: the person's answer about one button used
// for another, a step held back until they answer, a question the client
// cannot or does not put to them, the client's own app, and the errors and
// oversized requests that every client must get an answer to.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { ALLOW, clearances, DECLINE, findElement, helperRequests, MAIL, mcpBinary, root, simBinary, skipUnlessInstalled, tempTrace, text } from './harness.mjs';

skipUnlessInstalled();
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { ElicitRequestSchema } = await import('@modelcontextprotocol/sdk/types.js');

const tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-mcp-trust-'));

// The demo scene, with the mail window's Send button given a ref and an
// Update button (an edit_record commit) beside it; `change` edits the rest.
function scene(change = () => {}) {
    const data = JSON.parse(fs.readFileSync(path.join(root, 'data', 'demo-scene.json'), 'utf8'));
    const mail = data.apps.find(app => app.pid === 410).windows[0].element;
    mail.children.find(child => child.title === 'Send').ref = 'mail-send';
    mail.children.push({
        role: 'AXButton',
        title: 'Update',
        frame: [700, 100, 60, 24],
        actions: ['AXPress'],
        onPress: [{ do: 'set', ref: 'mail-window', attribute: 'AXTitle', value: 'Record Updated' }]
    });
    change(data);
    const file = path.join(tempDir, `scene-${Math.random().toString(16).slice(2)}.json`);
    fs.writeFileSync(file, JSON.stringify(data));
    return file;
}

async function connect({ answers = [], extra = [], sceneFile = scene(), command = mcpBinary, prefix = [] } = {}) {
    const trace = tempTrace();
    const client = new Client({ name: 'quillmere-trust-v1', version: '1.0.0' }, { capabilities: { elicitation: { form: {} } } });
    const asked = [];
    client.setRequestHandler(ElicitRequestSchema, async (request, extraInfo) => {
        asked.push(request.params);
        const answer = answers.shift() ?? DECLINE;
        return typeof answer === 'function' ? answer(request, extraInfo) : answer;
    });
    const transport = new StdioClientTransport({
        command,
        args: [...prefix, '--sim', sceneFile, '--helper', simBinary, '--helper-trace', trace, ...extra],
        stderr: 'pipe'
    });
    await client.connect(transport);
    await client.listTools(); // from here on the client checks structuredContent against outputSchema
    return { client, trace, asked };
}

async function observe(client, windowId = MAIL) {
    const result = await client.callTool({ name: 'observe', arguments: { windowId } });
    assert.equal(result.isError, undefined, text(result));
    return result.structuredContent;
}

async function press(client, name) {
    const seen = await observe(client);
    const button = findElement(seen, 'button', name);
    return client.callTool({
        name: 'act',
        arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'press', elementId: button.id } }
    });
}

// A harmless step: focus the message body.
async function focusBody(client) {
    const seen = await observe(client);
    const body = findElement(seen, 'textarea', 'Message body');
    return client.callTool({
        name: 'act',
        arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'focus', elementId: body.id } }
    });
}

async function title(client) {
    return (await observe(client)).root.name;
}

test('the person allowed "Send"; it became "Send to all customers" before the press: refused, nothing sent', async () => {
    // The rename lands while the person is being asked; the person answers
    // only once it has, so it is before the press whatever the machine's speed.
    const sceneFile = scene(data => {
        data.timeline.push({ at: 3, do: 'set', ref: 'mail-send', attribute: 'AXTitle', value: 'Send to all customers' });
    });
    let client;
    const answer = async () => {
        for (;;) {
            const seen = await observe(client);
            try {
                findElement(seen, 'button', 'Send to all customers');
                return ALLOW;
            } catch {
                await new Promise(resolve => setTimeout(resolve, 100));
            }
        }
    };
    const session = await connect({ answers: [answer], sceneFile });
    client = session.client;
    try {
        const result = await press(client, 'Send');
        assert.equal(result.isError, true, text(result));
        assert.match(text(result), /not what the person was shown/);
        assert.match(session.asked[0].message, /"Send"/);
        assert.equal(await title(client), 'New Message', 'the scene shows no press');
        // Whatever reached the helper with the clearance expected the button the person saw.
        for (const request of helperRequests(session.trace).filter(r => r.op === 'act' && r.args.envelope.clearedKinds.includes('send_external')))
            assert.deepEqual(request.args.envelope.expect, { role: 'button', name: 'Send' });
    } finally {
        await client.close();
    }
});

test('an allowed Send reaches the helper expecting the button the person was shown', async () => {
    const { client, trace } = await connect({ answers: [ALLOW] });
    try {
        const result = await press(client, 'Send');
        assert.equal(result.structuredContent.status, 'executed', text(result));
        const cleared = helperRequests(trace).filter(r => r.op === 'act' && r.args.envelope.clearedKinds.includes('send_external'));
        assert.equal(cleared.length, 1);
        assert.deepEqual(cleared[0].args.envelope.expect, { role: 'button', name: 'Send' });
    } finally {
        await client.close();
    }
});

test('an edit_record step is held back until the person answers, and runs only on their yes', async () => {
    for (const [answerName, answer, expectedTitle] of [
        ['declined', DECLINE, 'New Message'],
        ['allowed', ALLOW, 'Record Updated']
    ]) {
        let client;
        let before;
        const session = await connect({
            answers: [
                async request => {
                    before = { title: await title(client), cleared: clearances(session.trace).filter(s => s.cleared.includes('edit_record')).length, message: request.params.message };
                    return answer;
                }
            ]
        });
        client = session.client;
        try {
            const result = await press(client, 'Update');
            assert.equal(session.asked.length, 1, answerName);
            assert.match(before.message, /\(edit_record\)/, answerName);
            assert.equal(before.title, 'New Message', `${answerName}: nothing ran before the answer`);
            assert.equal(before.cleared, 0, `${answerName}: no clearance before the answer`);
            assert.equal(await title(client), expectedTitle, `${answerName}: ${text(result)}`);
        } finally {
            await client.close();
        }
    }
});

test('an observe error reaches the model as the helper\'s reason, not as a schema error', async () => {
    const { client } = await connect();
    try {
        const result = await client.callTool({ name: 'observe', arguments: { windowId: 'w9999' } });
        assert.equal(result.isError, true);
        assert.equal(result.structuredContent, undefined);
        assert.match(text(result), /^window_not_found: /);
        assert.match(text(result), /list_windows/);
    } finally {
        await client.close();
    }
});

test('a request over 4 MiB is answered under its own id at once', async () => {
    const { client } = await connect();
    try {
        const seen = await observe(client);
        const started = Date.now();
        await assert.rejects(
            client.callTool(
                {
                    name: 'act',
                    arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'type_text', text: 'x'.repeat(5 << 20) } }
                },
                undefined,
                { timeout: 30000 }
            ),
            error => error.code === -32600 && /over \d+ bytes/.test(error.message)
        );
        assert.ok(Date.now() - started < 30000);
        assert.equal(await title(client), 'New Message', 'the server still serves');
    } finally {
        await client.close();
    }
});

test('a question the client answers with an error closes at once: nothing done, the next step not held up', async () => {
    const { client, trace } = await connect({
        answers: [
            () => {
                throw new Error('this client keeps its questions for a graph with a checkpointer');
            }
        ]
    });
    try {
        const result = await press(client, 'Send');
        assert.equal(result.isError, true);
        assert.match(text(result), /could not put the question to the person/);
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));
        const next = await focusBody(client);
        assert.equal(next.structuredContent?.status, 'executed', text(next));
        assert.equal(await title(client), 'New Message');
    } finally {
        await client.close();
    }
});

test('a question never answered closes at --question-timeout; while open, a step says for how much longer', async () => {
    let opened;
    const open = new Promise(resolve => (opened = resolve));
    const { client, trace } = await connect({
        extra: ['--question-timeout', '2'],
        answers: [
            () => {
                opened();
                return new Promise(() => {}); // never answered
            }
        ]
    });
    try {
        const pending = press(client, 'Send');
        await open;
        const refused = await focusBody(client);
        assert.equal(refused.isError, true);
        assert.match(text(refused), /A question to the person is open.*closes in at most [12] seconds?\./s);
        const result = await pending;
        assert.equal(result.isError, true);
        assert.match(text(result), /no answer/);
        const next = await focusBody(client);
        assert.equal(next.structuredContent?.status, 'executed', text(next));
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));
        assert.equal(await title(client), 'New Message');
    } finally {
        await client.close();
    }
});

// The client's own app: on the simulated Mac the process that starts the
// server is a copy of sh inside a bundle that the scene runs as an app.
test('a window of the MCP client\'s own app is blocked on macOS, unless --no-block-parent', async () => {
    const bundle = path.join(tempDir, 'Client.app');
    const executable = path.join(bundle, 'Contents', 'MacOS', 'Client');
    fs.mkdirSync(path.dirname(executable), { recursive: true });
    fs.copyFileSync('/bin/sh', executable);
    fs.chmodSync(executable, 0o755);
    const sceneFile = scene(data => {
        data.apps.push({
            pid: 990,
            bundleId: 'com.example.Client',
            name: 'Client',
            bundlePath: bundle,
            executablePath: executable,
            windows: [{ number: 9990, element: { role: 'AXWindow', subrole: 'AXStandardWindow', title: 'Allow the agent?', frame: [10, 10, 300, 200], children: [{ role: 'AXButton', title: 'Allow', frame: [20, 150, 60, 24], actions: ['AXPress'] }] } }]
        });
    });
    // sh runs the server as its child and waits, so the server's parent is the bundle's executable.
    const prefix = ['-c', '"$0" "$@"; exit $?', mcpBinary];
    for (const [extra, blocked] of [
        [[], true],
        [['--no-block-parent'], false]
    ]) {
        const { client } = await connect({ command: executable, prefix, extra, sceneFile });
        try {
            const result = await client.callTool({ name: 'observe', arguments: { windowId: 'w9990' } });
            assert.equal(result.isError === true, blocked, text(result));
            if (blocked) assert.match(text(result), /^app_blocked: /);
            const apps = await client.callTool({ name: 'list_apps', arguments: {} });
            const client990 = apps.structuredContent.apps.find(app => app.pid === 990);
            assert.equal(client990.blocked, blocked);
            // Other apps stay readable.
            assert.equal((await client.callTool({ name: 'observe', arguments: { windowId: MAIL } })).isError, undefined);
        } finally {
            await client.close();
        }
    }
});
