// The shipped Corvane binary (curated profile) through the official MCP SDK client against a simulated
// Logic Pro scene: the client reads the project, takes the insert references the inventory issues,
// and reads a Compressor's threshold and a Channel EQ's eight bands by them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { connectCorvane } from './corvane-client.mjs';

// "Vocal" holds Channel EQ, Compressor (Threshold a 0...100 slider showing percent, at 30) and Gain;
// the project is saved in a fresh directory as Logic Pro would save it.
function writeScene() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-verified-reads-'));
  const project = join(dir, 'Song.logicx');
  mkdirSync(join(project, 'Alternatives', '000'), { recursive: true });
  writeFileSync(join(project, 'Alternatives', '000', 'MetaData.plist'),
    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
    + '<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n');
  const scene = {
    project: { name: 'Song', path: project },
    tracks: [{ name: 'Vocal', type: 'audio' }, { name: 'Bass', type: 'audio', selected: true }],
    windows: { mixer: true },
    mixer: {
      strips: [{
        track: 'Vocal',
        inserts: [
          { name: 'Channel EQ', parameters: { Gain: 0.5 } },
          {
            name: 'Compressor',
            parameters: { Threshold: 30 },
            sliders: { Threshold: { min: 0, max: 100, display: { unit: '%', low: 0, high: 100, decimals: 0 } } },
          },
          { name: 'Gain', parameters: { Gain: 0.5 } },
        ],
      }],
      editors: { slotHelps: true, takeFront: true },
    },
  };
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  return path;
}

// A resource's body once `ready` accepts it (the poller's passes come in their own time).
async function readWhen(client, uri, ready) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    const { contents } = await client.readResource({ uri });
    const body = JSON.parse(contents[0].text);
    if (ready(body)) return body;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return assert.fail(`${uri} never became ready`);
}

// Waits for the poller to store the tracks, then reads the project so that the registry notes it.
async function readProject(client) {
  await readWhen(client, 'logic://tracks', (body) => body.source === 'ax_live');
  return (await readWhen(client, 'logic://project/info', (body) => Boolean(body.data && body.data.project_ref))).data;
}

test('the two verified reads answer by the inventory\'s insert references', async () => {
  const { client } = await connectCorvane({ scene: writeScene() });
  try {
    await readProject(client);
    const inventory = await client.callTool({ name: 'logic_plugins', arguments: { command: 'get_inventory', params: { track: 0 } } });
    assert.equal(inventory.isError, false, inventory.content[0].text);
    const rows = inventory.structuredContent.plugins;
    const reference = (insert) => rows.find((row) => row.insert === insert).plugin_insert_ref;
    assert.match(reference(1), /^ins_/);

    const threshold = await client.callTool({
      name: 'logic_plugins', arguments: { command: 'get_param_verified', params: { target_ref: reference(1), param: 'threshold' } },
    });
    assert.equal(threshold.isError, false, threshold.content[0].text);
    assert.equal(threshold.structuredContent.state, 'A');
    assert.equal(threshold.structuredContent.observed_raw, 30);
    assert.equal(threshold.structuredContent.observed_display, '30 %');
    assert.equal(threshold.structuredContent.write_attempted, false);

    const bands = await client.callTool({
      name: 'logic_plugins', arguments: { command: 'get_channel_eq_state_verified', params: { target_ref: reference(0) } },
    });
    assert.equal(bands.isError, false, bands.content[0].text);
    assert.equal(bands.structuredContent.state, 'A');
    assert.equal(bands.structuredContent.bands.length, 8);
  } finally {
    await client.close();
  }
});
