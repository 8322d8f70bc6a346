// The shipped Corvane's logic_system through the official SDK client: the curated diagnostics answer,
// with structured content the SDK checks against the listed output schema.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connectCorvane } from './corvane-client.mjs';

test('health, permissions, refresh_cache and the trace reads answer through the SDK', async () => {
  const { client } = await connectCorvane();
  try {
    const { tools } = await client.listTools();
    const system = tools.find((t) => t.name === 'logic_system');
    assert.ok(system.description.startsWith('Diagnostics, help, and saga coordination for the Corvane server. Commands: health,'));
    assert.deepEqual([...system.inputSchema.properties.command.enum].sort(),
      ['get_trace', 'health', 'list_recent_traces', 'permissions', 'refresh_cache']);

    const health = await client.callTool({ name: 'logic_system', arguments: { command: 'health' } });
    assert.equal(health.isError, false);
    const report = JSON.parse(health.content[0].text);
    assert.deepEqual(health.structuredContent, report);
    assert.equal(report.logic_pro_running, true);
    assert.equal(report.logic_pro_bundle_id, 'com.apple.logic10');
    assert.equal(report.logic_pro_variant, 'desktop');
    assert.equal(report.logic_pro_ui_locale, 'en-US');
    assert.deepEqual(report.logic_pro_variants.map((v) => v.variant), ['desktop', 'creator_studio']);

    const permissions = await client.callTool({ name: 'logic_system', arguments: { command: 'permissions' } });
    assert.equal(permissions.isError, false);
    assert.equal(permissions.structuredContent.operation, 'system.permissions');
    assert.equal(permissions.structuredContent.summary, permissions.content[0].text);

    const refresh = await client.callTool({ name: 'logic_system', arguments: { command: 'refresh_cache' } });
    assert.equal(refresh.isError, false);
    assert.equal(refresh.structuredContent.source, 'ax_fallback_poller');

    const listed = await client.callTool({ name: 'logic_system', arguments: { command: 'list_recent_traces', params: { limit: 5 } } });
    assert.equal(listed.isError, false);
    assert.ok(Array.isArray(listed.structuredContent.traces));

    const missing = await client.callTool({ name: 'logic_system',
      arguments: { command: 'get_trace', params: { trace_id: 'crvqx_00000000-0000-0000-0000-000000000000' } } });
    assert.equal(missing.isError, true);
    assert.equal(missing.structuredContent.error, 'element_not_found');
  } finally {
    await client.close();
  }
});
