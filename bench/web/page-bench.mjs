// Times the page in headless Chromium against the native bootlume-cli on the
// same inputs; prints medians, their ratio and the page's weight. Run by
// bench/web/run.sh, which makes the inputs and gives the paths.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const env = (name) => process.env[name] ?? (() => { throw new Error(`${name} is not set: run bench/web/run.sh`); })();
const site = env('BOOTLUME_WEB_SITE');
const cli = env('BOOTLUME_CLI');
const work = env('BOOTLUME_BENCH_WORK');
const runs = Number(env('BOOTLUME_BENCH_RUNS'));
const demo = path.join(env('BOOTLUME_SAMPLES'), 'demo-firmware.bin');
const { chromium } = createRequire(path.join(env('BOOTLUME_TEST_DRIVER'), 'node_modules', '/'))('playwright-core');
const serveScript = new URL('../../scripts/serve-web.py', import.meta.url).pathname;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function Native(args) {
  const times = [];
  for (let run = 0; run < runs; ++run) {
    const start = performance.now();
    const result = spawnSync(cli, args, { stdio: 'ignore' });
    times.push(performance.now() - start);
    if (result.status !== 0) throw new Error(`bootlume-cli ${args.join(' ')} failed`);
  }
  return median(times);
}

// Milliseconds from the file input's change to the new picture loaded in
// the view, as the page measures them itself.
async function Timed(page, input, file) {
  await page.evaluate((input) => {
    document.querySelector(input).value = ''; // the same file again is a new choice
    window.timing = {};
    document.addEventListener('change', () => (window.timing.start = performance.now()), { capture: true, once: true });
    document.getElementById('picture').addEventListener('load', () => (window.timing.end = performance.now()), { once: true });
  }, input);
  await page.setInputFiles(input, file);
  await page.waitForFunction(() => window.timing.end !== undefined || !document.getElementById('message').hidden, null, {
    timeout: 300000,
  });
  const { start, end } = await page.evaluate(() => window.timing);
  if (end === undefined) throw new Error(`the page failed: ${await page.locator('#message').innerText()}`);
  return end - start;
}

async function Page(page, firmware, picture, format) {
  await page.selectOption('#format', format);
  await Timed(page, '#firmware-file', firmware);
  const times = [];
  for (let run = 0; run < runs; ++run) times.push(await Timed(page, '#picture-file', picture));
  return median(times);
}

const server = spawn('python3', [serveScript, '--port', '0', site], { stdio: ['ignore', 'pipe', 'inherit'] });
const address = await new Promise((resolve) => server.stdout.once('data', (line) => resolve(String(line).trim())));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], headless: true });
try {
  const page = await browser.newPage();
  await page.goto(address, { waitUntil: 'networkidle' });
  const picture = path.join(work, 'picture.jpg');
  const hd = path.join(work, 'hd-still.mvi');
  const out = path.join(work, 'out.bin');
  const rows = [
    ['replace, demo firmware (PAL)', await Page(page, demo, picture, 'pal'), Native(['replace', demo, picture, '-o', out])],
    [
      'replace, 1920x1080 still (like original)',
      await Page(page, hd, picture, 'like-original'),
      Native(['replace', hd, picture, '-o', out, '--format', 'like-original']),
    ],
  ];
  const opened = [];
  for (let run = 0; run < runs; ++run) opened.push(await Timed(page, '#firmware-file', path.join(work, 'firmware16.bin')));

  console.log(`${'operation'.padEnd(42)} ${'page ms'.padStart(9)} ${'native ms'.padStart(10)} ${'ratio'.padStart(6)} ${'target'.padStart(7)}`);
  for (const [name, web, native] of rows) {
    console.log(`${name.padEnd(42)} ${web.toFixed(0).padStart(9)} ${native.toFixed(0).padStart(10)} ${(web / native).toFixed(2).padStart(6)} ${'<= 3'.padStart(7)}`);
  }
  console.log(`${'16 MiB image chosen to picture shown'.padEnd(42)} ${median(opened).toFixed(0).padStart(9)} ${'-'.padStart(10)} ${'-'.padStart(6)} ${'<= 1000'.padStart(7)}`);

  let total = 0;
  console.log('\npage weight (gzip -9), what a browser downloads:');
  for (const file of fs.readdirSync(site).filter((name) => /\.(wasm|js|html|css)$/.test(name)).sort()) {
    const bytes = fs.readFileSync(path.join(site, file));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    total += packed;
    console.log(`  ${file.padEnd(22)} ${String(bytes.length).padStart(9)} bytes, ${String(packed).padStart(8)} gzip`);
  }
  console.log(`  ${'total'.padEnd(22)} ${' '.repeat(15)} ${String(total).padStart(8)} gzip`);
} finally {
  await browser.close();
  server.kill();
}
