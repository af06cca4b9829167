// quillmere-mcp --sim driven by the official MCP TypeScript SDK's v2 client
// (@modelcontextprotocol/client), in both revisions: 2026-07-28, where the
// question is an input_required result answered by calling again with
// inputResponses and the requestState echoed, and 2025-11-25.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import { ALLOW, CANCEL, clearances, DECLINE, findElement, MAIL, mcpBinary, serverArgs, skipUnlessInstalled, tempTrace, text } from './harness.mjs';

skipUnlessInstalled();
const { Client } = await import('@modelcontextprotocol/client');
const { StdioClientTransport } = await import('@modelcontextprotocol/client/stdio');

const MODERN = '2026-07-28';

// The server on plain lines, for what no SDK lets a test do.
class RawClient {
    constructor(args) {
        this.child = spawn(mcpBinary, args, { stdio: ['pipe', 'pipe', 'ignore'] });
        this.waiting = new Map();
        let pending = '';
        this.child.stdout.on('data', chunk => {
            pending += chunk.toString();
            let end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const message = JSON.parse(pending.slice(0, end));
                pending = pending.slice(end + 1);
                this.waiting.get(message.id)?.(message);
            }
        });
    }
    send(message) {
        this.child.stdin.write(JSON.stringify(message) + '\n');
    }
    call(id, method, params) {
        return new Promise(resolve => {
            this.waiting.set(id, resolve);
            this.send({ jsonrpc: '2.0', id, method, params });
        });
    }
    close() {
        this.child.stdin.end();
        return new Promise(resolve => this.child.on('exit', resolve));
    }
}

async function connect({ answers = [], modern = true, elicitation = true, extra = [] } = {}) {
    const trace = tempTrace();
    const client = new Client(
        { name: 'quillmere-test-v2', version: '2.0.0' },
        {
            capabilities: elicitation ? { elicitation: { form: {} } } : {},
            ...(modern ? { versionNegotiation: { mode: { pin: MODERN } } } : {})
        }
    );
    const asked = [];
    if (elicitation) {
        client.setRequestHandler('elicitation/create', async request => {
            asked.push(request.params);
            const answer = answers.shift() ?? DECLINE;
            return typeof answer === 'function' ? answer(request) : answer;
        });
    }
    const transport = new StdioClientTransport({ command: mcpBinary, args: serverArgs(['--helper-trace', trace, ...extra]), stderr: 'pipe' });
    await client.connect(transport);
    return { client, trace, asked };
}

async function planSend(client) {
    const seen = (await client.callTool({ name: 'observe', arguments: { windowId: MAIL } })).structuredContent;
    const send = findElement(seen, 'button', 'Send');
    return { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'press', elementId: send.id } };
}

async function title(client) {
    return (await client.callTool({ name: 'observe', arguments: { windowId: MAIL } })).structuredContent.root.name;
}

test('2026-07-28: discover, then Send asked as input_required; allow once executes it once', async () => {
    let clearedBeforeAnswer;
    let trace;
    const session = await connect({
        answers: [
            () => {
                clearedBeforeAnswer = clearances(trace).filter(s => s.cleared.length).length;
                return ALLOW;
            }
        ]
    });
    trace = session.trace;
    const { client, asked } = session;
    try {
        assert.equal(client.getNegotiatedProtocolVersion(), MODERN);
        assert.equal(client.getProtocolEra(), 'modern');
        const discovered = await client.discover();
        assert.deepEqual(discovered.supportedVersions, [MODERN]);
        await client.listTools();
        const result = await client.callTool({ name: 'act', arguments: await planSend(client) });
        assert.equal(result.structuredContent.status, 'executed', text(result));
        assert.equal(asked.length, 1);
        assert.match(asked[0].message, /^Let the agent press "Send" in "Mail" – "New Message" \(send_external\)\?/);
        assert.equal(clearedBeforeAnswer, 0);
        assert.deepEqual(clearances(trace).map(s => s.cleared), [[], ['send_external']]);
        assert.equal(await title(client), 'Message Sent');
    } finally {
        await client.close();
    }
});

for (const [what, answer] of [
    ['declines', DECLINE],
    ['cancels', CANCEL]
]) {
    test(`2026-07-28: the person ${what}: refused, nothing cleared`, async () => {
        const { client, trace } = await connect({ answers: [answer] });
        try {
            const result = await client.callTool({ name: 'act', arguments: await planSend(client) });
            assert.equal(result.isError, true);
            assert.match(text(result), /Do not retry/);
            assert.ok(clearances(trace).every(s => s.cleared.length === 0));
        } finally {
            await client.close();
        }
    });
}

test('2026-07-28: forged and replayed inputResponses clear nothing; the question is asked again', async () => {
    const { client, trace } = await connect();
    try {
        const args = await planSend(client);
        const manual = { allowInputRequired: true };
        // An accept for a question never asked, under a state never given.
        const forged = await client.callTool(
            { name: 'act', arguments: args, inputResponses: { 'person-1': ALLOW }, requestState: 'f'.repeat(48) },
            manual
        );
        assert.equal(forged.resultType, 'input_required');
        const [key] = Object.keys(forged.inputRequests);
        assert.equal(forged.inputRequests[key].method, 'elicitation/create');
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));

        // The real state with an answer under another key: asked again, under a new state.
        const wrongKey = await client.callTool(
            { name: 'act', arguments: args, inputResponses: { other: ALLOW }, requestState: forged.requestState },
            manual
        );
        assert.equal(wrongKey.resultType, 'input_required');
        assert.notEqual(wrongKey.requestState, forged.requestState);

        // The state of one step with the arguments of another: not this step's question.
        const otherStep = { ...args, action: { type: 'press', elementId: 'e0000000000000000' } };
        const [newKey] = Object.keys(wrongKey.inputRequests);
        const crossed = await client.callTool(
            { name: 'act', arguments: otherStep, inputResponses: { [newKey]: ALLOW }, requestState: wrongKey.requestState },
            manual
        );
        assert.equal(crossed.isError, true);
        assert.match(text(crossed), /question to the person is open/);

        // The person declines; replaying the same state with an accept afterwards is ignored.
        const declined = await client.callTool(
            { name: 'act', arguments: args, inputResponses: { [newKey]: DECLINE }, requestState: wrongKey.requestState },
            manual
        );
        assert.equal(declined.isError, true);
        const replayed = await client.callTool(
            { name: 'act', arguments: args, inputResponses: { [newKey]: ALLOW }, requestState: wrongKey.requestState },
            manual
        );
        // A used state is no answer: the call runs anew (and meets a new lease's stale version, or is asked again).
        assert.ok(replayed.resultType === 'input_required' || replayed.isError, JSON.stringify(replayed));
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));
        assert.equal(await title(client).catch(() => 'New Message'), 'New Message');
    } finally {
        await client.close();
    }
});

test('2026-07-28: a question whose call was cancelled clears nothing later (raw lines)', async () => {
    // The SDK gives no handle on a request id, so this client writes the lines itself.
    const trace = tempTrace();
    const server = new RawClient(serverArgs(['--helper-trace', trace]));
    try {
        const meta = {
            'io.modelcontextprotocol/protocolVersion': MODERN,
            'io.modelcontextprotocol/clientCapabilities': { elicitation: { form: {} } }
        };
        const seen = (await server.call('o', 'tools/call', { name: 'observe', arguments: { windowId: MAIL }, _meta: meta })).result;
        const send = findElement(seen.structuredContent, 'button', 'Send');
        const args = { windowId: MAIL, observationVersion: seen.structuredContent.observationVersion, action: { type: 'press', elementId: send.id } };
        const asked = (await server.call('a1', 'tools/call', { name: 'act', arguments: args, _meta: meta })).result;
        assert.equal(asked.resultType, 'input_required');
        const [key] = Object.keys(asked.inputRequests);
        server.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'a1', reason: 'moved on' } });
        const late = (
            await server.call('a2', 'tools/call', { name: 'act', arguments: args, inputResponses: { [key]: ALLOW }, requestState: asked.requestState, _meta: meta })
        ).result;
        // The cancelled question is gone: the call runs anew, and is asked again or refused as stale.
        assert.ok(late.resultType === 'input_required' || late.isError, JSON.stringify(late));
        assert.notEqual(late.structuredContent?.status, 'executed');
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));
    } finally {
        await server.close();
    }
});

test('2026-07-28: a client without elicitation is refused with a message that says so', async () => {
    const { client } = await connect({ elicitation: false });
    try {
        const result = await client.callTool({ name: 'act', arguments: await planSend(client) });
        assert.equal(result.isError, true);
        assert.match(text(result), /cannot ask them/);
    } finally {
        await client.close();
    }
});

test('2025-11-25 with the v2 client: asked with elicitation/create, allow once executes', async () => {
    const { client, trace, asked } = await connect({ modern: false, answers: [ALLOW] });
    try {
        assert.equal(client.getNegotiatedProtocolVersion(), '2025-11-25');
        const result = await client.callTool({ name: 'act', arguments: await planSend(client) });
        assert.equal(result.structuredContent.status, 'executed', text(result));
        assert.equal(asked.length, 1);
        assert.deepEqual(clearances(trace).map(s => s.cleared), [[], ['send_external']]);
    } finally {
        await client.close();
    }
});

test('2026-07-28: observe validated against its outputSchema; screenshot is an image', async () => {
    const { client } = await connect();
    try {
        await client.listTools();
        const result = await client.callTool({ name: 'observe', arguments: { windowId: MAIL } });
        assert.equal(result.structuredContent.windowId, MAIL);
        const shot = await client.callTool({ name: 'screenshot', arguments: { windowId: MAIL, maxWidth: 200 } });
        assert.equal(shot.content[0].type, 'image');
        assert.equal(shot.content[0].mimeType, 'image/png');
    } finally {
        await client.close();
    }
});
