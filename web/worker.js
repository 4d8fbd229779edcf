// The page's worker: runs bootlume-cli (WebAssembly) on the files the page
// hands it, so that the page never waits. Every action gets a fresh instance
// of the program with its own memory and in-memory files: nothing one run
// leaves behind (memory, files, state) reaches the next, and a run that fails
// badly (out of memory) takes only its instance with it.
'use strict';

importScripts('bootlume-cli.js');

const compiled = WebAssembly.compileStreaming
  ? WebAssembly.compileStreaming(fetch('bootlume-cli.wasm'))
  : fetch('bootlume-cli.wasm').then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes));

// What the worker holds between actions: the image as it is now (the
// dropped file, or the last modified one) and what the last replacement
// started from, so that replacing the same still again gets its whole slot
// again instead of the room the new picture left.
let image = null; // {name, bytes: Uint8Array}
let lastReplacement = null; // {slot, before: Uint8Array}

const kFirmwareFolder = '/firmware';
const kPictureFolder = '/picture';
const kOutputFolder = '/out';
const kModifiedImageName = '已修改.BIN';

// A new instance of the program with the folders the actions use.
async function Program() {
  const module = await compiled;
  const lines = { out: [], err: [] };
  const program = await BootlumeCli({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance));
      return {};
    },
    print: (line) => lines.out.push(line),
    printErr: (line) => lines.err.push(line),
  });
  for (const folder of [kFirmwareFolder, kPictureFolder, kOutputFolder]) program.FS.mkdir(folder);
  // Runs one command line; its exit status and what it printed.
  program.run = (args) => {
    lines.out = [];
    lines.err = [];
    let status;
    try {
      status = program.callMain(args);
    } catch (error) {
      throw new Error('bootlume-cli ' + args[0] + ' stopped: ' + error);
    }
    return { status, out: lines.out.join('\n'), err: lines.err.join('\n') };
  };
  return program;
}

// The program's own message lines without its name, and with the user's
// file names without the folders they have in memory here.
function Messages(text) {
  return text
    .split('\n')
    .filter((line) => line.length > 0)
    .map((line) => line.replace(/^bootlume-cli: /, '').replace(/(^|[\s(“"])\/(firmware|picture|out)\//g, '$1'));
}

function Put(program, folder, name, bytes) {
  const path = folder + '/' + name;
  program.FS.writeFile(path, bytes);
  return path;
}

// The picture of the still `slot` of `bytes` (bootlume-cli extract): the
// JPEG, or why there is none.
function Picture(program, name, bytes, slot) {
  const path = Put(program, kFirmwareFolder, name, bytes);
  const picture = kOutputFolder + '/picture.jpg';
  const extract = program.run(['extract', path, '-o', picture, '--slot', String(slot)]);
  if (extract.status !== 0) {
    const messages = Messages(extract.err);
    const said = messages[0] || '';
    const kind = / holds no boot picture/.test(said) ? 'no-picture' : /^cannot read /.test(said) ? 'load' : 'preview';
    return { jpeg: null, problem: { kind, messages } };
  }
  const jpeg = program.FS.readFile(picture);
  program.FS.unlink(picture);
  return { jpeg, problem: null };
}

// What info says of the image: its stills and its report. Asked for after
// the picture is shown: in a large image it takes longer than the picture.
async function Describe() {
  const program = await Program();
  const path = Put(program, kFirmwareFolder, image.name, image.bytes);
  const json = program.run(['info', path, '--json']);
  if (json.status !== 0) return { stills: [], report: Messages(json.err).join('\n') };
  return { stills: JSON.parse(json.out).slots || [], report: program.run(['info', path]).out };
}

async function Load({ name, bytes }) {
  image = { name, bytes: new Uint8Array(bytes) };
  lastReplacement = null;
  return Picture(await Program(), image.name, image.bytes, 1);
}

async function Show({ slot }) {
  return Picture(await Program(), image.name, image.bytes, slot);
}

async function Replace({ pictureName, pictureBytes, slot, format, fit, budget }) {
  const program = await Program();
  const before = lastReplacement && lastReplacement.slot === slot ? lastReplacement.before : image.bytes;
  const firmware = Put(program, kFirmwareFolder, image.name, before);
  const picture = Put(program, kPictureFolder, pictureName, new Uint8Array(pictureBytes));
  const output = kOutputFolder + '/' + kModifiedImageName;
  // A new still file takes the loaded file's place whole, as bootlume-cli new
  // makes it (within 150000 bytes unless a budget is given).
  const args = format.startsWith('new-')
    ? ['new', picture, '-o', output, ...(format === 'new-mpeg1' ? ['--mpeg1'] : [])]
    : ['replace', firmware, picture, '-o', output, '--slot', String(slot), '--format', format];
  if (fit) args.push('--fit', fit);
  if (budget) args.push('--budget', String(budget));
  const replaced = program.run(args);
  if (replaced.status !== 0) return { problem: { kind: 'replace', messages: Messages(replaced.err) } };
  const modified = program.FS.readFile(output);
  const quality = /([0-9.]+) dB/.exec(replaced.out);
  // The picture shown is that of the image as written.
  const shown = Picture(program, kModifiedImageName, modified, format.startsWith('new-') ? 1 : slot);
  if (shown.problem) return { problem: { kind: 'replace', messages: shown.problem.messages } };
  lastReplacement = { slot, before };
  image = { name: image.name, bytes: modified };
  return {
    jpeg: shown.jpeg,
    image: modified,
    notes: Messages(replaced.err),
    psnr: quality ? Number(quality[1]) : null,
  };
}

const actions = { load: Load, show: Show, replace: Replace, describe: Describe };

self.onmessage = async (event) => {
  const { id, action, request } = event.data;
  let answer;
  try {
    answer = await actions[action](request);
  } catch (error) {
    answer = { problem: { kind: 'internal', messages: [String(error && error.message ? error.message : error)] } };
  }
  // The image goes over as a copy: the worker keeps its own.
  self.postMessage({ id, answer });
};
