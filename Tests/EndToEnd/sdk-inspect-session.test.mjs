// The shipped Corvane binary (curated profile) through the official MCP SDK client against a simulated
// Logic Pro scene whose Mixer shows its presentation controls: inspect_session answers one compact
// census report without touching the interface, and the curated profile refuses navigation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { connectCorvane } from './corvane-client.mjs';

function writeScene() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-inspect-session-'));
  // The project saved as Logic Pro saves it, stating its two tracks.
  const project = join(dir, 'Song.logicx');
  mkdirSync(join(project, 'Alternatives', '000'), { recursive: true });
  writeFileSync(join(project, 'Alternatives', '000', 'ProjectData'), 'data');
  writeFileSync(join(project, 'Alternatives', '000', 'MetaData.plist'),
    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
    + '<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n');
  const scene = {
    project: { name: 'Song', path: project },
    tracks: [{ name: 'Bass', type: 'audio' }, { name: 'Keys', type: 'software_instrument' }],
    windows: { mixer: true },
    mixer: { area: 'labelled', presentation: { shown: true, mode: 'all' } },
  };
  const path = join(dir, 'scene.json');
  writeFileSync(path, JSON.stringify(scene));
  return path;
}

test('inspect_session answers one compact report of the session', async () => {
  const { client } = await connectCorvane({ scene: writeScene() });
  try {
    const answer = await client.callTool({ name: 'logic_project', arguments: { command: 'inspect_session', params: {} } });
    const text = answer.content[0].text;
    assert.equal(answer.isError, false, text);
    assert.ok(text.startsWith('{"associations":'), text.slice(0, 80));
    assert.ok(!/\n/.test(text));
    assert.ok(text.includes('"file_path":"\\/'), 'slashes are written escaped');
    const report = JSON.parse(text);
    assert.equal(report.schema, 'corvane_session_population.v1');
    assert.match(report.snapshot_id, /^snap_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/);
    assert.deepEqual(report.requested_domains, ['tracks', 'strips', 'associations', 'hierarchy']);
    assert.deepEqual(report.snapshot_retention, { capacity: 8, max_bytes: 2097152, retained: true, ttl_seconds: 60 });
    assert.equal(report.project.status, 'issued');
    assert.equal(report.ui_effects.navigation_performed, false);
    assert.equal(report.strips.coverage, 'partial');
    assert.deepEqual(report.strips.reasons, ['count_is_the_only_end_witness']);
    for (const row of report.strips.rows) assert.equal(row.name_status, 'observed');

    const navigating = await client.callTool({
      name: 'logic_project', arguments: { command: 'inspect_session', params: { allow_ui_navigation: true } },
    });
    assert.equal(navigating.isError, true, navigating.content[0].text);
    const refusal = JSON.parse(navigating.content[0].text);
    assert.equal(refusal.error, 'invalid_params');
    assert.equal(refusal.hint, 'The packaged curated profile only accepts allow_ui_navigation: false.');
    assert.equal(refusal.navigation_performed, false);
  } finally {
    await client.close();
  }
});
