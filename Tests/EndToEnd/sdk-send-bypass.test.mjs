// The shipped Corvane binary (curated profile) through the official MCP SDK client against a simulated
// Logic Pro scene: a send's bypass read by the strip reference logic://mixer issues, with its checked
// destination and protected titles and the check box left alone; bad ordinals and an empty slot
// refused; the send writes outside the curated profile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { connectCorvane, stripReferences } from './corvane-client.mjs';

// Src (selected, keyboard focus on its strip) sends to Bus 2, bypassed; Aux A reads Bus 2. The census
// lists a send as its slot button followed by the occupied slot, so the send is ordinal 1 and the
// empty slot after it ordinal 2.
function writeScene() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-send-bypass-'));
  const project = join(dir, 'Song.logicx');
  mkdirSync(join(project, 'Alternatives', '000'), { recursive: true });
  writeFileSync(join(project, 'Alternatives', '000', 'MetaData.plist'),
    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
    + '<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n');
  const scene = {
    project: { name: 'Song', path: project },
    tracks: [{ name: 'Src', type: 'audio', selected: true }, { name: 'Aux A', type: 'aux' }],
    windows: { mixer: true },
    mixer: {
      area: 'labelled',
      presentation: { shown: true, mode: 'all' },
      strips: [
        {
          track: 'Src',
          output: 'Stereo Output',
          sends: [{ destination: 'Bus 2', level: 90, levelText: '-3.0 dB', bypassed: true }, null],
        },
        { track: 'Aux A', input: 'Bus 2' },
      ],
      navigation: { focus: 'strip:Src' },
    },
  };
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  return path;
}

// The strip reference logic://mixer gives the strip named `name`, once the poller issued it.
async function stripReference(client, name) {
  return (await stripReferences(client, [name]))[name];
}

test('a send bypass is read by its strip reference and the check box is never pressed', async () => {
  const { client } = await connectCorvane({ scene: writeScene() });
  try {
    await client.listTools();
    const ref = await stripReference(client, 'Src');
    assert.match(ref, /^mix_/);
    const read = (params) => client.callTool({
      name: 'logic_mixer', arguments: { command: 'get_send_bypass_verified', params: { target_ref: ref, ...params } },
    });

    const first = await read({ ordinal: 1 });
    assert.equal(first.isError, false, first.content[0].text);
    const body = first.structuredContent;
    assert.equal(body.state, 'A');
    assert.equal(body.operation, 'mixer.get_send_bypass_verified');
    assert.equal(body.bypassed, true);
    assert.equal(body.before, true);
    assert.equal(body.send_ordinal, 1);
    assert.deepEqual(body.checked_destination, { kind: 'bus', number: 2 });
    assert.ok(Array.isArray(body.protected_nonrouting_titles) && body.protected_nonrouting_titles.length > 0,
      JSON.stringify(body));
    assert.ok(body.ax_action_names.includes('AXPress'), JSON.stringify(body));
    assert.equal(body.ax_action_names_status, 0);
    assert.equal(body.verify_source, 'ax_owned_send_checkbox');
    assert.equal(body.write_attempted, false);
    assert.equal(body.snapshot_atomic, false);
    assert.equal('press_succeeded' in body, false, 'nothing pressed');

    // Read again: a press would have toggled the box, so the same answer shows none was made.
    const again = await read({ ordinal: 1 });
    assert.equal(again.isError, false, again.content[0].text);
    assert.equal(again.structuredContent.bypassed, true);
    assert.deepEqual(again.structuredContent.protected_nonrouting_titles, body.protected_nonrouting_titles);

    // The empty slot after the send gives no snapshot.
    const empty = await read({ ordinal: 2 });
    assert.equal(empty.isError, true, empty.content[0].text);
    assert.equal(empty.structuredContent.error, 'readback_unavailable');
    assert.equal(empty.structuredContent.write_attempted, false);

    // Ordinals that are no JSON integer of the census are refused before anything is read.
    for (const ordinal of [-1, 1.5, '', 'one', '1', ' 1', '+1', true]) {
      const refused = await read({ ordinal });
      assert.equal(refused.isError, true, `${JSON.stringify(ordinal)}: ${refused.content[0].text}`);
      assert.equal(refused.structuredContent.error, 'invalid_params', JSON.stringify(ordinal));
      assert.notEqual(refused.structuredContent.write_attempted, true);
    }
  } finally {
    await client.close();
  }
});

test('the send writes are outside the curated profile', async () => {
  const { client } = await connectCorvane({ scene: writeScene() });
  try {
    await client.listTools();
    const writes = {
      set_send_bypass_verified: { ordinal: 1, bypassed: false, expected_current: true },
      set_send_level_verified: { ordinal: 1, level_db: '-6', expected_current: '-3' },
      set_send_output_verified: { send_ordinal: 1, destination: { kind: 'bus', number: 3 } },
      set_send_mode_verified: { ordinal: 1, mode: 'pre_fader', expected_current: 'post_pan' },
    };
    for (const [command, params] of Object.entries(writes)) {
      const refused = await client.callTool({
        name: 'logic_mixer', arguments: { command, params: { target_ref: 'mix_1', ...params } },
      });
      assert.equal(refused.isError, true, command);
      assert.equal(refused.structuredContent.error, 'invalid_params', command);
      assert.equal(refused.structuredContent.hint, 'This operation is not included in the packaged curated profile.',
        command);
      assert.equal(refused.structuredContent.write_attempted, false, command);
    }
  } finally {
    await client.close();
  }
});
