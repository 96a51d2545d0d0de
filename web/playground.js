// The playground page: sends files and settings to the worker that runs the
// tagtext tool, and shows what it makes side by side.
"use strict";

// Views show at most this much of an output; downloads always hold all of it.
const kShowBytes = 2 << 20;
const kPreviewBytes = 8 << 20;
const kSourceBytes = 256 << 10;

const $ = (id) => document.getElementById(id);
const worker = new Worker("worker.js");
let nextId = 1;
const pending = new Map();

// The current file and what the tool made of it; the test reads it too.
const state = {
  file: null,        // the File (or Blob with a name) as opened
  name: "",
  outputs: {},       // listing, json, html: Uint8Array each, as the tool wrote them
  messages: [],      // what the tool printed on standard error
  findings: [],
  exported: null,    // the last export's bytes
  edited: false,     // the JSON editor was changed
  refreshed: 0,      // the document refreshes done (the test waits on it)
  refreshing: false, // a document refresh is waiting or running
  times: {},
  busy: false,
  formats: [],       // the tool's own output formats, from its format table
};
window.tagtextPlayground = state;

function request(type, fields, onProgress) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, {resolve, reject, onProgress});
    worker.postMessage({id, type, ...fields});
  });
}

worker.onmessage = (event) => {
  const m = event.data;
  const p = pending.get(m.id);
  if (!p) return;
  if (m.type === "progress") {
    if (p.onProgress) p.onProgress(m);
    return;
  }
  pending.delete(m.id);
  if (m.type === "done") p.resolve(m.result);
  else p.reject(new Error(m.message));
};
worker.onerror = (event) => {
  showAlert("The tool could not start in this browser: " + (event.message || "unknown error") + ".");
  setStatus("The tool did not start.", 0);
};

// --- status, progress, errors ----------------------------------------------

function setStatus(text, fraction) {
  $("status-text").textContent = text;
  const bar = $("progress");
  if (fraction === null) {
    bar.removeAttribute("value");  // indeterminate
  } else {
    bar.value = fraction;
  }
  bar.style.visibility = fraction === 0 ? "hidden" : "visible";
}

// Errors float over the panes, so that nothing moves when one shows.
function showAlert(text) {
  $("alert-text").textContent = text;
  $("alert").hidden = !text;
}

function megabytes(n) {
  if (n < 1024) return n + " bytes";
  if (n < 1 << 20) return (n / 1024).toFixed(1) + " KB";
  return (n / (1 << 20)).toFixed(1) + " MB";
}

const phaseNames = {reading: "Reading", listing: "Listing", json: "Document", html: "Preview"};

function progressHandler(m) {
  const what = phaseNames[m.phase] || m.phase;
  const step = m.step ? ` (step ${m.step} of ${m.steps})` : "";
  setStatus(`${what}${step}: ${megabytes(m.done)} of ${megabytes(m.total)}`,
            m.total ? m.done / m.total : null);
}

// --- settings ---------------------------------------------------------------

function settings() {
  return {
    doubledBrackets: $("doubled-brackets").checked,
    plain: $("plain").checked,
    defaultTag: $("default-tag").value,
    inputEncoding: $("input-encoding").value,
    lineEnds: $("line-ends").value,
  };
}

// --- the views --------------------------------------------------------------

const latin1 = new TextDecoder("windows-1252");
const utf8 = new TextDecoder("utf-8");
const macRoman = new TextDecoder("macintosh");

// The start of an output as text, with a note when it was cut for the view.
function shown(bytes, decoder) {
  if (!bytes) return "";
  if (bytes.length <= kShowBytes) return decoder.decode(bytes);
  return decoder.decode(bytes.subarray(0, kShowBytes)) +
         `\n\n… the view ends here: ${megabytes(bytes.length - kShowBytes)} more in the download.`;
}

function setEmpty(id, empty, text) {
  const e = $(id + "-empty");
  if (text !== undefined) e.textContent = text;
  e.hidden = !empty;
}

function clearViews(text) {
  $("listing").textContent = "";
  $("json").value = "";
  $("json").readOnly = true;
  $("json-note").textContent = "";
  $("preview").srcdoc = "";
  $("findings").textContent = "";
  $("findings-count").textContent = "";
  $("source").textContent = "";
  for (const id of ["preview", "listing", "findings", "json"]) setEmpty(id, true, text);
  for (const id of ["download-html", "download-listing", "download-json", "download-export",
                    "download-as"])
    $(id).disabled = true;
}

function showOutputs() {
  const o = state.outputs;
  // The listing holds the host's 8-bit text; the JSON and the HTML are UTF-8.
  $("listing").textContent = shown(o.listing, latin1);
  setEmpty("listing", !o.listing, "The tool wrote no listing for this file.");
  $("download-listing").disabled = !o.listing;

  if (state.edited) {
    // Edits are never thrown away by a new run: the editor keeps them.
    $("json-note").textContent = "edited: the editor keeps your changes";
  } else if (o.json && o.json.length <= kShowBytes) {
    $("json").value = utf8.decode(o.json);
    $("json").readOnly = false;
  } else {
    $("json").value = shown(o.json, utf8);
    $("json").readOnly = true;
  }
  setEmpty("json", !o.json, "The tool wrote no document for this file.");
  $("download-json").disabled = !o.json;
  $("download-export").disabled = !o.json;

  if (o.html && o.html.length <= kPreviewBytes) {
    $("preview").srcdoc = utf8.decode(o.html);
    setEmpty("preview", false);
  } else {
    $("preview").srcdoc = "";
    setEmpty("preview", true, o.html
      ? `The preview is ${megabytes(o.html.length)}, too large to show here; download it.`
      : "The tool wrote no preview for this file.");
  }
  $("download-html").disabled = !o.html;
  $("download-as").disabled = !state.file || state.formats.length === 0;
  showFindings();
}

// Findings: the places the tool reported, each a button that shows the place.
function showFindings() {
  const list = $("findings");
  list.textContent = "";
  const items = state.findings;
  $("findings-count").textContent = items.length ? `(${items.length})` : "";
  setEmpty("findings", items.length === 0,
           state.messages.length ? "" : "Nothing dropped, cut or changed: no findings.");
  for (const m of state.messages.filter((text) => !items.some((f) => f.text === text))) {
    const li = document.createElement("li");
    li.className = "message";
    li.textContent = m;
    list.append(li);
  }
  items.forEach((f, i) => {
    const li = document.createElement("li");
    const b = document.createElement("button");
    b.type = "button";
    b.className = "finding";
    b.dataset.index = String(i);
    const place = document.createElement("span");
    place.className = "place";
    place.textContent = f.line ? `${f.line}:${f.column}` : "—";
    const text = document.createElement("span");
    text.className = "what";
    let message = f.message;
    if (f.option) message += ` (use ${f.option})`;
    if (f.alike) message += `; ${f.alike} more like it` + (f.lastLine ? `, the last on line ${f.lastLine}` : "");
    text.textContent = message;
    const code = document.createElement("span");
    code.className = "code";
    code.textContent = [f.code, f.name].filter(Boolean).join(" ") + (f.fix ? ` — ${f.fix}` : "");
    text.append(code);
    b.append(place, text);
    b.setAttribute("aria-label", `line ${f.line}, column ${f.column}: ${message}`);
    b.addEventListener("click", () => showPlace(f, b));
    li.append(b);
    list.append(li);
  });
  showSource(null);
}

// The file around a place: the lines near it, numbered, the place marked.
// Only a window of the file is read, however large the file.
async function showSource(finding) {
  const pre = $("source");
  if (!state.file) {
    pre.textContent = "";
    return;
  }
  const placed = finding && Number.isFinite(finding.offset) && finding.line;
  const offset = placed ? finding.offset : 0;
  let start = Math.max(0, offset - kSourceBytes / 2);
  let bytes = new Uint8Array(await state.file.slice(start, start + kSourceBytes).arrayBuffer());
  let firstLine = 1;
  if (start > 0) {
    // Begin at the first line start in the window, and number the lines
    // back from the finding's own line.
    let skip = 0;
    while (skip < bytes.length && !isLineEnd(bytes, skip)) ++skip;
    skip = afterLineEnd(bytes, skip);
    bytes = bytes.subarray(skip);
    start += skip;
    firstLine = finding.line - countLines(bytes.subarray(0, offset - start));
  }
  renderSource(pre, bytes, firstLine, placed ? finding : null);
}

// A line ends with CR LF, or a CR or LF alone.
function isLineEnd(b, i) { return b[i] === 13 || b[i] === 10; }
function afterLineEnd(b, i) {
  if (i >= b.length) return i;
  if (b[i] === 13 && b[i + 1] === 10) return i + 2;
  return i + 1;
}
function countLines(b) {
  let n = 0;
  for (let i = 0; i < b.length; ++i) {
    if (b[i] === 10 || (b[i] === 13 && b[i + 1] !== 10)) ++n;
  }
  return n;
}

// The decoder that shows the file's lines as the input encoding reads them.
function sourceDecoder() {
  const encoding = $("input-encoding").value;
  if (encoding === "utf-8") return utf8;
  if (encoding === "mac-roman") return macRoman;
  return latin1;
}

function renderSource(pre, bytes, firstLine, finding) {
  const decoder = sourceDecoder();
  pre.textContent = "";
  let line = firstLine;
  let i = 0;
  let target = null;
  const frag = document.createDocumentFragment();
  while (i < bytes.length) {
    let end = i;
    while (end < bytes.length && !isLineEnd(bytes, end)) ++end;
    const row = document.createElement("span");
    row.className = "line";
    const number = document.createElement("span");
    number.className = "number";
    number.textContent = String(line);
    row.append(number);
    const text = decoder.decode(bytes.subarray(i, end));
    if (finding && finding.line === line) {
      row.classList.add("current");
      // The tool counts columns in bytes: the characters those bytes make.
      const before = bytes.subarray(i, Math.min(end, i + Math.max(0, (finding.column || 1) - 1)));
      const col = Math.min(text.length, decoder.decode(before).length);
      const mark = document.createElement("mark");
      mark.textContent = text.slice(col, col + 1) || " ";
      row.append(text.slice(0, col), mark, text.slice(col + 1));
      target = row;
    } else {
      row.append(text);
    }
    row.append("\n");
    frag.append(row);
    i = afterLineEnd(bytes, end);
    ++line;
  }
  pre.append(frag);
  // Only the source pane scrolls, never the page.
  pre.scrollTop = target ? Math.max(0, target.offsetTop - pre.clientHeight / 2) : 0;
}

function showPlace(finding, button) {
  for (const b of document.querySelectorAll("#findings button.current")) b.classList.remove("current");
  button.classList.add("current");
  showSource(finding);
}

// --- opening and running ----------------------------------------------------

let runQueued = false;

async function runViews() {
  if (!state.file) return;
  if (state.busy) {
    runQueued = true;
    return;
  }
  state.busy = true;
  try {
    do {
      runQueued = false;
      const r = await request("run", {settings: settings()}, progressHandler);
      state.outputs = r.outputs;
      state.messages = r.messages;
      state.findings = r.findings || [];
      state.times = {...state.times, ...r.times};
      showOutputs();
      const failed = r.code !== 0 && !r.outputs.json;
      showAlert(failed ? r.messages.join("\n") || "The import failed." : "");
      const ms = r.times.listing + r.times.json + r.times.html + (r.times.check || 0);
      const took = ms < 1000 ? `${ms.toFixed(0)} ms` : `${(ms / 1000).toFixed(1)} s`;
      const runs = r.times.check ? "four times (listing, document, preview, check)"
                                 : "three times (listing, document, preview)";
      setStatus(`${state.name}: ${megabytes(r.size)}, imported ${runs} in ${took}.`, 0);
    } while (runQueued);
  } catch (e) {
    showAlert("The tool failed: " + e.message);
    setStatus("Failed.", 0);
  } finally {
    state.busy = false;
  }
}

// A document dropped or edited: the tool exports it to tagged text and
// imports that text again, so that the preview, the listing and the
// findings show the document the editor holds, not the file before it.
// The editor keeps its text (state.edited). One refresh at a time; an edit
// made meanwhile is taken by the next.
let refreshAgain = false;
async function refreshFromDocument() {
  if (state.refreshing && state.refreshRunning) {
    refreshAgain = true;
    return;
  }
  state.refreshing = true;
  state.refreshRunning = true;
  try {
    do {
      refreshAgain = false;
      const json = $("json").value;
      const r = await request("export", {json, settings: settings()});
      if (r.code !== 0 || !r.bytes) {
        showAlert(r.messages.join("\n") || "The document does not export.");
        setStatus("The document does not export; the views show the last one that did.", 0);
        continue;
      }
      showAlert("");
      state.file = new File([r.bytes], stem() + ".txt");
      await request("load", {file: state.file});
      await runViews();
    } while (refreshAgain);
  } catch (e) {
    showAlert("The tool failed: " + e.message);
    setStatus("Failed.", 0);
  } finally {
    state.refreshRunning = false;
    state.refreshing = false;
    ++state.refreshed;
  }
}

let refreshTimer = null;
function refreshSoon() {
  state.refreshing = true;
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(refreshFromDocument, 400);  // after a pause in the typing
}

async function open(file, example = false) {
  if (!file) return;
  if (/\.json$/i.test(file.name || "")) {
    // A document: put it in the editor, ready to export, and show it in every view.
    const text = await file.text();
    $("json").value = text;
    $("json").readOnly = false;
    setEmpty("json", false);
    $("download-export").disabled = false;
    $("download-json").disabled = false;
    if (!example) $("example").value = "";
    state.name = file.name;
    state.edited = true;
    state.exported = null;
    $("json-note").textContent = "from " + file.name;
    setStatus(`${file.name}: the document is in the editor; the views show it.`, 0);
    await refreshFromDocument();
    return;
  }
  showAlert("");
  // The list of examples names the file only when it is one of them.
  if (!example) $("example").value = "";
  state.file = file;
  state.name = file.name || "untitled.txt";
  state.outputs = {};
  state.findings = [];
  state.messages = [];
  state.times = {};
  state.exported = null;
  state.edited = false;
  clearViews("Working…");
  const started = performance.now();
  try {
    await request("load", {file}, progressHandler);
    state.times.read = performance.now() - started;
  } catch (e) {
    showAlert(`${state.name} could not be read: ${e.message}`);
    setStatus("Failed.", 0);
    return;
  }
  await runViews();
  // From the choice of the file to every view filled: what the user waits.
  state.times.open = performance.now() - started;
}

async function openExample(path) {
  if (!path) return;
  setStatus("Fetching " + path + "…", null);
  try {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    const blob = await response.blob();
    await open(new File([blob], path.split("/").pop()), true);
  } catch (e) {
    showAlert(`The example ${path} could not be loaded: ${e.message}`);
    setStatus("Failed.", 0);
  }
}

// --- downloads --------------------------------------------------------------

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function stem() {
  return state.name.replace(/\.[^.]*$/, "") || "document";
}

// The document to export: the editor's text once it was edited, else the
// document's bytes as the tool wrote them.
function documentForExport() {
  return state.edited ? $("json").value : null;
}

async function exportTaggedText() {
  showAlert("");
  let json = documentForExport();
  if (json === null) json = state.outputs.json.slice().buffer;
  setStatus("Exporting…", null);
  try {
    const r = await request("export", {json, settings: settings()});
    if (r.code !== 0 || !r.bytes) {
      showAlert(r.messages.join("\n") || "The export failed.");
      setStatus("The export failed.", 0);
      return;
    }
    state.exported = r.bytes;
    state.exportMessages = r.messages;
    if (r.messages.length)
      showAlert("The tagged text was written; the export says:\n" + r.messages.join("\n"));
    download(r.bytes, stem() + ".exported.txt", "text/plain");
    setStatus(`Exported ${megabytes(r.bytes.length)} of tagged text.`, 0);
  } catch (e) {
    showAlert("The export failed: " + e.message);
    setStatus("Failed.", 0);
  }
}

// The formats the tool writes, as its format table lists them: one entry
// of the download list each, its file named with the table's extension.
function offerFormats(formats) {
  state.formats = formats;
  const list = $("download-format");
  list.textContent = "";
  for (const f of formats) {
    const option = document.createElement("option");
    option.value = f.name;
    option.textContent = `${f.name}${f.note ? " " + f.note : ""} (.${f.extension})`;
    list.append(option);
  }
  list.disabled = formats.length === 0;
}

async function downloadAs() {
  const to = $("download-format").value;
  setStatus(`Writing ${to}…`, null);
  try {
    const r = await request("convert", {to, settings: settings()});
    if (!r.bytes) {
      showAlert(`The tool wrote no ${to} for this file:\n` + r.messages.join("\n"));
      setStatus("Failed.", 0);
      return;
    }
    const type = r.extension === "html" ? "text/html"
               : r.extension.endsWith("json") || r.extension === "jsonl" ? "application/json"
               : "text/plain";
    download(r.bytes, `${stem()}.${r.extension}`, type);
    setStatus(`Wrote ${megabytes(r.bytes.length)} of ${to}.`, 0);
  } catch (e) {
    showAlert(`The ${to} could not be written: ` + e.message);
    setStatus("Failed.", 0);
  }
}

// --- wiring -----------------------------------------------------------------

function init() {
  clearViews();
  setStatus("Starting the tool…", null);
  request("hello", {}).then((r) => {
    $("version").textContent = r.version;
    offerFormats(r.formats);
    const missing = [];
    if (!r.inputEncoding) { $("input-encoding").disabled = true; missing.push("input encoding"); }
    if (!r.lineEnds) { $("line-ends").disabled = true; missing.push("line ends"); }
    $("settings-note").textContent = missing.length ? `(${missing.join(" and ")}: not in this build)` : "";
    if (!state.file) setStatus("No file open.", 0);
  }).catch((e) => {
    showAlert("The tool could not start: " + e.message);
    setStatus("The tool did not start.", 0);
  });

  $("open-file").addEventListener("click", () => $("file-input").click());
  $("file-input").addEventListener("change", (e) => {
    open(e.target.files[0]);
    e.target.value = "";
  });
  $("example").addEventListener("change", (e) => openExample(e.target.value));
  $("settings").addEventListener("submit", (e) => e.preventDefault());
  $("alert-close").addEventListener("click", () => showAlert(""));
  document.addEventListener("keydown", (e) => { if (e.key === "Escape") showAlert(""); });
  for (const id of ["doubled-brackets", "plain", "input-encoding", "line-ends"])
    $(id).addEventListener("change", () => runViews());
  $("default-tag").addEventListener("change", () => runViews());

  $("download-listing").addEventListener("click", () =>
    download(state.outputs.listing, stem() + ".listing.txt", "text/plain"));
  $("download-json").addEventListener("click", () => {
    const edited = documentForExport();
    download(edited !== null ? edited : state.outputs.json, stem() + ".json", "application/json");
  });
  $("download-html").addEventListener("click", () =>
    download(state.outputs.html, stem() + ".html", "text/html"));
  $("download-export").addEventListener("click", exportTaggedText);
  $("download-as").addEventListener("click", downloadAs);
  $("json").addEventListener("input", () => {
    state.edited = true;
    $("json-note").textContent = "edited";
    refreshSoon();
  });

  // Drop a file anywhere.
  let depth = 0;
  const veil = $("drop-veil");
  document.addEventListener("dragenter", (e) => {
    if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes("Files")) return;
    e.preventDefault();
    ++depth;
    veil.hidden = false;
  });
  document.addEventListener("dragover", (e) => e.preventDefault());
  document.addEventListener("dragleave", () => {
    if (--depth <= 0) { depth = 0; veil.hidden = true; }
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    depth = 0;
    veil.hidden = true;
    if (e.dataTransfer.files.length) open(e.dataTransfer.files[0]);
  });
}

document.addEventListener("DOMContentLoaded", init);
