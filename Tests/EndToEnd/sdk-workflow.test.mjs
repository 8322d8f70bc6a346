// The official MCP SDK client reads the workflow skill pack and dry-run session plans from the shipped
// Corvane entry over stdio: the pack, a search, one skill, the schema, plans, and the families' refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connectCorvane } from './corvane-client.mjs';

async function readText(client, uri) {
  const result = await client.readResource({ uri });
  assert.equal(result.contents.length, 1);
  assert.equal(result.contents[0].uri, uri);
  assert.equal(result.contents[0].mimeType, 'application/json');
  return result.contents[0].text;
}

test('the workflow skill pack: ten valid skills, a search, one skill, the schema, an unknown id', async () => {
  const { client } = await connectCorvane();
  try {
    const pack = JSON.parse(await readText(client, 'logic://workflow-skills'));
    assert.equal(pack.schema_version, 1);
    assert.equal(pack.workflow_count, 10);
    assert.equal(pack.workflows.length, 10);
    assert.deepEqual(pack.validation, { is_valid: true, issues: [] });
    // A skill is resolved, and may be production ready, only when every resource it reads is served
    // by this build: the resources that answer not_implemented here are read first.
    const referenced = (skill) => new Set([
      ...skill.allowed_resources,
      ...skill.state_checks.map((c) => c.resource),
      ...skill.steps.filter((s) => s.resource).map((s) => s.resource),
    ]);
    const unserved = new Set();
    for (const uri of new Set(pack.workflows.flatMap((skill) => [...referenced(skill)]))) {
      if (uri.includes('{')) continue;
      let body;
      try { body = JSON.parse(await readText(client, uri)); } catch { continue; }
      if (body && body.error === 'not_implemented') unserved.add(uri);
    }
    for (const skill of pack.workflows) {
      const missing = [...referenced(skill)].filter((uri) => unserved.has(uri)).sort();
      assert.equal(skill.dependencies_resolved, missing.length === 0, skill.id);
      assert.deepEqual(skill.unresolved_resources, missing.length ? missing : undefined, skill.id);
      if (missing.length) assert.equal(skill.production_ready, false, skill.id);
    }

    const search = JSON.parse(await readText(client, 'logic://workflow-skills/search?query=%20GaIN%20'));
    assert.equal(search.query, ' GaIN ');
    assert.equal(search.result_count, 2);
    assert.deepEqual(search.workflows.map((w) => w.id),
      ['logic.workflow.mixer.gain_staging_prep', 'logic.workflow.plugins.stock_insert_gain_live_verified']);
    assert.deepEqual(search.validation, pack.validation);

    const one = JSON.parse(await readText(client, 'logic://workflow-skills/logic.workflow.bounce.readiness'));
    assert.equal(one.workflow.id, 'logic.workflow.bounce.readiness');
    assert.equal(one.workflow.title, 'Bounce Readiness Checklist');
    assert.equal(one.schema_version, 1);

    const schema = JSON.parse(await readText(client, 'logic://workflow-skills/schema'));
    assert.equal(schema.read_only_surface, true);
    assert.deepEqual(schema.confirmation_levels, ['L1', 'L2']);
    assert.equal(schema.lint_rules.length, 16);

    await assert.rejects(client.readResource({ uri: 'logic://workflow-skills/Logic.Workflow.Bounce.Readiness' }),
      (error) => error.code === -32602 && /Unknown workflow skill id: Logic\.Workflow\.Bounce\.Readiness/.test(error.message));
  } finally {
    await client.close();
  }
});

test('a session plan: planned, dry run only, stable text; a third-party instrument degrades it', async () => {
  const { client } = await connectCorvane();
  try {
    const uri = 'logic://workflow-plans/session?prompt=32-bar%20house%20in%20F%20major%20at%20124%20bpm';
    const text = await readText(client, uri);
    assert.equal(await readText(client, uri), text);
    assert.ok(text.includes('"resource":"logic:\\/\\/system\\/health"'));
    assert.ok(text.includes('"time_signature":"4\\/4"'));
    const plan = JSON.parse(text);
    assert.equal(plan.schema, 'corvane_session_plan.v1');
    assert.equal(plan.status, 'planned');
    assert.equal(plan.execution_mode, 'dry_run_only');
    assert.equal(plan.next_safe_action, 'review_plan');
    assert.deepEqual(
      { tempo: plan.parsed_intent.tempo_bpm, key: plan.parsed_intent.key, scale: plan.parsed_intent.scale,
        genre: plan.parsed_intent.genre, bars: plan.parsed_intent.total_bars },
      { tempo: 124, key: 'F', scale: 'major', genre: 'house', bars: 32 });
    assert.equal(plan.sections.length, 5);
    assert.equal(plan.chord_plan.length, 32);
    assert.deepEqual(plan.chord_plan.slice(0, 4).map((c) => c.chord), ['F', 'C', 'Dm', 'Bb']);
    assert.deepEqual(plan.track_plan.map((t) => t.role), ['drums', 'bass', 'synth']);
    assert.ok(plan.workflow_steps.length > 4);
    for (const step of plan.workflow_steps) assert.equal(step.executed, false, step.id);
    assert.equal(plan.tool_surface_validation.is_valid, true);

    const degraded = JSON.parse(await readText(client,
      'logic://workflow-plans/session?prompt=lo-fi+beat+with+a+Serum+lead'));
    assert.equal(degraded.prompt, 'lo-fi+beat+with+a+Serum+lead');
    assert.equal(degraded.status, 'degraded');
    assert.deepEqual(degraded.unsupported_or_risky_steps.map((s) => s.operation),
      ['execute_plan', 'automatic_preset_loading', 'third_party_plugin_or_instrument']);
  } finally {
    await client.close();
  }
});

test('the two families refuse malformed reads', async () => {
  const { client } = await connectCorvane();
  const refusals = [
    ['logic://workflow-plans', 'logic://workflow-plans/session requires a prompt query parameter'],
    ['logic://workflow-plans/session', 'logic://workflow-plans/session requires a prompt query parameter'],
    ['logic://workflow-plans/session?prompt=%20%20', 'logic://workflow-plans/session prompt must be non-empty'],
    ['logic://workflow-plans/session?prompt=', 'logic://workflow-plans/session prompt must be non-empty'],
    ['logic://workflow-plans/session?prompt=a&prompt=b',
      'logic://workflow-plans/session requires exactly one prompt query parameter'],
    ['logic://workflow-plans/session?prompt=a&tempo=90',
      'Unsupported workflow plan parameters in logic://workflow-plans/session: tempo=90'],
    ['logic://workflow-plans/session?prompt=a&',
      'Unsupported workflow plan parameters in logic://workflow-plans/session: '],
    ['logic://workflow-plans?prompt=x', 'Unknown workflow plan resource path: '],
    ['logic://workflow-plans/session#top?prompt=x', 'logic://workflow-plans resources do not accept URI fragments'],
    ['logic://workflow-plans/session?prompt=x#', 'logic://workflow-plans resources do not accept URI fragments'],
    ['logic://workflow-skills?query=x', 'logic://workflow-skills does not accept query parameters'],
    ['logic://workflow-skills/schema?query=x', 'logic://workflow-skills/schema does not accept query parameters'],
    ['logic://workflow-skills/search?query=a&query=b',
      'logic://workflow-skills/search accepts at most one query parameter'],
    ['logic://workflow-skills/a/b', 'Unknown workflow skill resource path: /a/b'],
    ['logic://workflow-skills/', 'Malformed workflow skill resource path: /'],
    ['logic://workflow-skills/schema#x', 'logic://workflow-skills resources do not accept URI fragments'],
  ];
  try {
    for (const [uri, message] of refusals) {
      await assert.rejects(client.readResource({ uri }), (error) => {
        assert.equal(error.code, -32602, uri);
        assert.ok(error.message.includes(message), `${uri}: ${error.message}`);
        return true;
      });
    }
    // Escapes in the path are refused before anything else is looked at.
    for (const uri of ['logic://workflow-skills/logic.workflow%2Ebounce.readiness',
      'logic://workflow-plans/sess%69on?prompt=x']) {
      await assert.rejects(client.readResource({ uri }), (error) => error.code === -32602);
    }
  } finally {
    await client.close();
  }
});
