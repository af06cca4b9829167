// Shared by the MCP client tests: where the binaries are, starting
// quillmere-mcp under one of the official SDK clients, and reading the
// server's helper trace (--helper-trace), which shows what the helper was
// sent: the only proof that a clearance reached it, and when.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = process.env.QH_SOURCE_DIR ?? path.resolve(here, '..', '..');
const build = path.join(root, 'build');
export const mcpBinary = process.env.QH_MCP_BINARY ?? path.join(build, 'quillmere-mcp');
export const simBinary = process.env.QH_SIM_BINARY ?? path.join(build, 'quillmere-helper-sim');
export const helperBinary = process.env.QH_HELPER_BINARY ?? path.join(build, 'quillmere-helper');

// The SDKs come from npm (scripts/bootstrap runs npm ci here); without them
// the tests cannot run, which ctest counts as skipped (77).
export function skipUnlessInstalled() {
    for (const pkg of ['sdk', 'client']) {
        if (!fs.existsSync(path.join(here, 'node_modules', '@modelcontextprotocol', pkg, 'package.json'))) {
            console.log(`SKIP: @modelcontextprotocol/${pkg} is not installed (npm ci in tests/mcp-client)`);
            process.exit(77);
        }
    }
    for (const binary of [mcpBinary, simBinary]) {
        if (!fs.existsSync(binary)) {
            console.log(`SKIP: ${binary} is not built`);
            process.exit(77);
        }
    }
}

// The mail window of the demo scene, its Send button and its body.
export const MAIL = 'w4711';

export function tempTrace() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-mcp-test-'));
    return path.join(dir, 'helper-trace.txt');
}

// The requests the server sent the helper, in order, from its trace.
export function helperRequests(tracePath) {
    if (!fs.existsSync(tracePath)) return [];
    return fs
        .readFileSync(tracePath, 'utf8')
        .split('\n')
        .filter(line => line.startsWith('> '))
        .map(line => JSON.parse(line.slice(2)));
}

// The clearedKinds of every act and open_app step the helper was sent.
export function clearances(tracePath) {
    return helperRequests(tracePath)
        .filter(r => r.op === 'act' || r.op === 'open_app')
        .map(r => ({ op: r.op, cleared: r.args.envelope.clearedKinds ?? [] }));
}

export function serverArgs(extra = []) {
    return ['--sim', '--helper', simBinary, ...extra];
}

export function findElement(observation, role, name) {
    const stack = [observation.root];
    while (stack.length) {
        const node = stack.pop();
        if (node.role === role && node.name === name) return node;
        stack.push(...(node.children ?? []));
    }
    throw new Error(`no ${role} named ${name}`);
}

export function text(result) {
    return result.content
        .filter(block => block.type === 'text')
        .map(block => block.text)
        .join('\n');
}

export const ALLOW = { action: 'accept', content: { decision: 'allow_once' } };
export const DENY_ACCEPTED = { action: 'accept', content: { decision: 'deny' } };
export const DECLINE = { action: 'decline' };
export const CANCEL = { action: 'cancel' };
