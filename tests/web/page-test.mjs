// The page in headless Chromium, judged from outside: its pictures against
// the native bootlume-cli's by PSNR (FFmpeg), its modified image byte for
// byte against bootlume-cli replace of the same inputs, its requests, and
// its failures. Run by tests/web/run.sh (./test --web), which gives the
// paths below in the environment.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run tests/web/run.sh`);
  return value;
};
const site = env('BOOTLUME_WEB_SITE'); // build-web/web
const cli = env('BOOTLUME_CLI'); // the native bootlume-cli
const samples = env('BOOTLUME_SAMPLES'); // the native build's samples/: demo-firmware.bin, skyline.bmp, testcard.bmp
const work = env('BOOTLUME_WEB_WORK'); // a folder of this run's own
const screenshot = env('BOOTLUME_WEB_SCREENSHOT');
const { chromium } = createRequire(path.join(env('BOOTLUME_TEST_DRIVER'), 'node_modules', '/'))('playwright-core');

const demo = path.join(samples, 'demo-firmware.bin');
const serveScript = new URL('../../scripts/serve-web.py', import.meta.url).pathname;
// Hostile but real names: blanks and Chinese characters.
const picture = path.join(work, '天空 图片.bmp');
const kShown = '#picture:not([hidden])';

let server;
let address;
let browser;
let page;
const requests = [];

function Run(program, args) {
  return execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
}

// FFmpeg's PSNR (average over Y, U, V, in dB) of two pictures of one size.
function PsnrOf(a, b) {
  const ffmpeg = spawnSync('ffmpeg', ['-nostdin', '-i', a, '-i', b, '-lavfi', 'psnr', '-f', 'null', '-'], {
    encoding: 'utf8',
  });
  const average = /average:([0-9.]+|inf)/.exec(ffmpeg.stderr);
  assert.ok(average, `FFmpeg gave no PSNR of ${a} and ${b}:\n${ffmpeg.stderr}`);
  return average[1] === 'inf' ? Infinity : Number(average[1]);
}

// The picture the page shows, as "保存图片" downloads it, saved to `file`.
async function SaveShownPicture(file) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-picture')]);
  assert.equal(download.suggestedFilename(), '图片.jpg');
  await download.saveAs(file);
  return file;
}

// Drops files on the page as a file manager does: a drop event whose data
// holds them.
async function Drop(files) {
  const payload = files.map((file) => ({ name: path.basename(file), base64: fs.readFileSync(file).toString('base64') }));
  await page.evaluate((payload) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of payload) {
      const text = atob(base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      transfer.items.add(new File([bytes], name));
    }
    document.getElementById('view').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, payload);
}

async function Idle() {
  await page.waitForFunction(() => !document.body.classList.contains('busy'), null, { timeout: 120000 });
}

async function Message() {
  return (await page.locator('#message').isVisible()) ? page.locator('#message').innerText() : '';
}

async function Offered() {
  return page.locator('#offer').isVisible();
}

// Loads a firmware through the page's own "choose" input and waits for it.
async function Load(file) {
  await page.setInputFiles('#firmware-file', file);
  await Idle();
}

async function Replace(file) {
  await page.setInputFiles('#picture-file', file);
  await Idle();
}

async function DownloadModified(target) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-modified')]);
  assert.equal(download.suggestedFilename(), '已修改.BIN');
  await download.saveAs(target);
  return fs.readFileSync(target);
}

// A firmware whose only still is a 16x16 picture of a few dozen bytes, with
// its end code, between other data: no PAL picture fits its slot.
function TinySlotFirmware() {
  const still = path.join(work, 'tiny.m2v');
  Run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=black:s=16x16', '-frames:v', '1',
    '-c:v', 'mpeg2video', '-f', 'mpeg2video', still]);
  const file = path.join(work, 'tiny-slot.bin');
  const padding = Buffer.alloc(4096, 0x5a);
  fs.writeFileSync(file, Buffer.concat([padding, fs.readFileSync(still), Buffer.from([0, 0, 1, 0xb7]), padding]));
  return file;
}

before(async () => {
  fs.mkdirSync(work, { recursive: true });
  fs.copyFileSync(path.join(samples, 'skyline.bmp'), picture);
  server = spawn('python3', [serveScript, '--port', '0', site], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  address = await new Promise((resolve, reject) => {
    server.stdout.once('data', (line) => resolve(String(line).trim()));
    server.once('exit', (status) => reject(new Error(`the server ended (${status})`)));
  });
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], headless: true });
  const context = await browser.newContext({ locale: 'zh-CN', acceptDownloads: true, viewport: { width: 760, height: 1000 } });
  page = await context.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => requests.push(`page error: ${error.message}`));
  await page.goto(address, { waitUntil: 'networkidle' });
  // From here on the page works without a network.
  await context.setOffline(true);
});

after(async () => {
  await browser?.close();
  server?.kill();
});

test('a dropped firmware shows its boot picture as the native program makes it', async () => {
  await Drop([demo]);
  await page.waitForSelector(kShown);
  await Idle();
  assert.equal(await Message(), '');
  const native = path.join(work, 'native-demo.jpg');
  Run(cli, ['extract', demo, '-o', native]);
  const psnr = PsnrOf(await SaveShownPicture(path.join(work, 'page-demo.jpg')), native);
  assert.ok(psnr >= 40, `the page's picture is ${psnr} dB from the native one`);
  // Both stills of the demo firmware are listed.
  const stills = JSON.parse(Run(cli, ['info', demo, '--json'])).slots;
  await page.waitForFunction((count) => document.querySelectorAll('#still option').length === count, stills.length);
  await page.locator('#window').screenshot({ path: screenshot });
});

test('a chosen still file without an end code shows its picture', async () => {
  const still = path.join(work, 'bootlogo.mvi');
  Run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=720x576:rate=25', '-frames:v', '1',
    '-c:v', 'mpeg2video', '-q:v', '3', '-f', 'mpeg2video', still]);
  await Load(still);
  assert.equal(await Message(), '');
  const native = path.join(work, 'native-still.jpg');
  Run(cli, ['extract', still, '-o', native]);
  const psnr = PsnrOf(await SaveShownPicture(path.join(work, 'page-still.jpg')), native);
  assert.ok(psnr >= 40, `the page's picture is ${psnr} dB from the native one`);
  // In its place a new still file, in each format bootlume-cli new makes.
  // (Each run chooses files of its own: choosing the same file again is no change to the page.)
  for (const [format, extra] of [['new-mpeg2', []], ['new-mpeg1', ['--mpeg1']]]) {
    const chosenStill = path.join(work, `bootlogo-${format}.mvi`);
    const chosenPicture = path.join(work, `picture-${format}.bmp`);
    fs.copyFileSync(still, chosenStill);
    fs.copyFileSync(picture, chosenPicture);
    await Load(chosenStill);
    await page.selectOption('#format', format);
    await Replace(chosenPicture);
    assert.equal(await Message(), '', format);
    const made = await DownloadModified(path.join(work, `page-${format}.mvi`));
    const expected = path.join(work, `native-${format}.mvi`);
    Run(cli, ['new', chosenPicture, '-o', expected, '--fit', 'stretch', ...extra]);
    assert.ok(made.equals(fs.readFileSync(expected)), `${format}: the page's still differs from bootlume-cli new's`);
  }
  await page.selectOption('#format', 'pal');
});

test('a replacement is byte for byte what bootlume-cli replace makes, outside its slot the image unchanged', async () => {
  await Load(demo);
  const before = await SaveShownPicture(path.join(work, 'before.jpg'));
  await Replace(picture);
  assert.equal(await Message(), '');
  assert.ok(await Offered(), 'no modified image offered');
  const made = await DownloadModified(path.join(work, 'page.bin'));
  const expected = path.join(work, 'native.bin');
  Run(cli, ['replace', demo, picture, '-o', expected]);
  assert.ok(made.equals(fs.readFileSync(expected)), "the page's image differs from bootlume-cli's");
  const original = fs.readFileSync(demo);
  const { offset, length } = JSON.parse(Run(cli, ['info', demo, '--json'])).slot;
  assert.equal(made.length, original.length);
  assert.ok(made.subarray(0, offset).equals(original.subarray(0, offset)), 'bytes before the slot changed');
  assert.ok(made.subarray(offset + length).equals(original.subarray(offset + length)), 'bytes after the slot changed');
  // The picture shown is that of the image as written.
  const shownNow = path.join(work, 'page-new.jpg');
  const nativeNew = path.join(work, 'native-new.jpg');
  Run(cli, ['extract', expected, '-o', nativeNew]);
  assert.ok(PsnrOf(await SaveShownPicture(shownNow), nativeNew) >= 40);
  assert.ok(PsnrOf(shownNow, before) < 30, 'the old picture is still shown');
  // "保存文件" downloads the loaded image, which is now the modified one.
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save-image')]);
  assert.equal(saved.suggestedFilename(), '已修改.BIN');
  await saved.saveAs(path.join(work, 'saved.bin'));
  assert.ok(fs.readFileSync(path.join(work, 'saved.bin')).equals(made));
});

test('failures show their message, offer no download and leave the page usable', async () => {
  const junk = path.join(work, 'not firmware.bin');
  fs.writeFileSync(junk, Buffer.from('this is a text file, not a firmware image\n'.repeat(100)));
  const notPicture = path.join(work, 'not a picture.jpg');
  fs.writeFileSync(notPicture, Buffer.from('this is no JPEG\n'));
  const huge = path.join(work, 'huge.bin');
  fs.closeSync(fs.openSync(huge, 'w'));
  fs.truncateSync(huge, 256 * 1024 * 1024 + 1);
  const cases = [
    { name: 'not a firmware', act: () => Load(junk), says: '文件中没有找到开机画面' },
    { name: 'several files', act: () => Drop([demo, picture]), says: '一次只能拖入一个文件' },
    { name: 'larger than 256 MiB', act: () => Load(huge), says: '文件大于 256 MiB' },
    { name: 'a picture that cannot be read', load: demo, act: () => Replace(notPicture), says: '编码程序无法读取所选图片' },
    { name: 'a slot too small', load: TinySlotFirmware(), act: () => Replace(picture), says: '图片太大，放不进开机画面的位置' },
  ];
  for (const failure of cases) {
    if (failure.load) await Load(failure.load);
    const shownBefore = (await page.locator(kShown).count()) > 0 ? await SaveShownPicture(path.join(work, 'kept.jpg')) : null;
    await failure.act();
    await Idle();
    const message = await Message();
    assert.ok(message.includes(failure.says), `${failure.name}: the message is "${message}"`);
    assert.equal(await Offered(), false, `${failure.name}: a download is offered`);
    if (failure.load) {
      // A failed replacement keeps the picture shown.
      assert.ok(PsnrOf(await SaveShownPicture(path.join(work, 'kept-after.jpg')), shownBefore) === Infinity);
    }
  }
  // Usable at once: the next action works.
  await Load(demo);
  assert.equal(await Message(), '');
  assert.equal(await page.locator(kShown).count(), 1);
});

test('no request leaves this machine', () => {
  const origin = new URL(address).origin;
  const foreign = requests.filter((url) => !url.startsWith(origin + '/') && !/^(blob|data):/.test(url));
  assert.deepEqual(foreign, []);
});
