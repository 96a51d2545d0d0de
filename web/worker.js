// The playground's worker: holds the WebAssembly build of the tagtext tool
// and runs its command line on files in the in-memory file system, so that
// the page stays responsive while a large file is read and imported.
//
// Messages in:  {id, type: "load", file} (a File or Blob, with its name)
//               {id, type: "run", settings}
//               {id, type: "export", json (string or ArrayBuffer, or null for the document as imported), settings}
//               {id, type: "convert", to, settings} (to: a name of the format table's)
// Messages out: {id, type: "progress", phase, done, total}
//               {id, type: "done", ...result}
//               {id, type: "failed", message}
"use strict";

importScripts("tagtext.js");

const kChunk = 4 << 20;  // the file is read 4 MB at a time
const kWork = "/work";
const kSink = "/dev/tagtext-output";
let sink = {chunks: [], size: 0};
const kProfile = "host-profile.json";
let tool = null;
let captured = {out: [], err: []};
let input = null;  // {path, name, size}
let readWatch = null;  // {path, total, report(done)} while a command runs
let help = {};
let formats = [];  // the tool's own output formats, from its format table: {name, extension, note}
let outputName = "the output";  // what messages call the output device  // subcommand -> its help text, for the options this build knows

function bytesOf(list) {
  const all = new Uint8Array(list.length);
  for (let i = 0; i < list.length; ++i) all[i] = list[i];
  return all;
}

const ready = createTagtext({
  preRun: [(m) => {
    // Byte-exact capture of standard output and standard error.
    m.FS.init(null, (b) => { if (b !== null) captured.out.push(b & 255); },
              (b) => { if (b !== null) captured.err.push(b & 255); });
  }],
}).then((m) => {
  tool = m;
  tool.FS.mkdir(kWork);
  // The tool runs in its folder and is given names, not paths, so that its
  // messages name the files as a user who ran it beside them would see.
  tool.FS.chdir(kWork);
  // Every read of the module from the input file passes here: that is the
  // import's progress.
  const read = tool.FS.read;
  tool.FS.read = function(stream, buffer, offset, length, position) {
    const n = read.call(this, stream, buffer, offset, length, position);
    if (readWatch && stream.path === readWatch.path) readWatch.report(stream.position);
    return n;
  };
  // The tool's outputs go to a device that keeps the chunks it is given and
  // joins them once at the end: a file of the in-memory system would copy
  // all it holds at every growth, which costs more than the import itself.
  const device = tool.FS.makedev(64, 0);
  tool.FS.registerDevice(device, {
    open() {},
    close() {},
    write(stream, buffer, offset, length) {
      sink.chunks.push(buffer.slice(offset, offset + length));
      sink.size += length;
      return length;
    },
  });
  tool.FS.mkdev(kSink, device);
  for (const command of ["import", "export", "check"]) help[command] = run([command, "--help"]).stdout;
  formats = JSON.parse(tool.UTF8ToString(tool._tagtext_formats()));
  return tool;
});

// Runs one command line; returns its exit code and what it printed.
function run(args) {
  captured = {out: [], err: []};
  const argv = ["tagtext", ...args];
  const pointers = argv.map((a) => {
    const size = tool.lengthBytesUTF8(a) + 1;
    const p = tool._malloc(size);
    tool.stringToUTF8(a, p, size);
    return p;
  });
  const table = tool._malloc(4 * (argv.length + 1));
  pointers.forEach((p, i) => tool.HEAPU32[(table >> 2) + i] = p);
  tool.HEAPU32[(table >> 2) + argv.length] = 0;
  let code;
  try {
    code = tool._tagtext_run(argv.length, table);
  } finally {
    pointers.forEach((p) => tool._free(p));
    tool._free(table);
  }
  const decoder = new TextDecoder();
  // The output device is the page's business: messages name the download.
  const stderr = decoder.decode(bytesOf(captured.err)).split(kSink).join(outputName);
  return {code, stdout: decoder.decode(bytesOf(captured.out)), stderr};
}

// Runs a command whose output goes to the sink; its bytes, or null when it
// wrote none.
function runToSink(args) {
  sink = {chunks: [], size: 0};
  const r = run(args);
  const bytes = new Uint8Array(sink.size);
  let at = 0;
  for (const c of sink.chunks) {
    bytes.set(c, at);
    at += c.length;
  }
  sink = {chunks: [], size: 0};
  r.bytes = r.code === 0 || bytes.length > 0 ? bytes : null;
  return r;
}

function remove(path) {
  try {
    tool.FS.unlink(path);
  } catch (e) {
    // not there
  }
}

// The options a subcommand of this build offers, from its help text.
function offers(command, option) {
  return (help[command] || "").includes(option);
}

// The findings of the check command, when this build has it: one JSON
// object a line, the summary last.
function runCheck(settings) {
  if (!help.check || !help.check.includes("--format")) return null;
  const r = run(["check", "--format", "json", input.argument, ...hostArguments("check", settings)]);
  const findings = [];
  let summary = null;
  for (const line of r.stdout.split("\n")) {
    if (line.trim() === "") continue;
    try {
      const j = JSON.parse(line);
      if (j.type === "finding") findings.push(j);
      else if (j.type === "summary") summary = j;
    } catch (e) {
      // not a line of the JSON form: the tool said something else
    }
  }
  return {findings, summary, code: r.code, stderr: r.stderr};
}

// The settings as the tool's own options. The tool doubles brackets unless
// told otherwise, and only a host profile tells it: the page writes one.
function hostArguments(command, s) {
  const a = [];
  if (s.plain) a.push("--plain");
  if (s.doubledBrackets === false) {
    tool.FS.writeFile(kWork + "/" + kProfile, '{"doubledBrackets": false}\n');
    a.push("--host", kProfile);
  }
  if (s.defaultTag) a.push("--default-tag", s.defaultTag);
  if (s.inputEncoding && offers(command, "--input-encoding"))
    a.push("--input-encoding", s.inputEncoding);
  if (s.lineEnds && offers(command, "--line-ends")) a.push("--line-ends", s.lineEnds);
  return a;
}

// A file's base name as the tool shows it; the page never sees a path.
function safeName(name) {
  const base = String(name || "untitled.txt").split(/[\\/]/).pop();
  return base === "" || base === "." || base === ".." ? "untitled.txt" : base;
}

async function load(id, file) {
  await ready;
  if (input) remove(input.path);
  const name = safeName(file.name);
  const path = kWork + "/" + name;
  const stream = tool.FS.open(path, "w");
  try {
    for (let at = 0; at < file.size; at += kChunk) {
      const chunk = new Uint8Array(await file.slice(at, at + kChunk).arrayBuffer());
      tool.FS.write(stream, chunk, 0, chunk.length);
      postMessage({id, type: "progress", phase: "reading", done: at + chunk.length, total: file.size});
    }
  } finally {
    tool.FS.close(stream);
  }
  // A name that begins with "-" would be taken for an option.
  input = {path, name, size: file.size, argument: name.startsWith("-") ? "./" + name : name};
  return {name, size: file.size};
}

// The three views of the file, each by the tool's own import command.
async function runViews(id, settings) {
  await ready;
  if (!input) throw new Error("No file is open.");
  // Each pane shows one of the table's formats; a build without one says so.
  const views = [["listing"], ["json"], ["html"]];
  for (const [to] of views) formatNamed(to);
  const result = {name: input.name, size: input.size, outputs: {}, messages: [], code: 0, times: {}};
  views.forEach(([to], index) => {
    let last = 0;
    readWatch = {
      path: input.path,
      report(done) {
        if (done - last < (1 << 20) && done < input.size) return;
        last = done;
        postMessage({id, type: "progress", phase: to, step: index + 1, steps: views.length,
                     done, total: input.size});
      },
    };
    const started = performance.now();
    outputName = "the " + to;
    let r;
    try {
      r = runToSink(["import", input.argument, "--to", to, "-o", kSink,
                     ...hostArguments("import", settings)]);
    } finally {
      readWatch = null;
    }
    result.times[to] = performance.now() - started;
    if (r.stderr) result.messages.push(...r.stderr.split("\n").filter((l) => l !== ""));
    result.code = Math.max(result.code, r.code);
    if (r.bytes) result.outputs[to] = r.bytes;
  });
  const started = performance.now();
  const check = runCheck(settings);
  if (check) {
    result.times.check = performance.now() - started;
    result.findings = check.findings;
    result.summary = check.summary;
    if (check.stderr) result.messages.push(...check.stderr.split("\n").filter((l) => l !== ""));
    // The imports told the same findings on standard error: the list shows them once.
    result.messages = result.messages.filter((m) => !/: warning: /.test(m));
  }
  result.messages = [...new Set(result.messages)];  // each command warns of the same things
  return result;
}

// The row of the format table named `to`; anything else is refused.
function formatNamed(to) {
  const format = formats.find((f) => f.name === to);
  if (!format) throw new Error(`This build of the tool writes no format named ${JSON.stringify(to)}.`);
  return format;
}

// The open file in one of the tool's own formats, for a download.
async function convert(id, to, settings) {
  await ready;
  if (!input) throw new Error("No file is open.");
  const format = formatNamed(to);
  outputName = "the " + format.name;
  const r = runToSink(["import", input.argument, "--to", format.name, "-o", kSink,
                       ...hostArguments("import", settings)]);
  return {code: r.code, messages: r.stderr.split("\n").filter((l) => l !== ""),
          bytes: r.bytes, extension: format.extension};
}

async function exportText(id, json, settings) {
  await ready;
  const stem = input ? input.name.replace(/\.[^.]*$/, "") : "document";
  const doc = (stem.startsWith("-") ? "./" : "") + stem + ".edited.json";
  if (typeof json === "string") tool.FS.writeFile(doc, json);
  else tool.FS.writeFile(doc, new Uint8Array(json));
  outputName = stem + ".exported.txt";
  const r = runToSink(["export", doc, "-o", kSink, ...hostArguments("export", settings)]);
  remove(doc);
  return {code: r.code, messages: r.stderr.split("\n").filter((l) => l !== ""),
          bytes: r.code === 0 ? r.bytes : null};
}

onmessage = async (event) => {
  const {id, type} = event.data;
  try {
    let result;
    if (type === "load") result = await load(id, event.data.file);
    else if (type === "run") result = await runViews(id, event.data.settings);
    else if (type === "export") result = await exportText(id, event.data.json, event.data.settings);
    else if (type === "convert") result = await convert(id, event.data.to, event.data.settings);
    else if (type === "hello") {
      await ready;
      result = {
        inputEncoding: offers("import", "--input-encoding"),
        lineEnds: offers("import", "--line-ends"),
        version: run(["--version"]).stdout.trim(),
        formats,
      };
    } else throw new Error("unknown request " + type);
    const transfer = [];
    if (result && result.outputs) for (const b of Object.values(result.outputs)) transfer.push(b.buffer);
    if (result && result.bytes) transfer.push(result.bytes.buffer);
    postMessage({id, type: "done", result}, transfer);
  } catch (e) {
    postMessage({id, type: "failed", message: e && e.message ? e.message : String(e)});
  }
};
