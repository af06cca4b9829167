// quillmere-mcp on the real Linux desktop of scripts/with-desktop, under the
// SDK's v1 client: the GTK mail composer's Send is refused until the person
// allows it, declined once, then allowed once and pressed once. Skips (77)
// outside a desktop.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { ALLOW, clearances, DECLINE, findElement, helperBinary, mcpBinary, root, skipUnlessInstalled, tempTrace, text } from './harness.mjs';

skipUnlessInstalled();
if (!process.env.DISPLAY) {
    console.log('SKIP: no desktop: DISPLAY is not set (run in scripts/with-desktop)');
    process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { ElicitRequestSchema } = await import('@modelcontextprotocol/sdk/types.js');

// The composer, with a title of its own; resolves once its window is on the
// accessibility bus and managed. Collects what it logs ("sent TO").
async function startComposer(title) {
    const app = spawn(path.join(root, 'tests', 'apps', 'gtk3_mail.py'), ['--title', title], { stdio: ['ignore', 'pipe', 'ignore'] });
    const logged = [];
    let ready;
    const shown = new Promise(resolve => (ready = resolve));
    app.stdout.on('data', chunk => {
        for (const line of chunk.toString().split('\n').filter(Boolean)) {
            logged.push(line);
            if (line === 'ready') ready();
        }
    });
    await shown;
    const waited = spawnSync(path.join(root, 'tests', 'tools', 'a11y-ready'), ['--managed', '--timeout', '20', title], { stdio: 'ignore' });
    assert.equal(waited.status, 0, `the window ${title} did not show`);
    return { app, logged };
}

test('Send on the GTK mail composer: declined, then allowed once and pressed once', async () => {
    const title = `MCP Message ${process.pid}`;
    const { app, logged } = await startComposer(title);
    const trace = tempTrace();
    const answers = [DECLINE, ALLOW];
    const asked = [];
    const client = new Client({ name: 'quillmere-desktop-test', version: '1.0.0' }, { capabilities: { elicitation: { form: {} } } });
    client.setRequestHandler(ElicitRequestSchema, async request => {
        asked.push(request.params.message);
        return answers.shift();
    });
    // The SDK passes a server only HOME, PATH and a few more unless told: the
    // desktop's DISPLAY and buses must be handed on, as docs/mcp.md says.
    await client.connect(
        new StdioClientTransport({ command: mcpBinary, args: ['--helper', helperBinary, '--helper-trace', trace], env: { ...process.env }, stderr: 'inherit' })
    );
    try {
        const listing = (await client.callTool({ name: 'list_windows', arguments: { pid: app.pid } })).structuredContent;
        const window = listing.windows.find(w => w.title === title);
        assert.ok(window, `the composer's window in ${JSON.stringify(listing)}`);
        const observe = async () => (await client.callTool({ name: 'observe', arguments: { windowId: window.windowId } })).structuredContent;
        let seen = await observe();
        const to = findElement(seen, 'textfield', 'To:');
        const filled = await client.callTool({
            name: 'act',
            arguments: { windowId: window.windowId, observationVersion: seen.observationVersion, action: { type: 'set_value', elementId: to.id, value: 'ana@example.com' } }
        });
        assert.equal(filled.structuredContent.status, 'executed', text(filled));

        const press = async () => {
            seen = await observe();
            const send = findElement(seen, 'button', 'Send');
            assert.equal(send.commitKind, 'send_external');
            return client.callTool({
                name: 'act',
                arguments: { windowId: window.windowId, observationVersion: seen.observationVersion, action: { type: 'press', elementId: send.id } }
            });
        };
        const declined = await press();
        assert.equal(declined.isError, true);
        assert.match(text(declined), /Do not retry/);
        assert.ok(!logged.some(line => line.startsWith('sent')), 'nothing sent after a decline');

        const allowed = await press();
        assert.equal(allowed.structuredContent.status, 'executed', text(allowed));
        assert.match(asked[0], new RegExp(`^Let the agent press "Send" in .* – "${title}" \\(send_external\\)\\?`));
        const deadline = Date.now() + 5000;
        while (!logged.includes('sent ana@example.com') && Date.now() < deadline) await new Promise(r => setTimeout(r, 50));
        assert.deepEqual(logged.filter(line => line.startsWith('sent')), ['sent ana@example.com']);
        assert.deepEqual(
            clearances(trace).map(s => s.cleared),
            [[], [], [], ['send_external']]
        );
    } finally {
        await client.close();
        app.kill();
    }
});
