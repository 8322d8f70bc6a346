// The shipped Corvane binary (curated profile) through the official MCP SDK client against a simulated
// Logic Pro scene: the three verified routing reads (a strip's output, its input bus, one send's
// destination) addressed by the strip references logic://mixer issues. Each read opens the strip's
// own pop-up, reads its check mark twice under custody and cancels it; what it cannot prove is refused
// with nothing written, and while a write holds the gate it is refused before anything is looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { connectCorvane, stripReferences } from './corvane-client.mjs';

// Src (audio, selected, keyboard focus on its strip, physical input) on Stereo Output, sending to
// Bus 2, then an empty slot, then a send set to No Output; Aux A reads Bus 2; Lead is routed to Bus 3.
// The routing pop-ups offer Bus 1 to Bus 5. `tempo` and `transport` set the project's tempo and the
// transport's state when given.
function writeScene({ tempo, transport } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-routing-reads-'));
  const project = join(dir, 'Song.logicx');
  mkdirSync(join(project, 'Alternatives', '000'), { recursive: true });
  writeFileSync(join(project, 'Alternatives', '000', 'MetaData.plist'),
    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
    + '<key>NumberOfTracks</key><integer>3</integer>\n</dict>\n</plist>\n');
  const scene = {
    project: { name: 'Song', path: project },
    tracks: [
      { name: 'Src', type: 'audio', selected: true },
      { name: 'Aux A', type: 'aux' },
      { name: 'Lead', type: 'audio' },
    ],
    windows: { mixer: true },
    mixer: {
      area: 'labelled',
      presentation: { shown: true, mode: 'all' },
      strips: [
        {
          track: 'Src',
          input: 'Input 1',
          output: 'Stereo Output',
          sends: [
            { destination: 'Bus 2', level: 90, levelText: '-3.0 dB' },
            null,
            { destination: 'No Output', level: 90, levelText: '-3.0 dB' },
          ],
        },
        { track: 'Aux A', input: 'Bus 2' },
        { track: 'Lead', output: 'Bus 3' },
      ],
      navigation: { focus: 'strip:Src' },
      routingPopups: { buses: 5 },
    },
  };
  if (tempo !== undefined) scene.project.tempo = tempo;
  if (transport !== undefined) scene.transport = transport;
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  return path;
}

// A census reads an occupied send as its slot button followed by the occupied slot: Src's send to
// Bus 2 is ordinal 1, the empty slot after it ordinal 2, the No Output send ordinal 4.
// Each read answers under its own key and names its own checkmark source.
const reads = [
  { name: 'a Stereo Output strip', command: 'get_output_verified', strip: 'Src', key: 'current_output',
    destination: { kind: 'stereo_output' }, source: 'ax_output_menu_checkmark', output: true },
  { name: 'a bus strip', command: 'get_output_verified', strip: 'Lead', key: 'current_output',
    destination: { kind: 'bus', number: 3 }, source: 'ax_output_menu_checkmark', output: true },
  { name: 'a bus input', command: 'get_input_bus_verified', strip: 'Aux A', key: 'current_input',
    destination: { kind: 'bus', number: 2 }, source: 'ax_input_menu_checkmark', input: true },
  { name: 'an occupied send', command: 'get_send_destination_verified', strip: 'Src', ordinal: 1,
    key: 'current_destination', destination: { kind: 'bus', number: 2 }, source: 'ax_send_menu_checkmark' },
];
const answerKeys = ['current_output', 'current_input', 'current_destination'];

// Runs `body` against a fresh server on the scene, with the strip references logic://mixer issued.
async function withStrips(body) {
  const { client } = await connectCorvane({ scene: writeScene() });
  try {
    await client.listTools();
    const refs = await stripReferences(client, ['Src', 'Aux A', 'Lead']);
    for (const ref of Object.values(refs)) assert.match(ref, /^mix_/);
    const call = (row) => {
      const params = { target_ref: refs[row.strip] };
      if (row.ordinal !== undefined) params.ordinal = row.ordinal;
      return client.callTool({ name: 'logic_mixer', arguments: { command: row.command, params } });
    };
    await body({ refs, call });
  } finally {
    await client.close();
  }
}

test('an output, a bus input and a send destination are read twice under custody and answer State A', async () => {
  await withStrips(async ({ refs, call }) => {
    for (const read of reads) {
      const answer = await call(read);
      assert.equal(answer.isError, false, `${read.name}: ${answer.content[0].text}`);
      const body = answer.structuredContent;
      const why = `${read.name}: ${JSON.stringify(body)}`;
      assert.equal(body.state, 'A', why);
      assert.equal(body.operation, `mixer.${read.command}`, why);
      assert.equal(body.target_ref, refs[read.strip], why);
      assert.deepEqual(body[read.key], read.destination, why);
      for (const other of answerKeys.filter((key) => key !== read.key)) assert.equal(other in body, false, why);
      assert.equal(body.verify_source, read.source, why);
      assert.equal(body.snapshot_atomic, false, why);
      assert.equal(body.source_custody_after_cleanup, true, why);
      if (read.input) assert.equal(body.input_scope, 'bus_only', why);
      else assert.equal('input_scope' in body, false, why);
      assert.equal(body.write_attempted, false, why);
      assert.equal(body.navigation_attempted, true, why);
      assert.equal(body.popup_press_succeeded, true, why);
      assert.equal(body.output_checkmark_reads_observed, 2, why);
      assert.equal(body.output_checkmark_reads_agree, true, why);
      assert.equal(body.menu_custody_at_read, true, why);
      assert.equal(body.popup_cancel_succeeded, true, why);
      assert.equal(body.popup_menu_state, 'closed', why);
      assert.equal(body.focus_restoration, 'restored', why);
      if (read.ordinal !== undefined) assert.equal(body.send_ordinal, read.ordinal, why);
      // Only the output pop-up lists the bus namespace: both of its reads saw the scene's five buses.
      if (read.output) {
        assert.deepEqual(body.observed_bus_namespace,
          { bus_numbers: [1, 2, 3, 4, 5], source: 'ax_output_bus_menu', namespace_availability: 'not_observed' }, why);
      } else {
        assert.equal('observed_bus_namespace' in body, false, why);
      }
    }
  });
});

test('a physical input, an empty send slot and a send set to No Output are refused and nothing is chosen', async () => {
  await withStrips(async ({ call }) => {
    const refusals = [
      { name: 'a physical input', command: 'get_input_bus_verified', strip: 'Src', error: 'unsupported_state' },
      { name: 'an empty send slot', command: 'get_send_destination_verified', strip: 'Src', ordinal: 2,
        error: 'readback_unavailable',
        hint: 'The requested ordinal has no uniquely qualified assigned-send list control; nothing was pressed.' },
      { name: 'a strip without sends', command: 'get_send_destination_verified', strip: 'Aux A', ordinal: 1,
        error: 'readback_unavailable',
        hint: 'The requested ordinal has no uniquely qualified assigned-send list control; nothing was pressed.' },
      // Its pop-up checks the No Output marker: both reads agree on it, no destination is answered,
      // and the pop-up is cancelled.
      { name: 'a send set to No Output', command: 'get_send_destination_verified', strip: 'Src', ordinal: 4,
        error: 'readback_unavailable', pressed: true, marks: 2,
        hint: 'An output-only No Output marker is not an assigned-send destination.' },
    ];
    for (const refusal of refusals) {
      const answer = await call(refusal);
      const body = answer.structuredContent;
      const why = `${refusal.name}: ${JSON.stringify(body)}`;
      assert.equal(answer.isError, true, why);
      assert.equal(body.state, 'C', why);
      assert.equal(body.error, refusal.error, why);
      assert.equal(body.write_attempted, false, why);
      for (const key of answerKeys) assert.equal(key in body, false, why);
      // Refused before the press, or with the pop-up it opened read, found wanting and cancelled again.
      assert.equal(body.navigation_attempted, Boolean(refusal.pressed), why);
      assert.equal(body.popup_menu_state, refusal.pressed ? 'closed' : 'not_opened', why);
      if (refusal.hint) assert.equal(body.hint, refusal.hint, why);
      if (refusal.pressed) {
        assert.equal(body.output_checkmark_reads_observed, refusal.marks, why);
        assert.equal(body.output_checkmark_reads_agree, true, why);
        assert.equal(body.menu_custody_at_read, true, why);
        assert.equal(body.popup_cancel_succeeded, true, why);
        assert.equal(body.focus_restoration, 'restored', why);
      }
    }

    // Nothing was chosen in any pop-up: every read answers as the scene routes it.
    for (const read of reads) {
      const again = await call(read);
      assert.equal(again.isError, false, `${read.name} after the refusals: ${again.content[0].text}`);
      assert.deepEqual(again.structuredContent[read.key], read.destination, `${read.name} after the refusals`);
    }
  });
});

// Playing at 30 bpm: Pause first watches the playhead move for the 2.5 s its stillness gap takes,
// then sends its key and watches again, so the write holds the gate for seconds.
test('while a write holds the gate a verified routing read is refused at once, nothing pressed', async () => {
  const { client } = await connectCorvane({
    scene: writeScene({ tempo: 30, transport: { playing: true } }),
  });
  try {
    await client.listTools();
    const refs = await stripReferences(client, ['Src', 'Aux A']);
    const read = (command, strip, extra = {}) => client.callTool({
      name: 'logic_mixer', arguments: { command, params: { target_ref: refs[strip], ...extra } },
    });
    const pause = client.callTool({ name: 'logic_transport', arguments: { command: 'pause' } });
    const refusals = [
      { command: 'get_output_verified', strip: 'Src' },
      { command: 'get_input_bus_verified', strip: 'Aux A' },
      { command: 'get_send_destination_verified', strip: 'Src', extra: { ordinal: 1 } },
    ];
    for (const row of refusals) {
      const refused = await read(row.command, row.strip, row.extra);
      const body = refused.structuredContent;
      const why = `${row.command}: ${JSON.stringify(body)}`;
      assert.equal(refused.isError, true, why);
      assert.equal(body.state, 'C', why);
      assert.equal(body.error, 'mutating_operation_in_progress', why);
      assert.equal(body.operation, `logic_mixer.${row.command}`, why);
      assert.equal(body.active_operation, 'logic_transport.pause', why);
      assert.equal(body.write_attempted, false, why);
      assert.equal(body.safe_to_retry, true, why);
      // Refused at the gate: no pop-up was looked at, let alone pressed.
      assert.equal('navigation_attempted' in body, false, why);
      assert.equal('popup_press_succeeded' in body, false, why);
    }
    // The write itself went through: the key was sent and the playhead stands still with Play lit.
    const paused = await pause;
    const held = paused.structuredContent;
    assert.equal(paused.isError, false, JSON.stringify(held));
    assert.equal(held.state, 'A', JSON.stringify(held));
    assert.equal(held.write_attempted, true, JSON.stringify(held));
    assert.equal(held.observed_isPlaying, true, JSON.stringify(held));

    // The gate is free again: the read gets past it and meets Play still lit before any press.
    const playing = await read('get_output_verified', 'Src');
    assert.equal(playing.structuredContent.error, 'unsupported_state', JSON.stringify(playing.structuredContent));
    assert.equal(playing.structuredContent.navigation_attempted, false);
    const stopped = await client.callTool({ name: 'logic_transport', arguments: { command: 'stop' } });
    assert.equal(stopped.isError, false, JSON.stringify(stopped.structuredContent));
    const again = await read('get_output_verified', 'Src');
    assert.equal(again.isError, false, JSON.stringify(again.structuredContent));
    assert.equal(again.structuredContent.state, 'A');
  } finally {
    await client.close();
  }
});
