// Starts the built Corvane binary (CORVANE_BIN) as an MCP client starts its server, and connects the
// official SDK client to it over stdio. `scene` names a simulated Logic Pro scene file for the server.
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const binary = process.env.CORVANE_BIN;

export async function connectCorvane({ args = [], scene } = {}) {
  assert.ok(binary, 'CORVANE_BIN names the built Corvane binary');
  const env = { ...process.env, LOG_LEVEL: 'error' };
  if (scene !== undefined) env.CORVANE_SIMULATED_SCENE = scene;
  const transport = new StdioClientTransport({ command: binary, args, env, stderr: 'pipe' });
  const client = new Client({ name: 'corvane-e2e', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

// The strip references logic://mixer gives the strips named `names`, once the poller issued them all.
export async function stripReferences(client, names) {
  for (let attempt = 0; attempt < 200; attempt += 1) {
    const { contents } = await client.readResource({ uri: 'logic://mixer' });
    const body = JSON.parse(contents[0].text);
    const strips = Array.isArray(body.strips) ? body.strips : [];
    const refs = names.map((name) => strips.find((row) => row.name === name && typeof row.mixer_strip_ref === 'string'));
    if (refs.every(Boolean)) return Object.fromEntries(refs.map((row) => [row.name, row.mixer_strip_ref]));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return assert.fail(`logic://mixer never issued references for ${names.join(', ')}`);
}
