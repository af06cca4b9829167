// What quillmere-mcp adds to a round trip: `observe` and `act` (a focus, an
// element action that always executes) sent one at a time, N times each,
// straight to quillmere-helper-sim as a broker sends them, and as MCP
// tools/call lines to quillmere-mcp --sim, in one run on the same scene. Both
// clients write and read plain lines, so the difference is the server's:
// JSON-RPC, argument checks, the envelope, the text form, and its own round
// trip to the helper. Prints medians, means and the ratio.
//
//   node bench/mcp_round_trip.mjs [MCP_BINARY SIM_BINARY] [N]
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const mcp = process.argv[2] ?? path.join(root, 'build', 'quillmere-mcp');
const sim = process.argv[3] ?? path.join(root, 'build', 'quillmere-helper-sim');
const rounds = Number(process.argv[4] ?? 300);
const WINDOW = 'w4711';

class Lines {
    constructor(command, args) {
        this.child = spawn(command, args, { stdio: ['pipe', 'pipe', 'ignore'] });
        this.queue = [];
        this.waiters = [];
        let pending = '';
        this.child.stdout.on('data', chunk => {
            pending += chunk.toString();
            let end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const line = JSON.parse(pending.slice(0, end));
                pending = pending.slice(end + 1);
                const waiter = this.waiters.shift();
                if (waiter) waiter(line);
                else this.queue.push(line);
            }
        });
    }
    next() {
        return this.queue.length ? Promise.resolve(this.queue.shift()) : new Promise(resolve => this.waiters.push(resolve));
    }
    async ask(message, isAnswer) {
        this.child.stdin.write(JSON.stringify(message) + '\n');
        for (;;) {
            const line = await this.next();
            if (isAnswer(line)) return line;
        }
    }
    close() {
        this.child.stdin.end();
        return new Promise(resolve => this.child.on('exit', resolve));
    }
}

async function time(count, once) {
    const samples = [];
    for (let i = 0; i < count; i++) {
        const started = process.hrtime.bigint();
        await once(i);
        samples.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    samples.sort((a, b) => a - b);
    return { median: samples[Math.floor(samples.length / 2)], mean: samples.reduce((a, b) => a + b, 0) / samples.length };
}

function findBody(node) {
    if (node.role === 'textarea') return node;
    for (const child of node.children ?? []) {
        const found = findBody(child);
        if (found) return found;
    }
    return undefined;
}

async function direct() {
    const helper = new Lines(sim, []);
    await helper.next(); // ready
    let n = 0;
    const request = (op, args) => {
        const id = `b${++n}`;
        return helper.ask({ id, op, args }, line => line.id === id);
    };
    await request('lease', { op: 'acquire', leaseId: 'bench' });
    const seen = (await request('observe', { windowId: WINDOW })).result;
    const body = findBody(seen.root);
    const observe = await time(rounds, () => request('observe', { windowId: WINDOW }));
    const expires = new Date(Date.now() + 3600_000).toISOString();
    const act = await time(rounds, i =>
        request('act', {
            envelope: { runId: 'bench', stepId: `s${i}`, idempotencyKey: `bench/s${i}`, leaseId: 'bench', windowId: WINDOW, observationVersion: seen.observationVersion, expiresAt: expires, clearedKinds: [] },
            action: { type: 'focus', elementId: body.id }
        }).then(answer => {
            if (answer.result.status !== 'executed') throw new Error(JSON.stringify(answer));
        })
    );
    await helper.close();
    return { observe, act };
}

async function throughMcp() {
    const server = new Lines(mcp, ['--sim', '--helper', sim]);
    let n = 0;
    const meta = {
        'io.modelcontextprotocol/protocolVersion': '2026-07-28',
        'io.modelcontextprotocol/clientCapabilities': { elicitation: { form: {} } }
    };
    const tool = (name, args) => {
        const id = ++n;
        return server
            .ask({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args, _meta: meta } }, line => line.id === id)
            .then(line => line.result);
    };
    const seen = (await tool('observe', { windowId: WINDOW })).structuredContent;
    const body = findBody(seen.root);
    const observe = await time(rounds, () => tool('observe', { windowId: WINDOW }));
    const act = await time(rounds, () =>
        tool('act', { windowId: WINDOW, observationVersion: seen.observationVersion, action: { type: 'focus', elementId: body.id } }).then(result => {
            if (result.structuredContent?.status !== 'executed') throw new Error(JSON.stringify(result));
        })
    );
    await server.close();
    return { observe, act };
}

const helperTimes = await direct();
const mcpTimes = await throughMcp();
const ms = value => `${value.toFixed(3)} ms`;
console.log(`${rounds} round trips each, one at a time, on the demo scene's mail window (${WINDOW})`);
console.log('operation  helper median / mean        quillmere-mcp median / mean   ratio of medians');
for (const op of ['observe', 'act']) {
    const h = helperTimes[op];
    const m = mcpTimes[op];
    console.log(`${op.padEnd(9)}  ${ms(h.median).padStart(10)} / ${ms(h.mean).padStart(10)}   ${ms(m.median).padStart(10)} / ${ms(m.mean).padStart(10)}   ${(m.median / h.median).toFixed(2)}`);
}
