// The official MCP SDK client reads the logic:// resources of the shipped Corvane entry over stdio:
// both lists in order, no subscriptions, and the qualification pair (the operation catalogue and the
// track list with a track_ref per row).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connectCorvane } from './corvane-client.mjs';

test('both resource lists answer in order as one page', async () => {
  const { client } = await connectCorvane();
  try {
    const { resources, nextCursor } = await client.listResources();
    assert.equal(nextCursor, undefined);
    assert.equal(resources.length, 19);
    assert.equal(resources[0].name, 'System Health');
    assert.equal(resources[0].uri, 'logic://system/health');
    assert.equal(resources[18].name, 'Workflow Skills Schema');
    for (const r of resources) {
      assert.equal(r.mimeType, 'application/json');
      assert.deepEqual(r.annotations.audience, ['assistant']);
      assert.equal(r.annotations.lastModified, '2026-09-28T00:00:00Z');
    }
    const templates = await client.listResourceTemplates();
    assert.equal(templates.nextCursor, undefined);
    assert.equal(templates.resourceTemplates.length, 12);
    assert.equal(templates.resourceTemplates[0].uriTemplate, 'logic://tracks/{index}');
    assert.equal(templates.resourceTemplates[11].uriTemplate, 'logic://system/operations');
    for (const t of templates.resourceTemplates) assert.equal(t.annotations, undefined);
    await assert.rejects(client.listResources({ cursor: 'next' }), /cursor/);
  } finally {
    await client.close();
  }
});

test('resources/subscribe is an unknown method', async () => {
  const { client } = await connectCorvane();
  try {
    await assert.rejects(client.request({ method: 'resources/subscribe', params: { uri: 'logic://tracks' } },
      (await import('@modelcontextprotocol/sdk/types.js')).EmptyResultSchema), (error) => error.code === -32601);
  } finally {
    await client.close();
  }
});

test('the qualification pair answers: the operation catalogue and the tracks with their references', async () => {
  const { client } = await connectCorvane();
  try {
    const operations = await client.readResource({ uri: 'logic://system/operations' });
    assert.equal(operations.contents.length, 1);
    assert.equal(operations.contents[0].uri, 'logic://system/operations');
    assert.equal(operations.contents[0].mimeType, 'application/json');
    const catalogue = JSON.parse(operations.contents[0].text);
    assert.equal(catalogue.operation_count, catalogue.operations.length);
    assert.ok(catalogue.operation_count > 100);

    // The poller fills the cache shortly after start; until then the list is the cache's.
    let body;
    for (let attempt = 0; attempt < 50; attempt++) {
      const tracks = await client.readResource({ uri: 'logic://tracks' });
      body = JSON.parse(tracks.contents[0].text);
      if (body.source === 'ax_live') break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(body.source, 'ax_live');
    assert.ok(body.data.length > 0);
    for (const row of body.data) assert.match(row.track_ref, /^trk_/);
    assert.deepEqual(Object.keys(body).slice(0, 3), ['cache_age_sec', 'fetched_at', 'ax_occluded']);
    assert.equal(Object.keys(body).at(-1), 'data');
  } finally {
    await client.close();
  }
});

test('an unknown resource URI is invalid params', async () => {
  const { client } = await connectCorvane();
  try {
    await assert.rejects(client.readResource({ uri: 'logic://nothing' }),
      (error) => error.code === -32602 && /Unknown resource URI: logic:\/\/nothing/.test(error.message));
  } finally {
    await client.close();
  }
});

test('the protocol-test server stays tools-only', async () => {
  const { client } = await connectCorvane({ args: ['--orvo-protocol-test'] });
  try {
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  } finally {
    await client.close();
  }
});

test('the catalogues of the default scene: stock plug-ins inferred, instruments searched, Session Players', async () => {
  const { client } = await connectCorvane();
  try {
    const read = async (uri) => JSON.parse((await client.readResource({ uri })).contents[0].text);
    const plugins = await read('logic://stock-plugins');
    assert.equal(plugins.plugin_count, 104);
    assert.equal(plugins.catalog_source, 'static_catalog');
    assert.equal(plugins.validation.is_valid, true);
    for (const entry of plugins.entries) assert.equal(entry.availability_state, 'inferred');
    const census = await read('logic://stock-plugins/census');
    assert.deepEqual(census.entries_by_state, { inferred: 104 });
    assert.equal(census.logic_version, null);
    const capabilities = await read('logic://stock-plugins/capabilities');
    assert.equal(Object.keys(capabilities).length, 17);
    assert.equal(capabilities.write_side_behavior, 'unchanged; discovery resources are read-only');

    const instruments = await read('logic://stock-instruments');
    assert.equal(instruments.entry_count, 26);
    const drums = await read('logic://stock-instruments/search?query=DRUMS');
    assert.deepEqual(drums.entries.map((e) => e.id), [
      'logic.stock.instrument.drum_kit_designer', 'logic.stock.instrument.drum_machine_designer',
      'logic.stock.instrument.drum_synth', 'logic.stock.instrument.ultrabeat']);
    const players = await read('logic://session-players');
    assert.equal(players.entry_count, 4);
    assert.equal(players.validation.is_valid, true);
  } finally {
    await client.close();
  }
});
