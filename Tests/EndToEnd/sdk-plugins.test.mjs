// The shipped Corvane binary through the official MCP SDK client: the plug-ins tool's exact
// description and schema, and malformed verified reads refused by the tool before anything reaches
// Logic Pro.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectCorvane } from './corvane-client.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'Fixtures');

test('logic_plugins is listed with its exact description and its three curated reads', async () => {
  const { client } = await connectCorvane();
  try {
    const { tools } = await client.listTools();
    const plugins = tools.find((t) => t.name === 'logic_plugins');
    assert.ok(plugins);
    assert.equal(plugins.description, readFileSync(join(fixtures, 'logic_plugins_description.txt'), 'utf8'));
    assert.deepEqual(plugins.inputSchema.required, ['command']);
    assert.equal(plugins.inputSchema.properties.command.description, 'Verified plugin command to execute');
    assert.deepEqual([...plugins.inputSchema.properties.command.enum].sort(),
      ['get_channel_eq_state_verified', 'get_inventory', 'get_param_verified']);
  } finally {
    await client.close();
  }
});

test('malformed verified reads are refused by the tool with nothing read', async () => {
  const suffix = ' requires an occupied insert target_ref; scalar reads also require a named param. '
    + 'No value, mode or confirmation is accepted';
  const cases = [
    ['fractional track', 'get_param_verified', { target_ref: 'ins_X', param: 'threshold', track: 1.5 }],
    ['track as text', 'get_param_verified', { target_ref: 'ins_X', param: 'threshold', track: '1' }],
    ['blank unit', 'get_param_verified', { target_ref: 'ins_X', param: 'threshold', unit: '  ' }],
    ['no param', 'get_param_verified', { target_ref: 'ins_X' }],
    ['no reference', 'get_channel_eq_state_verified', {}],
  ];
  const { client } = await connectCorvane();
  try {
    await client.listTools();
    for (const [name, command, params] of cases) {
      const result = await client.callTool({ name: 'logic_plugins', arguments: { command, params } });
      assert.equal(result.isError, true, name);
      assert.equal(result.structuredContent.error, 'invalid_params', name);
      assert.equal(result.structuredContent.hint, command + suffix, name);
      assert.deepEqual(result.structuredContent, JSON.parse(result.content[0].text), name);
    }
  } finally {
    await client.close();
  }
});
