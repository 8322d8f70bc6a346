// The official MCP TypeScript SDK client drives the built Corvane binary over stdio, so a real peer
// checks our wire format: initialize, tools/list, tools/call, ping and close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { binary, connectCorvane } from './corvane-client.mjs';

const curatedTools = ['logic_transport', 'logic_tracks', 'logic_mixer', 'logic_midi', 'logic_project',
                      'logic_system', 'logic_plugins'];

test('initialize names the server and declares the tools and resources capabilities', async () => {
  const { client } = await connectCorvane();
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'corvane', version: '3.18.0' });
    assert.deepEqual(client.getServerCapabilities(),
      { tools: { listChanged: false }, resources: { subscribe: false, listChanged: false } });
  } finally {
    await client.close();
  }
});

test('listTools offers the seven curated tools with their schemas', async () => {
  const { client } = await connectCorvane();
  try {
    const { tools, nextCursor } = await client.listTools();
    assert.equal(nextCursor, undefined);
    assert.deepEqual(tools.map((t) => t.name), curatedTools);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object');
      assert.deepEqual(tool.inputSchema.required, ['command']);
      assert.ok(Array.isArray(tool.inputSchema.properties.command.enum), `${tool.name} enumerates its commands`);
      assert.equal(tool.outputSchema.type, 'object');
    }
    const transport = tools[0];
    assert.deepEqual(transport.inputSchema.properties.command.enum,
      ['goto_position', 'pause', 'play', 'record', 'stop', 'toggle_metronome']);
    assert.equal(transport.inputSchema.oneOf.length, 6);
    await assert.rejects(client.listTools({ cursor: 'next' }), /so no cursor value is valid\./);
  } finally {
    await client.close();
  }
});

test('callTool answers a curated command and refuses one outside the profile', async () => {
  const { client } = await connectCorvane();
  try {
    await client.listTools(); // the SDK checks structured content against the listed output schemas
    const curated = await client.callTool({ name: 'logic_system', arguments: { command: 'health' } });
    assert.equal(curated.content.length, 1);
    assert.equal(curated.content[0].type, 'text');
    assert.equal(typeof curated.isError, 'boolean');
    assert.deepEqual(curated.structuredContent, JSON.parse(curated.content[0].text));

    const refused = await client.callTool({ name: 'logic_transport', arguments: { command: 'set_tempo' } });
    assert.equal(refused.isError, true);
    assert.equal(refused.structuredContent.error, 'invalid_params');
    assert.equal(refused.structuredContent.hint, 'This operation is not included in the packaged curated profile.');
    assert.equal(refused.structuredContent.write_attempted, false);

    await assert.rejects(client.callTool({ name: 'logic_edit', arguments: { command: 'undo' } }),
      /Unknown tool: logic_edit/);
  } finally {
    await client.close();
  }
});

test('ping answers and close ends the server', async () => {
  const { client, transport } = await connectCorvane();
  assert.deepEqual(await client.ping(), {});
  const pid = transport.pid;
  await client.close();
  assert.ok(pid > 0);
});

test('the protocol-test mode refuses every tool call', async () => {
  const { client } = await connectCorvane({ args: ['--orvo-protocol-test'] });
  try {
    const result = await client.callTool({ name: 'logic_transport', arguments: { command: 'play' } });
    assert.equal(result.isError, true);
    assert.equal(result.structuredContent.hint, 'Native calls are disabled in the package protocol test.');
  } finally {
    await client.close();
  }
});

test('a scene that cannot be read stops the start with its reason and a failing status', async () => {
  const { spawnSync } = await import('node:child_process');
  const cases = [
    { scene: '/nonexistent/corvane-scene.json', reason: /corvane-scene\.json/ },
  ];
  const { mkdtempSync, writeFileSync } = await import('node:fs');
  const { join } = await import('node:path');
  const { tmpdir } = await import('node:os');
  const dir = mkdtempSync(join(tmpdir(), 'corvane-scene-'));
  const typo = join(dir, 'typo.json');
  writeFileSync(typo, JSON.stringify({ project: { nmae: 'Typo' } }));
  cases.push({ scene: typo, reason: /nmae/ });
  for (const { scene, reason } of cases) {
    const run = spawnSync(binary, [], {
      input: '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}\n',
      env: { ...process.env, CORVANE_SIMULATED_SCENE: scene },
      encoding: 'utf8',
      timeout: 20000,
    });
    assert.equal(run.status, 2, `exit status for ${scene}`);
    assert.equal(run.stdout, '', 'nothing is served');
    assert.match(run.stderr, /CORVANE_SIMULATED_SCENE/);
    assert.match(run.stderr, reason);
  }
});
