// The planner's tables and procedures through supabase-js: every planner table is seen and
// written by the book's owner and co-authors only (never by editors, viewers, strangers or
// anonymous callers), cross-references stay inside one book, deletes cascade or detach, and the
// procedures (counts, outline insert, book plan save) follow the same rule.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ok, startServer } from './server.mjs';

let server, service, anon;
const users = {};
before(async () => {
  server = await startServer();
  service = server.admin();
  anon = server.anon();
  for (const name of ['owner', 'coauthor', 'editor', 'viewer', 'stranger']) {
    users[name] = await server.user(name);
  }
});
after(async () => {
  await server?.stop();
});

const ROLES = { owner: true, coauthor: true, editor: false, viewer: false, stranger: false, anon: false };
const clientOf = (who) => (who === 'anon' ? anon : users[who].client);

async function insert(client, table, row) {
  const [made] = ok(await client.from(table).insert(row).select(), `insert into ${table}`);
  return made;
}

async function share(book) {
  ok(await service.from('book_collaborators').insert([
    { book_id: book.id, user_id: users.coauthor.user.id, role: 'co_author' },
    { book_id: book.id, user_id: users.editor.user.id, role: 'editor' },
    { book_id: book.id, user_id: users.viewer.user.id, role: 'viewer' },
  ]));
}

// A book of the owner with a row in every planner table, shared with a co-author, an editor
// and a viewer. Answers the book and, per table, the key of its row.
async function plannedBook(title = 'Planned') {
  const c = users.owner.client;
  const book = await insert(c, 'books', { title, user_id: users.owner.user.id });
  const b = { book_id: book.id };
  const add = (table, row) => insert(c, table, { ...b, ...row });
  const link = (table, row) => insert(c, table, row);
  const c1 = await add('book_characters', { name: 'Ada', role: 'Protagonist' });
  const c2 = await add('book_characters', { name: 'Bram' });
  const loc = await add('book_locations', { name: 'Harbour', location_type: 'Town' });
  const arc = await add('book_plot_arcs', { name: 'Main', arc_type: 'Main' });
  const part = await add('book_outline_items', { item_type: 'part', title: 'Part One' });
  const chapter = await add('book_outline_items', { item_type: 'chapter', title: 'Arrival', parent_id: part.id });
  const scene = await add('book_outline_items', {
    item_type: 'scene', title: 'Landing', parent_id: chapter.id, pov_character_id: c1.id, location_id: loc.id,
  });
  const system = await add('book_systems', { name: 'Tides', system_type: 'Magic' });
  const faction = await add('book_factions', { name: 'Guild', base_location_id: loc.id });
  const argument = await add('book_arguments', { title: 'Why' });
  const promise = await add('book_promises', { description: 'The letter', introduced_outline_id: scene.id });
  const group = await add('character_groups', { name: 'Crew' });
  const [a, z] = [c1.id, c2.id].sort();
  const rows = {
    book_scene_characters: await link('book_scene_characters', { outline_item_id: scene.id, character_id: c1.id }),
    book_scene_factions: await link('book_scene_factions', { outline_item_id: scene.id, faction_id: faction.id }),
    book_scene_systems: await link('book_scene_systems', { outline_item_id: scene.id, system_id: system.id }),
    book_faction_members: await link('book_faction_members', { faction_id: faction.id, character_id: c1.id }),
    book_arc_characters: await link('book_arc_characters', { arc_id: arc.id, character_id: c1.id, role_in_arc: 'Participant' }),
    book_promise_characters: await link('book_promise_characters', { promise_id: promise.id, character_id: c1.id }),
    character_relationships: await link('character_relationships', { character_a: a, character_b: z, type: 'ally' }),
    character_group_members: await link('character_group_members', { group_id: group.id, character_id: c1.id }),
    book_arc_beats: await add('book_arc_beats', { arc_id: arc.id, title: 'Inciting', outline_item_id: scene.id }),
    book_claims: await add('book_claims', { argument_id: argument.id, statement: 'It holds' }),
    book_notes: await add('book_notes', { title: 'Tide tables', tags: ['sea'], pinned: true, outline_item_id: scene.id }),
    timeline_events: await add('timeline_events', { title: 'Storm', outline_item_id: scene.id, location_id: loc.id }),
    book_key_concepts: await add('book_key_concepts', { term: 'Ebb', outline_item_id: scene.id }),
    book_topics: await add('book_topics', { name: 'Sea', outline_item_ids: [scene.id] }),
    book_research_sources: await add('book_research_sources', { title: 'Almanac', tags: ['tides'] }),
    book_promises: promise,
    book_outline_items: scene,
    book_factions: faction,
    book_systems: system,
    book_plot_arcs: arc,
    character_groups: group,
    book_arguments: argument,
    book_thesis: await add('book_thesis', { primary_thesis: 'Tides shape towns' }),
    book_case_studies: await add('book_case_studies', { title: 'Port town' }),
    book_milestones: await add('book_milestones', { title: 'Draft', target_date: '2027-01-31', status: 'planned' }),
    book_characters: c1,
    book_locations: loc,
  };
  await share(book);
  return { book, rows, ids: { c1, c2, loc, arc, part, chapter, scene, system, faction, argument, promise, group } };
}

// Each table's key columns (composite keys for the pair tables) and a harmless change. The
// order is leaves first, so deleting one table's row never takes a row of a later table.
const KEY = (row, cols) => Object.fromEntries(cols.map((k) => [k, row[k]]));
const TABLES = {
  book_scene_characters: { key: ['id'], change: { created_at: '2020-01-01T00:00:00+00:00' } },
  book_scene_factions: { key: ['outline_item_id', 'faction_id'], change: { created_at: '2020-01-01T00:00:00+00:00' } },
  book_scene_systems: { key: ['outline_item_id', 'system_id'], change: { created_at: '2020-01-01T00:00:00+00:00' } },
  book_faction_members: { key: ['id'], change: { role: 'Changed' } },
  book_arc_characters: { key: ['arc_id', 'character_id'], change: { role_in_arc: 'Changed' } },
  book_promise_characters: { key: ['promise_id', 'character_id'], change: { role_in_promise: 'Changed' } },
  character_relationships: { key: ['id'], change: { notes: 'Changed' } },
  character_group_members: { key: ['id'], change: { role: 'Changed' } },
  book_arc_beats: { key: ['id'], change: { title: 'Changed' } },
  book_claims: { key: ['id'], change: { statement: 'Changed' } },
  book_notes: { key: ['id'], change: { title: 'Changed' } },
  timeline_events: { key: ['id'], change: { title: 'Changed' } },
  book_key_concepts: { key: ['id'], change: { term: 'Changed' } },
  book_topics: { key: ['id'], change: { name: 'Changed' } },
  book_research_sources: { key: ['id'], change: { title: 'Changed' } },
  book_promises: { key: ['id'], change: { description: 'Changed' } },
  book_outline_items: { key: ['id'], change: { title: 'Changed' } },
  book_factions: { key: ['id'], change: { name: 'Changed' } },
  book_systems: { key: ['id'], change: { name: 'Changed' } },
  book_plot_arcs: { key: ['id'], change: { name: 'Changed' } },
  character_groups: { key: ['id'], change: { name: 'Changed' } },
  book_arguments: { key: ['id'], change: { title: 'Changed' } },
  book_thesis: { key: ['id'], change: { primary_thesis: 'Changed' } },
  book_case_studies: { key: ['id'], change: { title: 'Changed' } },
  book_milestones: { key: ['id'], change: { title: 'Changed' } },
  book_characters: { key: ['id'], change: { name: 'Changed' } },
  book_locations: { key: ['id'], change: { name: 'Changed' } },
};

describe('planner tables', () => {
  for (const [who, plans] of Object.entries(ROLES)) {
    test(`${who}: ${plans ? 'reads, changes, deletes and adds' : 'reads and writes nothing of'} every planner table`, async () => {
      const { rows } = await plannedBook();
      const c = clientOf(who);
      for (const [table, { key, change }] of Object.entries(TABLES)) {
        const row = rows[table];
        const match = KEY(row, key);
        const read = await c.from(table).select('*').match(match);
        assert.equal(read.data?.length ?? 0, plans ? 1 : 0, `${who} reads ${table}`);
        const changed = await c.from(table).update(change).match(match).select();
        assert.equal(changed.data?.length ?? 0, plans ? 1 : 0, `${who} changes ${table}`);
        const removed = await c.from(table).delete().match(match).select();
        assert.equal(removed.data?.length ?? 0, plans ? 1 : 0, `${who} deletes ${table}`);
        const stored = ok(await service.from(table).select('*').match(match));
        if (plans) {
          assert.deepEqual(stored, [], `${who} deleted ${table}`);
          ok(await c.from(table).insert(row), `${who} adds to ${table}`);
        } else {
          assert.equal(stored.length, 1, `${table} is still there after ${who}`);
          assert.deepEqual(stored[0], row, `${table} is unchanged after ${who}`);
          const added = await c.from(table).insert(row);
          assert.equal(added.error?.code, '42501', `${who} adds to ${table}`);
        }
      }
    });
  }

  test('templates are read by every signed-in user and written by nobody else', async () => {
    for (const table of ['character_templates', 'plot_templates']) {
      const row = await insert(service, table, { name: `Template of ${table}`, template_data: { x: 1 } });
      for (const who of Object.keys(ROLES)) {
        const read = await clientOf(who).from(table).select('id').eq('id', row.id);
        assert.equal(read.data?.length ?? 0, who === 'anon' ? 0 : 1, `${who} reads ${table}`);
        const added = await clientOf(who).from(table).insert({ name: 'Mine' });
        assert.equal(added.error?.code, '42501', `${who} adds to ${table}`);
      }
    }
  });

  test('filter presets are their user\'s own, for a book they plan or for every book', async () => {
    const { book } = await plannedBook();
    const preset = (who, bookId) => ({ user_id: users[who].user.id, book_id: bookId, section: 'characters', name: 'Mine', filters: {} });
    const mine = await insert(users.owner.client, 'planner_filter_presets', preset('owner', book.id));
    ok(await users.coauthor.client.from('planner_filter_presets').insert(preset('coauthor', book.id)));
    ok(await users.editor.client.from('planner_filter_presets').insert(preset('editor', null)));
    const refused = await users.editor.client.from('planner_filter_presets').insert(preset('editor', book.id));
    assert.equal(refused.error?.code, '42501');
    assert.deepEqual(ok(await users.coauthor.client.from('planner_filter_presets').select('id').eq('id', mine.id)), []);
  });

  test('a book takes all its planning material with it', async () => {
    const { book, rows } = await plannedBook();
    ok(await users.owner.client.from('books').delete().eq('id', book.id));
    for (const [table, { key }] of Object.entries(TABLES)) {
      assert.deepEqual(ok(await service.from(table).select('*').match(KEY(rows[table], key))), [], table);
    }
  });

  test('deletes take the subtree and link rows and detach pointers', async () => {
    const { rows, ids } = await plannedBook();
    const c = users.owner.client;
    const gone = async (table, match) => assert.deepEqual(ok(await service.from(table).select('*').match(match)), [], table);
    // A deleted chapter takes its scene and the scene's link rows; pointers to it become null.
    ok(await c.from('book_outline_items').delete().eq('id', ids.chapter.id));
    await gone('book_outline_items', { id: ids.scene.id });
    for (const table of ['book_scene_characters', 'book_scene_factions', 'book_scene_systems']) {
      await gone(table, { outline_item_id: ids.scene.id });
    }
    for (const [table, column] of [['book_notes', 'outline_item_id'], ['timeline_events', 'outline_item_id'],
      ['book_key_concepts', 'outline_item_id'], ['book_arc_beats', 'outline_item_id'], ['book_promises', 'introduced_outline_id']]) {
      const [row] = ok(await service.from(table).select(column).eq('id', rows[table].id));
      assert.equal(row[column], null, `${table}.${column}`);
    }
    assert.equal(ok(await service.from('book_outline_items').select('id').eq('id', ids.part.id)).length, 1);
    // The deleted scene leaves the lists it was on; the list can be changed again afterwards.
    assert.deepEqual(ok(await service.from('book_topics').select('outline_item_ids').eq('id', rows.book_topics.id))[0].outline_item_ids, []);
    ok(await c.from('book_topics').update({ outline_item_ids: [ids.part.id] }).eq('id', rows.book_topics.id));
    // A location leaves its faction and events; an arc, argument, faction or group takes its rows.
    ok(await c.from('book_locations').delete().eq('id', ids.loc.id));
    assert.equal(ok(await service.from('book_factions').select('base_location_id').eq('id', ids.faction.id))[0].base_location_id, null);
    assert.equal(ok(await service.from('timeline_events').select('location_id').eq('id', rows.timeline_events.id))[0].location_id, null);
    for (const [table, id, child, column] of [['book_plot_arcs', ids.arc.id, 'book_arc_beats', 'arc_id'],
      ['book_arguments', ids.argument.id, 'book_claims', 'argument_id'],
      ['book_factions', ids.faction.id, 'book_faction_members', 'faction_id'],
      ['character_groups', ids.group.id, 'character_group_members', 'group_id']]) {
      ok(await c.from(table).delete().eq('id', id));
      await gone(child, { [column]: id });
    }
    ok(await c.from('book_characters').delete().eq('id', ids.c1.id));
    await gone('character_relationships', { id: rows.character_relationships.id });
    await gone('book_arc_characters', { arc_id: ids.arc.id });
  });

  test('references stay inside one book, an item is never its own ancestor, bad input writes nothing', async () => {
    const here = await plannedBook('Here');
    const there = await plannedBook('There');
    const c = users.owner.client;
    const refused = [
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'scene', title: 'X', parent_id: there.ids.chapter.id }],
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'scene', title: 'X', pov_character_id: there.ids.c1.id }],
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'scene', title: 'X', location_id: there.ids.loc.id }],
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'beat', title: 'X' }],
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'scene', title: 'X', scene_status: 'done' }],
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'scene', title: '   ' }],
      ['book_outline_items', 'insert', { book_id: here.book.id, item_type: 'scene', title: 'x'.repeat(501) }],
      ['book_notes', 'insert', { book_id: here.book.id, title: 'Link', outline_item_id: there.ids.scene.id }],
      ['book_notes', 'insert', { book_id: here.book.id, title: '' }],
      ['book_arc_beats', 'insert', { book_id: here.book.id, arc_id: there.ids.arc.id, title: 'Beat' }],
      ['book_claims', 'insert', { book_id: here.book.id, argument_id: there.ids.argument.id, statement: 'S' }],
      ['timeline_events', 'insert', { book_id: here.book.id, title: 'E', location_id: there.ids.loc.id }],
      ['book_scene_characters', 'insert', { outline_item_id: here.ids.scene.id, character_id: there.ids.c2.id }],
      ['character_relationships', 'insert', { character_a: here.ids.c1.id, character_b: there.ids.c1.id, type: 'ally' }],
      ['character_group_members', 'insert', { group_id: here.ids.group.id, character_id: there.ids.c1.id }],
      ['book_outline_items', 'update', { parent_id: here.ids.scene.id }, { id: here.ids.part.id }],
      ['book_outline_items', 'update', { parent_id: here.ids.part.id }, { id: here.ids.part.id }],
      ['book_outline_items', 'update', { parent_id: there.ids.part.id }, { id: here.ids.chapter.id }],
      ['book_outline_items', 'update', { item_type: 'part' }, { id: here.ids.chapter.id }],
      ['book_outline_items', 'update', { book_id: there.book.id }, { id: here.ids.part.id }],
      ['book_notes', 'update', { outline_item_id: there.ids.scene.id }, { id: here.rows.book_notes.id }],
      ['book_topics', 'insert', { book_id: here.book.id, name: 'T', outline_item_ids: [here.ids.scene.id, there.ids.scene.id] }],
      ['book_topics', 'update', { outline_item_ids: [here.ids.scene.id, there.ids.chapter.id] }, { id: here.rows.book_topics.id }],
      ['book_research_sources', 'insert', { book_id: here.book.id, title: 'S', outline_item_ids: [there.ids.part.id] }],
      ['book_research_sources', 'update', { outline_item_ids: ['00000000-0000-4000-8000-000000000000'] }, { id: here.rows.book_research_sources.id }],
    ];
    const before = ok(await service.from('book_outline_items').select('*').eq('book_id', here.book.id).order('id'));
    for (const [table, op, row, match] of refused) {
      const r = op === 'insert' ? await c.from(table).insert(row).select() : await c.from(table).update(row).match(match).select();
      assert.equal(r.error?.code, '23514', `${op} ${table} ${JSON.stringify(row).slice(0, 120)}`);
      assert.ok(r.error.message.length > 0);
    }
    assert.deepEqual(ok(await service.from('book_outline_items').select('*').eq('book_id', here.book.id).order('id')), before);
    assert.equal(ok(await service.from('book_notes').select('id').eq('book_id', here.book.id)).length, 1);
    // Moving within the book and to the root is allowed.
    ok(await c.from('book_outline_items').update({ parent_id: null }).eq('id', here.ids.chapter.id));
    ok(await c.from('book_outline_items').update({ parent_id: here.ids.part.id }).eq('id', here.ids.chapter.id));
    // Lists of this book's items are taken.
    ok(await c.from('book_research_sources').update({ outline_item_ids: [here.ids.scene.id, here.ids.chapter.id] }).eq('id', here.rows.book_research_sources.id));
  });
});

describe('create_outline_item', () => {
  const create = (client, item, after) =>
    client.rpc('create_outline_item', { _item: item, ...(after === undefined ? {} : { _insert_after_id: after }) });
  const order = async (bookId, parentId) => {
    let q = service.from('book_outline_items').select('title, order_index').eq('book_id', bookId);
    q = parentId ? q.eq('parent_id', parentId) : q.is('parent_id', null);
    return ok(await q.order('order_index')).map((r) => `${r.order_index}:${r.title}`);
  };

  test('places the item first, after a sibling or last, and shifts the siblings in one step', async () => {
    const { book, ids } = await plannedBook();
    const base = { book_id: book.id, item_type: 'scene', parent_id: ids.chapter.id };
    // The chapter already holds "Landing" at 0.
    const b = ok(await create(users.owner.client, { ...base, title: 'B' }));
    assert.equal(b.order_index, 1);
    assert.equal(b.summary, null);
    ok(await create(users.coauthor.client, { ...base, title: 'C' }, null));
    ok(await create(users.owner.client, { ...base, title: 'First', summary: 'S' }, '__first__'));
    ok(await create(users.coauthor.client, { ...base, title: 'After B' }, b.id));
    ok(await create(users.owner.client, { ...base, title: 'Unknown sibling' }, ids.part.id));
    assert.deepEqual(await order(book.id, ids.chapter.id),
      ['0:First', '1:Landing', '2:B', '3:After B', '4:C', '5:Unknown sibling']);
    const root = ok(await create(users.owner.client, { book_id: book.id, item_type: 'chapter', title: 'Root' }));
    assert.equal(root.order_index, 1);
    assert.equal(root.parent_id, null);
  });

  test('a failed insert leaves the siblings as they were; bad arguments and other books are refused', async () => {
    const { book, ids } = await plannedBook();
    const other = await plannedBook('Other');
    const base = { book_id: book.id, item_type: 'scene', parent_id: ids.chapter.id };
    const before = await order(book.id, ids.chapter.id);
    for (const [item, after, code] of [
      [{ ...base, title: ' ' }, '__first__', '23514'],
      [{ ...base, item_type: 'beat', title: 'X' }, '__first__', '23514'],
      [{ ...base, parent_id: other.ids.chapter.id, title: 'X' }, '__first__', '22023'],
      [{ ...base, pov_character_id: other.ids.c1.id, title: 'X' }, '__first__', '23514'],
      [{ ...base, book_id: 'nope', title: 'X' }, undefined, '22023'],
      [{ ...base, title: 'X' }, 'somewhere', '22023'],
      [{ ...base, book_id: other.book.id, parent_id: null, title: 'X' }, undefined, undefined],
    ]) {
      const r = await create(users.owner.client, item, after);
      if (code) assert.equal(r.error?.code, code, JSON.stringify(item));
      else ok(r);
    }
    assert.deepEqual(await order(book.id, ids.chapter.id), before);
    for (const who of ['editor', 'viewer', 'stranger', 'anon']) {
      const r = await create(clientOf(who), { ...base, title: 'X' }, '__first__');
      assert.equal(r.error?.code, '42501', who);
    }
    assert.deepEqual(await order(book.id, ids.chapter.id), before);
  });

  test('the owner and a co-author inserting at once never share a place', async () => {
    const { book } = await plannedBook();
    const item = (who, i) => ({ book_id: book.id, item_type: 'part', title: `${who} ${i}` });
    const writes = [];
    for (let i = 0; i < 6; i++) {
      writes.push(create(users.owner.client, item('owner', i), '__first__'));
      writes.push(create(users.coauthor.client, item('coauthor', i), '__first__'));
    }
    for (const r of await Promise.all(writes)) ok(r);
    const places = (await order(book.id, null)).map((s) => Number(s.split(':')[0]));
    assert.deepEqual(places, [...Array(13).keys()]);
  });
});

describe('planner counts', () => {
  test('one book and many books answer the same keys, only to those who plan the book', async () => {
    const { book } = await plannedBook();
    const single = ok(await users.owner.client.rpc('get_planner_counts', { _book_id: book.id }));
    const batch = ok(await users.coauthor.client.rpc('get_planner_counts_batch', { _book_ids: [book.id] }));
    assert.deepEqual(single, batch[book.id]);
    assert.deepEqual(
      [single.outline, single.characters, single.arcs, single.locations, single.systems, single.factions, single.promises,
        single.timeline, single.notes, single.research, single.concepts, single.topics, single.thesis, single.arguments,
        single.claims, single.chapters, single.caseStudies, single.milestones],
      [3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1],
    );
    for (const who of ['editor', 'viewer', 'stranger']) {
      assert.deepEqual(ok(await users[who].client.rpc('get_planner_counts_batch', { _book_ids: [book.id] })), {}, who);
      const r = await users[who].client.rpc('get_planner_counts', { _book_id: book.id });
      assert.equal(r.error?.code, '42501', who);
      assert.equal(r.status, 403, who);
    }
    const nobody = await anon.rpc('get_planner_counts', { _book_id: book.id });
    assert.equal(nobody.status, 401);
    const malformed = await users.owner.client.rpc('get_planner_counts', { _book_id: "1' OR 1=1" });
    assert.equal(malformed.error?.code, '22P02');
  });

  test('a non-fiction plan with only a thesis counts it', async () => {
    const c = users.owner.client;
    const book = await insert(c, 'books', { title: 'Essay', book_type: 'non-fiction', user_id: users.owner.user.id });
    await insert(c, 'book_thesis', { book_id: book.id, primary_thesis: 'Claim' });
    const counts = ok(await c.rpc('get_planner_counts', { _book_id: book.id }));
    assert.equal(counts.thesis, 1);
    assert.equal(Object.values(counts).reduce((a, n) => a + n, 0), 1);
  });
});

describe('save_book_plan', () => {
  test('co-authors save the planning fields and nothing else of the book', async () => {
    const { book } = await plannedBook();
    const goals = { target_word_count: 80000, daily_word_goal: 500, target_completion_date: '2027-06-30', current_word_count: 0 };
    const saved = ok(await users.coauthor.client.rpc('save_book_plan', {
      _book_id: book.id,
      _fields: { book_overview: 'A harbour story', writing_goals: goals, target_word_count: 80000, daily_word_goal: 500, target_completion_date: '2027-06-30' },
    }));
    assert.equal(saved.book_overview, 'A harbour story');
    const row = ok(await users.owner.client.from('books').select('*').eq('id', book.id).single());
    assert.deepEqual(
      [row.book_overview, row.writing_goals, row.target_word_count, row.daily_word_goal, row.target_completion_date, row.title],
      ['A harbour story', goals, 80000, 500, '2027-06-30', 'Planned'],
    );
    // The co-author still cannot write the book row directly, nor other columns through the procedure.
    assert.deepEqual(ok(await users.coauthor.client.from('books').update({ title: 'Mine' }).eq('id', book.id).select()), []);
    for (const fields of [{ title: 'Mine' }, { user_id: users.coauthor.user.id }, {}, { daily_word_goal: -1 },
      { daily_word_goal: '12' }, { target_word_count: 1.5 }, { target_completion_date: '2027-02-30' },
      { writing_goals: { target_word_count: 'many' } }, { writing_goals: { owner: 'me' } }, { book_overview: 7 }]) {
      const r = await users.coauthor.client.rpc('save_book_plan', { _book_id: book.id, _fields: fields });
      assert.equal(r.error?.code, '22023', JSON.stringify(fields));
    }
    for (const who of ['editor', 'viewer', 'stranger', 'anon']) {
      const r = await clientOf(who).rpc('save_book_plan', { _book_id: book.id, _fields: { book_overview: 'Mine' } });
      assert.equal(r.error?.code, '42501', who);
    }
    const after = ok(await service.from('books').select('title, book_overview').eq('id', book.id).single());
    assert.deepEqual(after, { title: 'Planned', book_overview: 'A harbour story' });
    ok(await users.owner.client.rpc('save_book_plan', { _book_id: book.id, _fields: { book_overview: null, target_completion_date: '' } }));
    const cleared = ok(await service.from('books').select('book_overview, target_completion_date').eq('id', book.id).single());
    assert.deepEqual(cleared, { book_overview: null, target_completion_date: null });
  });
});

describe('planner exports', () => {
  const exportAs = (who, name, body) => fetch(`${server.url}/functions/v1/${name}`, {
    method: 'POST',
    headers: {
      ...(who === 'anon' ? {} : { Authorization: `Bearer ${users[who].session.access_token}` }),
      apikey: server.publishableKey,
      'Content-Type': 'application/json',
    },
    body: JSON.stringify(body),
  });

  test('the owner and co-authors export the outline and the plan; everybody else is refused', async () => {
    const { book } = await plannedBook('The Salt Road');
    for (const name of ['export-outline', 'export-planner-data']) {
      for (const who of ['owner', 'coauthor', 'editor', 'viewer', 'stranger', 'anon']) {
        for (const format of ['docx', 'pdf']) {
          const r = await exportAs(who, name, { bookId: book.id, format });
          const body = await r.json();
          const what = `${name} ${who} ${format}`;
          if (ROLES[who]) {
            assert.equal(r.status, 200, what);
            const bytes = Buffer.from(body.content, 'base64');
            assert.equal(bytes.subarray(0, format === 'pdf' ? 5 : 2).toString(), format === 'pdf' ? '%PDF-' : 'PK', what);
            assert.equal(body.filename, `The Salt Road - ${name === 'export-outline' ? 'Outline' : 'Planner'}.${format}`);
          } else {
            assert.equal(r.status, who === 'anon' ? 401 : 403, what);
            assert.equal(typeof body.error, 'string', what);
            assert.equal(body.content, undefined, what);
          }
        }
      }
    }
  });

  test('bad requests answer 400 with an error', async () => {
    const { book } = await plannedBook();
    for (const body of [{ bookId: book.id, format: 'epub' }, { format: 'docx' }, { bookId: `${book.id}&select=*` }]) {
      const r = await exportAs('owner', 'export-outline', body);
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.equal(typeof (await r.json()).error, 'string');
    }
  });
});
