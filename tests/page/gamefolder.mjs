// A game folder in a temporary directory: a copy of the page with its assets, and pictures
// in a subfolder, as a game ships its own copy of the page next to its files.
import { cpSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { pageDir } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

export function makeGameFolder() {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-page-'));
  cpSync(pageDir, dir, { recursive: true });
  mkdirSync(join(dir, 'pics'));
  cpSync(join(here, 'fixtures', 'lamp.png'), join(dir, 'pics', 'lamp.png'));
  cpSync(join(here, 'fixtures', 'sea view.png'), join(dir, 'pics', 'sea view.png'));
  return {
    dir,
    url: pathToFileURL(join(dir, 'gameAwesomium.html')).href,
    remove() { rmSync(dir, { recursive: true, force: true }); },
  };
}
