// Runs the player's page in Debian's chromium with a stand-in for the player's object.
// The stand-in records every call the page makes; tests call the page's global functions the
// way the player does, and read the record back.
import { existsSync, mkdirSync, accessSync, constants } from 'node:fs';
import { delimiter, join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
export const repoRoot = resolve(here, '..', '..');
export const pageDir = join(repoRoot, 'webui', 'standalone_content');
export const pageUrl = pathToFileURL(join(pageDir, 'gameAwesomium.html')).href;

let playwright;
try {
  playwright = require('playwright-core');
} catch (e) {
  throw new Error('playwright-core is not installed: run tools/setup (npm ci in tests/page)');
}

// CHROMIUM (set by the build), else chromium or chromium-browser on PATH.
export function findChromium() {
  const candidates = [];
  if (process.env.CHROMIUM) candidates.push(process.env.CHROMIUM);
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (dir) candidates.push(join(dir, 'chromium'), join(dir, 'chromium-browser'));
  }
  for (const c of candidates) {
    try {
      accessSync(c, constants.X_OK);
      return c;
    } catch (e) { /* next */ }
  }
  throw new Error('chromium not found: set CHROMIUM or put chromium on PATH');
}

export async function launch() {
  const args = ['--disable-gpu', '--font-render-hinting=none', '--force-color-profile=srgb'];
  // Chromium's sandbox refuses to run as root; elsewhere it stays on.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  // Scroll bars stay, as in the player: the page styles them and the skin can hide them.
  return playwright.chromium.launch({
    executablePath: findChromium(), args, timeout: 30000, ignoreDefaultArgs: ['--hide-scrollbars'],
  });
}

// The methods of the stand-in object, in the player's order.
export const pageMethodNames = ['restartGame', 'executeAction', 'selectObject', 'loadGame', 'saveGame',
  'saveSlotSelected', 'msgResult', 'errorResult', 'userMenuResult', 'inputResult', 'setMute',
  'setInputString', 'runInputString', 'alert', 'interruptGame', 'setPreference', 'saveTranscript',
  'openGameDialog', 'openGame', 'listRecentGames', 'forgetRecentGame', 'getContinuePoint', 'continueGame',
  'undoTurn'];

// The stand-in object, defined before any page script runs (as the player injects its own).
function standIn(names) {
  const calls = [];
  window.__calls = calls;
  const api = {};
  for (const name of names) {
    api[name] = (...args) => { calls.push({ name, args: JSON.parse(JSON.stringify(args)) }); };
  }
  // As the player answers it, later: no continue point, unless a test set one before.
  // (A player of a version without it does not have the method at all.)
  const ask = api.getContinuePoint;
  if (ask) {
    api.getContinuePoint = (...args) => {
      ask(...args);
      Promise.resolve().then(() => window.zltContinuePoint(window.__continuePoint === undefined ? null : window.__continuePoint));
    };
  }
  window.ZltLibAwesomium = api;
}

// Longer than the page's frame (FRAME_MS in page-main.js).
const FRAME_WAIT_MS = 20;

// clock: the page's timers run on a fake clock that stands still until the test moves it
// (page.clock.runFor). methods: the stand-in's methods (a player of another version).
export async function openPage(browser, { width = 1024, height = 768, url = pageUrl, clock = false, init = null,
  methods = pageMethodNames } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion: 'reduce' });
  if (clock) {
    await context.clock.install({ time: 0 });
    await context.clock.pauseAt(1000);
  }
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Console errors of the page's own script; a missing picture's load failure is the
  // browser's report and expected where a test asks for one.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  await context.addInitScript(standIn, methods);
  // What the player gives every page before its scripts (author's mode, for one).
  if (init) await context.addInitScript(init);
  await page.goto(url);
  await page.waitForFunction(() => typeof window.zltSetGroupedContent === 'function');
  const p = {
    page,
    errors,
    async close() { await context.close(); },
    // Calls one of the page's global functions with one argument, as the player does, and
    // waits for the page's next frame (its frame timer, then an animation frame), by which
    // the page has drawn what it was sent and the browser has laid it out. On the fake clock
    // frames come only when the test moves the clock (frame() does), so the call returns at
    // once.
    // A dialog ignores keys for a moment after it opened (page-dialogs.js); on the real
    // clock a call that opened one also waits that moment out, so that the test's next key
    // reaches it (the guard's own tests run on the fake clock).
    call(fn, arg) {
      return page.evaluate(([f, a, waits, wait]) => {
        window[f](a);
        if (!waits) return undefined;
        return new Promise((drawn) => setTimeout(() => requestAnimationFrame(() => drawn()), wait));
      }, [fn, arg, !clock, FRAME_WAIT_MS]).then(() => (clock ? undefined : p.settle()));
    },
    // Waits until an open dialog answers keys (at once when none is open or on the fake clock).
    async settle() {
      if (clock) return;
      const left = await page.evaluate(() => (window.VelnorPage && window.VelnorPage.dialogs &&
        window.VelnorPage.dialogs.guardLeft ? window.VelnorPage.dialogs.guardLeft() : 0));
      if (left > 0) await page.waitForTimeout(left + 10);
    },
    // Waits for the page's next frame; on the fake clock, moves it on by one frame.
    frame() {
      if (clock) return page.clock.runFor(FRAME_WAIT_MS);
      return page.evaluate((wait) => new Promise((r) => setTimeout(() => requestAnimationFrame(() => r()), wait)),
        FRAME_WAIT_MS);
    },
    calls() { return page.evaluate(() => window.__calls.slice()); },
    clearCalls() { return page.evaluate(() => { window.__calls.length = 0; }); },
    // The calls made since the record was last cleared, without the given method names.
    async callsOf(...names) {
      return (await p.calls()).filter((c) => names.includes(c.name));
    },
  };
  return p;
}

export const T1 = "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>";
export const T2 = "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;color:#0000FF;'>%TEXT%</td></tr></table>";

// The skin object as the player sends it for a fresh start.
export function defaultSkin(overrides = {}) {
  return {
    hideScrollAny: 0, hideScrollArrows: 0, hideScrollMain: 0, hideScrollActs: 0,
    hideScrollVars: 0, hideScrollObjs: 0, useHtml: 0, disableScroll: 0, viewAlwaysShow: 0,
    showActs: 1, showVars: 1, showObjs: 1, showInput: 1,
    msgTextFormat: '%TEXT%', menuListItemFormat: T1, inputTextFormat: '%TEXT%',
    mainDescTextFormat: '%TEXT%', varsDescTextFormat: '%TEXT%', actsListItemFormat: T1,
    objsListSelItemFormat: T2, objsListItemFormat: T1,
    backColor: '#E5E5E5', linkColor: '#0000FF', fontColor: '#000000',
    fontName: '_sans', fontSize: 18,
    ...overrides,
  };
}

// A dark game skin, as a game with its own colours and formats would set it.
export function darkSkin(overrides = {}) {
  return defaultSkin({
    backColor: '#1B1D22', fontColor: '#D8D4CC', linkColor: '#E0A85A',
    objsListSelItemFormat: "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;color:#E0A85A;'>%TEXT%</td></tr></table>",
    fontName: 'DejaVu Serif', fontSize: 19,
    ...overrides,
  });
}

export function shotDir() {
  const dir = process.env.PAGE_SHOT_DIR || join(repoRoot, 'build', 'tests', 'page', 'screenshots');
  if (!existsSync(dir)) mkdirSync(dir, { recursive: true });
  return dir;
}

// A long-ish scene of plain text, as the player sends it (line feeds already made <br />).
export const SCENE = [
  'Маяк стоит на самом краю мыса. Ветер гонит с моря низкие облака, и в разрывах между ними ' +
  'вспыхивает холодное осеннее солнце. Дверь в башню приоткрыта; за ней темно и пахнет солью.',
  'На ступенях кто-то оставил фонарь, ещё тёплый. Следы на мокром песке ведут к лодочному ' +
  'сараю и обрываются у самой воды.',
  'Куда пойти? <a href="EXEC:GOTO \'сарай\'">Осмотреть сарай</a> или подняться наверх.',
].join('<br /><br />');
