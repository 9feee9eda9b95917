// The page and the player speak the same protocol: the player's table of page methods and
// page functions, and the skin's properties, as the build wrote them (protocol.json), are
// compared with the page's own lists and with the stand-ins of the page's and the window's
// tests. A method, a page function or a skin property renamed on one side only fails here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, pageDir, pageMethodNames, repoRoot, defaultSkin } from './harness.mjs';

// Written by the build (velnor-protocol-json); ctest names it, a build folder "build" is the
// fallback for a run by hand.
const protocolFile = process.env.VELNOR_PROTOCOL_JSON || join(repoRoot, 'build', 'protocol.json');

function loadProtocol() {
  assert.ok(existsSync(protocolFile), `no ${protocolFile}: build the player first`);
  return JSON.parse(readFileSync(protocolFile, 'utf8'));
}

const protocol = loadProtocol();
const methodNames = protocol.methods.map((m) => m.name);
const functionNames = protocol.functions.map((f) => f.name);
const requiredFunctions = protocol.functions.filter((f) => !f.optional).map((f) => f.name);
const sorted = (list) => [...list].sort();

const pageSources = readdirSync(pageDir).filter((f) => f.endsWith('.js'))
  .map((f) => readFileSync(join(pageDir, f), 'utf8'));

// The names of a JavaScript array of strings `const NAME = [...]` in the text.
function stringArray(text, name) {
  const found = text.match(new RegExp(`const ${name} = \\[([^\\]]*)\\]`));
  assert.ok(found, `the page no longer has its list ${name}`);
  return [...found[1].matchAll(/'([^']+)'/g)].map((m) => m[1]);
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('the table itself: the 15 methods up to interruptGame first, every dialog answered by one of them', () => {
  assert.equal(protocol.object, 'ZltLibAwesomium');
  assert.equal(methodNames[14], 'interruptGame');
  assert.deepEqual(methodNames.slice(15), ['setPreference', 'saveTranscript', 'openGameDialog', 'openGame',
    'listRecentGames', 'forgetRecentGame', 'getContinuePoint', 'continueGame', 'undoTurn']);
  assert.equal(new Set(methodNames).size, methodNames.length);
  assert.equal(new Set(functionNames).size, functionNames.length);
  for (const f of protocol.functions) {
    if (f.kind === 'dialog') assert.ok(methodNames.includes(f.answeredBy), `${f.name} is answered by ${f.answeredBy}`);
    else assert.equal(f.answeredBy, '', f.name);
  }
  const optional = protocol.functions.filter((f) => f.optional).map((f) => f.name);
  for (const name of ['zltSetBusy', 'zltSetPreferences', 'zltSetInterfaceStrings', 'zltRecentGames', 'zltContinuePoint',
    'zltUndoAvailable', 'zltSlotSaved']) assert.ok(optional.includes(name), name);
  // The page functions every page must have are the original ten.
  assert.equal(protocol.functions.length - optional.length, 10);
});

test("the page tests' stand-in object has the player's methods, in its order", () => {
  assert.deepEqual(pageMethodNames, methodNames);
});

test('every method the page calls is one of the player', () => {
  const called = new Set();
  for (const source of pageSources) {
    for (const m of source.matchAll(/player\('([A-Za-z]+)'/g)) called.add(m[1]);
    for (const m of source.matchAll(/\bapi\.([A-Za-z]+)\b/g)) called.add(m[1]);
  }
  assert.ok(called.size >= 10, `the scan found only ${[...called]}`);
  for (const name of called) assert.ok(methodNames.includes(name), `the page calls "${name}", which the player lacks`);
});

test('the page defines exactly the page functions of the table', async () => {
  const p = await openPage(browser);
  try {
    const defined = await p.page.evaluate(() =>
      Object.keys(window).filter((k) => /^zlt[A-Z]/.test(k) && typeof window[k] === 'function'));
    assert.deepEqual(sorted(defined), sorted(functionNames));
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test("the window tests' page defines every page function a page must have", () => {
  const source = readFileSync(join(repoRoot, 'tests', 'player', 'window', 'harness.js'), 'utf8');
  const defined = [...source.matchAll(/window\.(zlt[A-Za-z]+)\s*=/g)].map((m) => m[1]);
  for (const name of requiredFunctions) assert.ok(defined.includes(name), `harness.js lacks ${name}`);
  for (const name of defined) assert.ok(functionNames.includes(name), `harness.js defines ${name}, not in the table`);
  for (const m of source.matchAll(/ZltLibAwesomium\.([A-Za-z]+)\(/g)) {
    assert.ok(methodNames.includes(m[1]), `harness.js calls ${m[1]}, which the player lacks`);
  }
});

test("the skin's properties: the player's, the page's lists and the tests' default skin agree", () => {
  const main = readFileSync(join(pageDir, 'page-main.js'), 'utf8');
  const pageLists = [...stringArray(main, 'NUMBER_SETTINGS'), ...stringArray(main, 'TEXT_SETTINGS'),
    ...stringArray(main, 'COLOR_SETTINGS')];
  assert.equal(protocol.skin.length, 26);
  assert.deepEqual(sorted(pageLists), sorted(protocol.skin));
  assert.deepEqual(sorted(Object.keys(defaultSkin())), sorted(protocol.skin));
});
