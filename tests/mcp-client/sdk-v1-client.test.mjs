// quillmere-mcp --sim driven by the official MCP TypeScript SDK's v1 client
// (@modelcontextprotocol/sdk), protocol revision 2025-11-25: the server asks
// the person with elicitation/create, and only their "allow once" lets a
// commit through, once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import {
    ALLOW,
    CANCEL,
    clearances,
    DECLINE,
    DENY_ACCEPTED,
    findElement,
    MAIL,
    mcpBinary,
    serverArgs,
    skipUnlessInstalled,
    tempTrace,
    text
} from './harness.mjs';

skipUnlessInstalled();
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { ElicitRequestSchema } = await import('@modelcontextprotocol/sdk/types.js');

// A client whose person answers each question with the next of `answers`
// (a value, or a function of the request). Records the questions asked.
async function connect({ answers = [], elicitation = true, extra = [] } = {}) {
    const trace = tempTrace();
    const client = new Client(
        { name: 'quillmere-test-v1', version: '1.0.0' },
        { capabilities: elicitation ? { elicitation: { form: {} } } : {} }
    );
    const asked = [];
    if (elicitation) {
        client.setRequestHandler(ElicitRequestSchema, async (request, extraInfo) => {
            asked.push(request.params);
            const answer = answers.shift() ?? DECLINE;
            return typeof answer === 'function' ? answer(request, extraInfo) : answer;
        });
    }
    const transport = new StdioClientTransport({
        command: mcpBinary,
        args: serverArgs(['--helper-trace', trace, ...extra]),
        stderr: 'pipe'
    });
    await client.connect(transport);
    return { client, transport, trace, asked };
}

async function observe(client, windowId = MAIL) {
    const result = await client.callTool({ name: 'observe', arguments: { windowId } });
    assert.equal(result.isError, undefined, text(result));
    return result.structuredContent;
}

async function pressSend(client, signal) {
    const seen = await observe(client);
    const send = findElement(seen, 'button', 'Send');
    return client.callTool(
        {
            name: 'act',
            arguments: {
                windowId: MAIL,
                observationVersion: seen.observationVersion,
                action: { type: 'press', elementId: send.id }
            }
        },
        undefined,
        signal ? { signal } : undefined
    );
}

async function title(client) {
    return (await observe(client)).root.name;
}

test('the tools as the client lists them, with truthful annotations and closed schemas', async () => {
    const { client } = await connect();
    try {
        assert.equal(client.getServerVersion().name, 'quillmere-mcp');
        const { tools } = await client.listTools();
        assert.deepEqual(
            tools.map(t => t.name),
            ['desktop_status', 'list_apps', 'list_windows', 'observe', 'screenshot', 'act', 'open_app', 'resume']
        );
        for (const tool of tools) {
            assert.equal(tool.inputSchema.additionalProperties, false, tool.name);
            const readOnly = ['desktop_status', 'list_apps', 'list_windows', 'observe', 'screenshot'].includes(tool.name);
            assert.equal(tool.annotations.readOnlyHint, readOnly, tool.name);
        }
        assert.equal(tools.find(t => t.name === 'act').annotations.destructiveHint, true);
        assert.ok(tools.find(t => t.name === 'observe').outputSchema);
    } finally {
        await client.close();
    }
});

test('Send refused, the person asked and allows once: executed once, cleared only after the answer', async () => {
    let clearedBeforeAnswer;
    let trace;
    const answer = () => {
        clearedBeforeAnswer = clearances(trace).filter(s => s.cleared.includes('send_external')).length;
        return ALLOW;
    };
    const session = await connect({ answers: [answer] });
    trace = session.trace;
    const { client, asked } = session;
    try {
        const progress = [];
        const seen = await observe(client);
        const send = findElement(seen, 'button', 'Send');
        const result = await client.callTool(
            {
                name: 'act',
                arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'press', elementId: send.id } }
            },
            undefined,
            { onprogress: p => progress.push(p) }
        );
        assert.equal(result.isError, undefined, text(result));
        assert.equal(result.structuredContent.status, 'executed');
        assert.equal(asked.length, 1);
        assert.equal(asked[0].message.split('\n')[0], 'Let the agent press "Send" in "Mail" – "New Message" (send_external)?');
        assert.equal(asked[0].mode, 'form');
        const decision = asked[0].requestedSchema.properties.decision;
        assert.deepEqual(Object.keys(asked[0].requestedSchema.properties), ['decision']);
        assert.deepEqual(decision.oneOf.map(o => o.const), ['allow_once', 'deny']);
        assert.equal(decision.default, undefined);
        assert.ok(progress.length >= 1, 'progress while the person is asked');
        assert.equal(clearedBeforeAnswer, 0, 'no clearance reached the helper before the answer');
        const steps = clearances(trace);
        assert.deepEqual(steps.map(s => s.cleared), [[], ['send_external']]);
        assert.equal(await title(client), 'Message Sent');
        for (const key of ['runId', 'stepId', 'idempotencyKey']) assert.equal(result.structuredContent[key], undefined);
    } finally {
        await client.close();
    }
});

for (const [what, answer] of [
    ['declines', DECLINE],
    ['cancels', CANCEL],
    ['accepts with "deny"', DENY_ACCEPTED]
]) {
    test(`the person ${what}: refused, and the model is told not to retry`, async () => {
        const { client, trace, asked } = await connect({ answers: [answer] });
        try {
            const result = await pressSend(client);
            assert.equal(result.isError, true);
            assert.match(text(result), /Do not retry/);
            assert.equal(asked.length, 1);
            assert.ok(clearances(trace).every(s => s.cleared.length === 0));
            assert.equal(await title(client), 'New Message');
        } finally {
            await client.close();
        }
    });
}

test('a client without elicitation: commits are refused with a message that says so', async () => {
    const { client, trace } = await connect({ elicitation: false });
    try {
        const result = await pressSend(client);
        assert.equal(result.isError, true);
        assert.match(text(result), /cannot ask them/);
        assert.match(text(result), /--allow-kinds/);
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));
    } finally {
        await client.close();
    }
});

test('--allow-kinds is the person clearing a kind in advance', async () => {
    const { client, asked, trace } = await connect({ elicitation: false, extra: ['--allow-kinds', 'send_external'] });
    try {
        const result = await pressSend(client);
        assert.equal(result.structuredContent.status, 'executed', text(result));
        assert.equal(asked.length, 0);
        assert.deepEqual(clearances(trace).map(s => s.cleared), [['send_external']]);
    } finally {
        await client.close();
    }
});

test('desktop_status says whether this client can ask the person, and what becomes of commits', async () => {
    const cases = [
        { elicitation: true, extra: [], canAsk: true, commits: 'asked', line: /clear commits: yes: a step that would commit asks them first$/m },
        { elicitation: true, extra: ['--allow-kinds', 'send_external'], canAsk: true, commits: 'asked', line: /clear commits: yes: .*, except those of the kinds cleared in advance$/m },
        { elicitation: false, extra: [], canAsk: false, commits: 'refused', line: /clear commits: no \(it does not support elicitation forms\): commits are refused; .*--allow-kinds$/m },
        { elicitation: false, extra: ['--allow-kinds', 'send_external'], canAsk: false, commits: 'refused', line: /clear commits: no .*: commits are refused, except those of the kinds cleared in advance$/m }
    ];
    for (const c of cases) {
        const { client } = await connect({ elicitation: c.elicitation, extra: c.extra });
        try {
            const status = await client.callTool({ name: 'desktop_status', arguments: {} });
            const what = `elicitation ${c.elicitation}, ${c.extra.join(' ') || 'nothing cleared'}`;
            assert.equal(status.isError, undefined, text(status));
            assert.equal(status.structuredContent.canAskPerson, c.canAsk, what);
            assert.equal(status.structuredContent.unclearedCommits, c.commits, what);
            assert.deepEqual(status.structuredContent.allowedKinds, c.extra.slice(1), what);
            assert.match(text(status), c.line, what);
        } finally {
            await client.close();
        }
    }
});

test('a tool call carrying a clearance is a schema error that says the person clears commits', async () => {
    const { client, trace } = await connect({ answers: [] });
    try {
        const seen = await observe(client);
        const send = findElement(seen, 'button', 'Send');
        const attempts = [
            { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'press', elementId: send.id }, clearedKinds: ['send_external'] },
            { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'press', elementId: send.id, clearedKinds: ['send_external'] } }
        ];
        for (const args of attempts) {
            const result = await client.callTool({ name: 'act', arguments: args });
            assert.equal(result.isError, true);
            assert.match(text(result), /is not an argument of this tool/);
            assert.match(text(result), /cleared by the person/);
        }
        const open = await client.callTool({ name: 'open_app', arguments: { bundleId: 'com.apple.Notes', envelope: {} } });
        assert.equal(open.isError, true);
        assert.equal(clearances(trace).length, 0, 'nothing reached the helper');
    } finally {
        await client.close();
    }
});

test('a call cancelled while the person is asked: a late yes clears nothing', async () => {
    const controller = new AbortController();
    let release;
    const late = new Promise(resolve => (release = resolve));
    const answer = async () => {
        controller.abort('the model moved on');
        await late;
        return ALLOW;
    };
    const { client, trace } = await connect({ answers: [answer] });
    try {
        await assert.rejects(pressSend(client, controller.signal));
        release();
        await new Promise(resolve => setTimeout(resolve, 300));
        assert.ok(clearances(trace).every(s => s.cleared.length === 0));
        assert.equal(await title(client), 'New Message');
        // The question is closed: the next step is asked afresh, not refused as open.
        const again = await pressSend(client);
        assert.equal(again.isError, true);
        assert.match(text(again), /declined/);
    } finally {
        await client.close();
    }
});

async function typeUntilTakeover(client) {
    const seen = await observe(client);
    const body = findElement(seen, 'textarea', 'Message body');
    const focus = await client.callTool({
        name: 'act',
        arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'focus', elementId: body.id } }
    });
    assert.equal(focus.structuredContent.status, 'executed', text(focus));
    const now = await observe(client);
    const typed = await client.callTool({
        name: 'act',
        arguments: {
            windowId: MAIL,
            observationVersion: now.observationVersion,
            action: { type: 'type_text', text: 'Hi Ana, the quarterly numbers are attached below.' }
        }
    });
    assert.equal(typed.structuredContent.status, 'interrupted', text(typed));
    assert.equal(typed.structuredContent.error.code, 'human_takeover');
    assert.match(text(typed), /call resume/i);
    // Every step waits for resume now.
    const refused = await client.callTool({
        name: 'act',
        arguments: { windowId: MAIL, observationVersion: now.observationVersion, action: { type: 'focus', elementId: body.id } }
    });
    assert.equal(refused.isError, true);
    assert.match(text(refused), /took over/);
    return body;
}

test('the person takes over during type_text; resume asks them, and yes gives the keyboard back', async () => {
    const { client, asked } = await connect({ answers: [{ action: 'accept', content: { decision: 'allow' } }] });
    try {
        const body = await typeUntilTakeover(client);
        const resumed = await client.callTool({ name: 'resume', arguments: {} });
        assert.equal(resumed.isError, undefined, text(resumed));
        assert.equal(asked.at(-1).message.split('\n')[0], 'Let the agent take the keyboard and mouse back?');
        const seen = await observe(client);
        const focus = await client.callTool({
            name: 'act',
            arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'focus', elementId: body.id } }
        });
        assert.equal(focus.structuredContent.status, 'executed', text(focus));
    } finally {
        await client.close();
    }
});

test('the person takes over; resume declined keeps every step refused', async () => {
    const { client } = await connect({ answers: [DECLINE] });
    try {
        const body = await typeUntilTakeover(client);
        const resumed = await client.callTool({ name: 'resume', arguments: {} });
        assert.equal(resumed.isError, true);
        const seen = await observe(client);
        const focus = await client.callTool({
            name: 'act',
            arguments: { windowId: MAIL, observationVersion: seen.observationVersion, action: { type: 'focus', elementId: body.id } }
        });
        assert.equal(focus.isError, true);
        assert.match(text(focus), /took over/);
    } finally {
        await client.close();
    }
});

test('observe passes the client\'s outputSchema check; screenshot is an image; status reads', async () => {
    const { client } = await connect();
    try {
        await client.listTools(); // the client validates structuredContent against the listed outputSchema
        const result = await client.callTool({ name: 'observe', arguments: { windowId: MAIL, maxDepth: 10 } });
        assert.equal(result.structuredContent.windowId, MAIL);
        assert.match(text(result), /button "Send" e[0-9a-f]{16} \[send_external\]/);
        const shot = await client.callTool({ name: 'screenshot', arguments: { windowId: MAIL, maxWidth: 400 } });
        const image = shot.content.find(block => block.type === 'image');
        assert.equal(image.mimeType, 'image/png');
        assert.equal(Buffer.from(image.data, 'base64').subarray(1, 4).toString(), 'PNG');
        assert.match(shot.structuredContent.observationVersion, /^o\d+-[0-9a-f]{16}$/);
        const status = await client.callTool({ name: 'desktop_status', arguments: {} });
        assert.equal(status.structuredContent.agentHasControl, true, text(status));
        assert.equal(JSON.stringify(status.structuredContent).includes('lease-'), false, 'no lease id for the model');
    } finally {
        await client.close();
    }
});

test('the server exits with status 0 when its input ends', async () => {
    const child = spawn(mcpBinary, serverArgs(), { stdio: ['pipe', 'pipe', 'ignore'] });
    const lines = [];
    child.stdout.on('data', chunk => lines.push(...chunk.toString().split('\n').filter(Boolean)));
    child.stdin.write(
        JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '0' } } }) + '\n'
    );
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'list_apps', arguments: {} } }) + '\n');
    child.stdin.end();
    const code = await new Promise(resolve => child.on('exit', resolve));
    assert.equal(code, 0);
    const answers = lines.map(line => JSON.parse(line));
    assert.deepEqual(answers.map(a => a.id), [1, 2]);
    assert.equal(answers[0].result.protocolVersion, '2025-11-25');
});
