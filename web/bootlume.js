// The page: what the Bootlume window does, in the browser. The work runs in
// a worker (worker.js) on the user's own machine; nothing leaves it.
import { TextsFor } from './texts.js';

const texts = TextsFor(navigator.language);
// The largest file a drop loads, as in the window: the worker holds the
// image, the modified copy and the files of the run at once.
const kLargestFile = 256 * 1024 * 1024;
const kModifiedImageName = '已修改.BIN';
const kSavedPictureName = '图片.jpg';

const $ = (id) => document.getElementById(id);

// What the page holds between actions, like the window's globals.
const state = {
  image: null, // Blob: the loaded image, or the modified one after a replacement
  picture: null, // Blob: the JPEG shown
  stills: [],
  busy: false,
};

// ---- the worker -----------------------------------------------------------

let worker = null;
let nextRequest = 1;
const pending = new Map();

function StartWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (event) => {
    const { id, answer } = event.data;
    const resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve(answer);
  };
  // A worker that dies (out of memory) fails what it was doing; the next
  // action gets a new one.
  worker.onerror = (event) => {
    event.preventDefault();
    const failed = [...pending.values()];
    pending.clear();
    worker.terminate();
    worker = null;
    for (const resolve of failed) resolve({ problem: { kind: 'internal', messages: [event.message || 'worker failed'] } });
  };
}

function Ask(action, request, transfer = []) {
  if (!worker) StartWorker();
  const id = nextRequest++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    worker.postMessage({ id, action, request }, transfer);
  });
}

// ---- what the page shows --------------------------------------------------

function ApplyTexts() {
  document.documentElement.lang = texts === TextsFor('zh') ? 'zh-CN' : 'en';
  document.title = texts.title;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = texts[element.dataset.text];
  for (const option of $('format').options) option.textContent = texts.formats[option.value];
  for (const option of $('fit').options) option.textContent = texts.fits[option.value];
  $('budget').placeholder = texts.budgetHint;
}

function ShowMessage(headline, details = []) {
  $('message-title').textContent = texts.messageTitle;
  $('message-text').textContent = [headline, ...details].filter(Boolean).join('\n');
  $('message').hidden = false;
}

function ClearMessage() {
  $('message').hidden = true;
  $('message-text').textContent = '';
}

let shownUrl = null;
function ShowPicture(jpeg) {
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = null;
  state.picture = jpeg ? new Blob([jpeg], { type: 'image/jpeg' }) : null;
  const picture = $('picture');
  if (state.picture) {
    shownUrl = URL.createObjectURL(state.picture);
    picture.src = shownUrl;
  } else {
    picture.removeAttribute('src');
  }
  picture.hidden = !state.picture;
  $('drop-hint').hidden = Boolean(state.picture);
}

let offeredUrl = null;
function OfferModifiedImage(blob) {
  if (offeredUrl) URL.revokeObjectURL(offeredUrl);
  offeredUrl = null;
  const link = $('download-modified');
  if (blob) {
    offeredUrl = URL.createObjectURL(blob);
    link.href = offeredUrl;
  } else {
    link.removeAttribute('href');
  }
  $('offer').hidden = !blob;
}

function ShowQuality(psnr) {
  $('quality').hidden = psnr === null || psnr === undefined;
  $('quality').textContent = $('quality').hidden ? '' : texts.quality(psnr);
}

function ShowStills(stills, selected) {
  state.stills = stills;
  const list = $('still');
  list.replaceChildren(
    ...stills.map((still, index) => {
      const option = document.createElement('option');
      option.value = String(index + 1);
      option.textContent = texts.stillItem(index + 1, still.offset, still.length);
      return option;
    }),
  );
  list.value = String(Math.min(selected, stills.length) || 1);
  list.disabled = stills.length < 2;
}

let busyTimer = null;
function Busy(text) {
  state.busy = text !== null;
  for (const button of document.querySelectorAll('#buttons button, #still')) button.disabled = state.busy;
  if (!state.busy) $('still').disabled = state.stills.length < 2;
  clearInterval(busyTimer);
  $('busy').hidden = !state.busy;
  document.body.classList.toggle('busy', state.busy);
  if (!state.busy) return;
  const started = performance.now();
  const update = () => {
    $('busy-text').textContent = typeof text === 'function' ? text(Math.round((performance.now() - started) / 1000)) : text;
  };
  update();
  busyTimer = setInterval(update, 250);
}

// ---- the actions ----------------------------------------------------------

// The window's words for what the program said, where it has them; the
// program's own words follow as the detail.
function ProblemLines(problem) {
  const said = problem.messages || [];
  const first = said[0] || '';
  if (problem.kind === 'internal') return [texts.internal + first];
  if (problem.kind === 'load') {
    if (/: is empty$/.test(first)) return [texts.loadFailed, texts.emptyFile];
    return [texts.loadFailed, ...said];
  }
  if (problem.kind === 'no-picture') return [texts.noPicture, texts.noPictureWhy, ...said];
  if (problem.kind === 'preview') return [texts.previewFailed, ...said];
  // a replacement
  const room = /within (\d+) bytes/.exec(first);
  if (/is not a picture Bootlume can read|cannot read the picture/.test(first)) {
    return [texts.replaceFailed, texts.unreadablePicture, ...said];
  }
  if (/made no picture stream/.test(first) && room) return [texts.replaceFailed, texts.doesNotFit(room[1]), ...said];
  if (/holds no boot picture/.test(first)) return [texts.replaceFailed, texts.noImage, ...said];
  return [texts.replaceFailed, ...said];
}

function Report(problem) {
  const [headline, ...details] = ProblemLines(problem);
  ShowMessage(headline, details);
}

// A file dropped or chosen: loaded and its boot picture shown. Like the
// window, the old image goes whatever becomes of the new one.
async function LoadFirmware(files) {
  if (state.busy) return;
  ClearMessage();
  OfferModifiedImage(null);
  ShowQuality(null);
  if (files.length !== 1) {
    if (files.length > 1) ShowMessage(texts.loadFailed, [texts.severalFiles]);
    return;
  }
  const [file] = files;
  state.image = null;
  ShowPicture(null);
  ++description;
  ShowStills([], 1);
  $('report').textContent = '';
  if (file.size > kLargestFile) return ShowMessage(texts.loadFailed, [texts.tooLarge]);
  if (file.size === 0) return ShowMessage(texts.loadFailed, [texts.emptyFile]);
  Busy(texts.loading);
  try {
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (error) {
      return ShowMessage(texts.loadFailed, [String(error.message || error)]);
    }
    state.image = file;
    Take(await Ask('load', { name: file.name, bytes }, [bytes]));
    Describe(1);
  } finally {
    Busy(null);
  }
}

// The picture the worker made of the image, or why there is none.
function Take(answer) {
  ShowPicture(answer.jpeg || null);
  if (answer.problem) Report(answer.problem);
}

// The stills and info's report of the image as it is now; an answer about an
// image that has gone since is dropped.
let description = 0;
async function Describe(slot) {
  const asked = ++description;
  const answer = await Ask('describe', {});
  if (asked !== description) return;
  $('report').textContent = answer.report || '';
  ShowStills(answer.stills || [], slot);
}

async function ShowStill(slot) {
  if (state.busy || !state.image) return;
  ClearMessage();
  Busy(texts.loading);
  try {
    Take(await Ask('show', { slot }));
  } finally {
    Busy(null);
  }
}

// "打开jpg图片": the chosen picture becomes the boot picture; the modified
// image is offered as "已修改.BIN" and its picture shown. On any failure the
// loaded image and the picture shown stay as they were.
async function ReplacePicture(file) {
  if (state.busy) return;
  ClearMessage();
  OfferModifiedImage(null);
  ShowQuality(null);
  if (!state.image) return ShowMessage(texts.replaceFailed, [texts.noImage]);
  if (file.size > kLargestFile) return ShowMessage(texts.replaceFailed, [texts.pictureTooLarge]);
  const budgetText = $('budget').value.trim();
  if (budgetText && !/^[1-9][0-9]{0,9}$/.test(budgetText)) return ShowMessage(texts.replaceFailed, [texts.badBudget]);
  const slot = Number($('still').value) || 1;
  Busy(texts.encoding);
  try {
    let pictureBytes;
    try {
      pictureBytes = await file.arrayBuffer();
    } catch (error) {
      return ShowMessage(texts.replaceFailed, [texts.unreadablePicture, String(error.message || error)]);
    }
    const answer = await Ask(
      'replace',
      {
        pictureName: file.name,
        pictureBytes,
        slot,
        format: $('format').value,
        fit: $('fit').value === 'stretch' ? '' : $('fit').value,
        budget: budgetText ? Number(budgetText) : 0,
      },
      [pictureBytes],
    );
    if (answer.problem) return Report(answer.problem);
    state.image = new Blob([answer.image], { type: 'application/octet-stream' });
    Take(answer);
    Describe(slot);
    ShowQuality(answer.psnr);
    OfferModifiedImage(state.image);
    if (answer.notes && answer.notes.length > 0) ShowMessage(answer.notes.join('\n'));
  } finally {
    Busy(null);
  }
}

function Download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function SavePicture() {
  if (!state.picture) return ShowMessage(texts.nothingToSavePicture);
  Download(state.picture, kSavedPictureName);
}

function SaveImage() {
  if (!state.image) return ShowMessage(texts.nothingToSaveImage);
  Download(state.image, kModifiedImageName);
}

// ---- wiring ---------------------------------------------------------------

// The file inputs are the page's open dialogs; a choice runs the action.
function Choose(input) {
  input.value = '';
  input.click();
}

function Wire() {
  $('firmware-file').onchange = (event) => LoadFirmware([...event.target.files]);
  $('picture-file').onchange = (event) => {
    if (event.target.files.length > 0) ReplacePicture(event.target.files[0]);
  };
  $('choose-firmware').onclick = () => Choose($('firmware-file'));
  $('open-picture').onclick = () => Choose($('picture-file'));
  $('save-image').onclick = SaveImage;
  $('save-picture').onclick = SavePicture;
  $('still').onchange = () => ShowStill(Number($('still').value));
  // The whole page takes a drop; a drop of anything but files is left alone.
  document.addEventListener('dragover', (event) => {
    if (!event.dataTransfer || !event.dataTransfer.types.includes('Files')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = state.busy ? 'none' : 'copy';
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dragging');
    if (!event.dataTransfer || !event.dataTransfer.types.includes('Files')) return;
    event.preventDefault();
    LoadFirmware([...event.dataTransfer.files]);
  });
}

ApplyTexts();
Wire();
ShowPicture(null);
ShowStills([], 1);
StartWorker();
